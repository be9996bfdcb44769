#include "audio/defaultaudiosource.h"

#include "audio/defaultaudiooutput.h"

#include <QLibrary>

namespace
{

// Stands in for the sources when the module cannot be loaded: each take reports it.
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

std::unique_ptr<AudioSource> DefaultAudioSource::make()
{
    // The same module the outputs come from; loading it again only counts one more user.
    QLibrary library;
    if (!DefaultAudioOutput::loadModule(library))
        return std::make_unique<MissingSource>(library.errorString());
    auto make = reinterpret_cast<AudioSource *(*)()>(library.resolve("nemlorSoundSource"));
    if (AudioSource *source = make ? make() : nullptr)
        return std::unique_ptr<AudioSource>(source);
    return std::make_unique<MissingSource>(library.errorString());
}
