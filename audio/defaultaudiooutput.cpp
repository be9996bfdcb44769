#include "audio/defaultaudiooutput.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

namespace
{

struct SoundModule {
    AudioOutput *(*makeOutput)() = nullptr;
    void (*prepare)() = nullptr;
    QString error;
};

// Beside the executable, as installed and as built. Tests and tools that run from folders of
// their own name the build's folder in NEMLOR_SOUND_MODULE_DIR.
const SoundModule &soundModule()
{
    static const SoundModule module = [] {
        SoundModule m;
        QStringList folders{QCoreApplication::applicationDirPath()};
        const QString named = qEnvironmentVariable("NEMLOR_SOUND_MODULE_DIR");
        if (!named.isEmpty())
            folders << named;
        QLibrary library;
        for (const QString &folder : folders) {
            library.setFileName(folder + QStringLiteral("/nemlor-sound"));
            if (library.load())
                break;
        }
        if (!library.isLoaded()) {
            m.error = library.errorString();
            return m;
        }
        m.makeOutput = reinterpret_cast<AudioOutput *(*)()>(library.resolve("nemlorSoundOutput"));
        m.prepare = reinterpret_cast<void (*)()>(library.resolve("nemlorSoundPrepare"));
        if (!m.makeOutput || !m.prepare) {
            m.error = library.errorString();
            m.makeOutput = nullptr;
            m.prepare = nullptr;
        }
        return m;
    }();
    return module;
}

// Stands in for the outputs when their module cannot be loaded: each play reports it.
class MissingOutput : public AudioOutput
{
public:
    explicit MissingOutput(QString reason) : m_reason(std::move(reason)) {}

    QAudioFormat formatFor(const QAudioFormat &, PlaybackFailure &failure) override
    {
        failure.kind = PlaybackFailure::Kind::NoOutputs;
        failure.detail = m_reason;
        return QAudioFormat();
    }
    bool start(QIODevice *, const QAudioFormat &, PlaybackFailure &failure) override
    {
        formatFor(QAudioFormat(), failure);
        return false;
    }
    void suspend() override {}
    void resume() override {}
    void stop() override {}
    int drainMs() const override { return 0; }

private:
    QString m_reason;
};

} // namespace

std::unique_ptr<AudioOutput> DefaultAudioOutput::make()
{
    const SoundModule &module = soundModule();
    if (AudioOutput *output = module.makeOutput ? module.makeOutput() : nullptr)
        return std::unique_ptr<AudioOutput>(output);
    return std::make_unique<MissingOutput>(module.error);
}

void DefaultAudioOutput::prepare()
{
    if (soundModule().prepare)
        soundModule().prepare();
}
