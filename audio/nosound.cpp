#include "audio/nosound.h"

namespace
{

// Keeps the failure's detail from being empty when the caller gave no reason.
QString because(const QString &reason)
{
    return reason.isEmpty() ? QStringLiteral("no sound device was handed to this part") : reason;
}

class MissingOutput : public AudioOutput
{
public:
    explicit MissingOutput(QString reason) : m_reason(std::move(reason)) {}

    bool start(QIODevice *, const PcmFormat &, PlaybackFailure &failure) override
    {
        // The same kind for output and microphone; only the detail tells why.
        failure.kind = PlaybackFailure::Kind::NoOutputs;
        failure.detail = m_reason;
        return false;
    }
    // Nothing to do in these, as start() never succeeds and no stream exists.
    void suspend() override {}
    void resume() override {}
    void stop() override {}

protected:
    // Nothing is ever buffered, so drainMs() comes to 0 as well.
    int heldMs() const override { return 0; }

private:
    QString m_reason;
};

class MissingSource : public AudioSource
{
public:
    explicit MissingSource(QString reason) : m_reason(std::move(reason)) {}

    bool start(int, PlaybackFailure &failure) override
    {
        failure.kind = PlaybackFailure::Kind::NoOutputs;
        failure.detail = m_reason;
        return false;
    }
    void stop() override {}

private:
    QString m_reason;
};

} // namespace

namespace NoSound
{

std::unique_ptr<AudioOutput> output(const QString &reason)
{
    return std::make_unique<MissingOutput>(because(reason));
}

std::unique_ptr<AudioSource> source(const QString &reason)
{
    return std::make_unique<MissingSource>(because(reason));
}

} // namespace NoSound
