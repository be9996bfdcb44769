/*
 * Finds the sound module at run time and passes calls on to the functions it exports. Everything
 * but loadModule() goes through soundModule(), which loads once and keeps the resolved pointers,
 * or the reason there are none, for the rest of the process.
 */
#include "audio/defaultaudiooutput.h"

#include "audio/audiolog.h"
#include "audio/nosound.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

namespace
{

struct SoundModule {
    AudioOutput *(*makeOutput)() = nullptr;
    void (*prepare)() = nullptr;
    void (*resample)(const qint16 *, qsizetype, int, int, std::vector<qint16> *) = nullptr;
    QString error;
};

const SoundModule &soundModule()
{
    // A failed load is remembered too, so a module that turns up later is not noticed. The
    // pointers outlive the local QLibrary, whose destructor does not unload.
    static const SoundModule module = [] {
        SoundModule m;
        QLibrary library;
        if (!DefaultAudioOutput::loadModule(library)) {
            m.error = library.errorString();
            return m;
        }
        m.makeOutput = reinterpret_cast<AudioOutput *(*)()>(library.resolve("nemlorSoundOutput"));
        m.prepare = reinterpret_cast<void (*)()>(library.resolve("nemlorSoundPrepare"));
        m.resample = reinterpret_cast<decltype(m.resample)>(library.resolve("nemlorSoundResample"));
        // Output and prepare are needed together, so one missing drops both; resample is optional
        // and keeps whatever was resolved.
        if (!m.makeOutput || !m.prepare) {
            m.error = library.errorString();
            m.makeOutput = nullptr;
            m.prepare = nullptr;
        }
        if (m.makeOutput)
            qCDebug(lcAudio) << "sound module" << library.fileName();
        else
            qCInfo(lcAudio) << "no sound module, so no sound:" << m.error;
        return m;
    }();
    return module;
}

} // namespace

std::unique_ptr<AudioOutput> DefaultAudioOutput::make()
{
    const SoundModule &module = soundModule();
    // The module may also return null; the error is then empty and NoSound puts in its own reason.
    if (AudioOutput *output = module.makeOutput ? module.makeOutput() : nullptr)
        return std::unique_ptr<AudioOutput>(output);
    return NoSound::output(module.error);
}

void DefaultAudioOutput::prepare()
{
    if (soundModule().prepare)
        soundModule().prepare();
}

std::vector<qint16> DefaultAudioOutput::resampled(const std::vector<qint16> &samples, int fromRate,
                                                  int toRate)
{
    std::vector<qint16> out;
    // Without the function the result stays empty, which callers must tell apart from converted
    // sound.
    if (soundModule().resample)
        soundModule().resample(samples.data(), qsizetype(samples.size()), fromRate, toRate, &out);
    return out;
}

bool DefaultAudioOutput::loadModule(QLibrary &library, const QString &name)
{
    QStringList folders{QCoreApplication::applicationDirPath()};
    const QString named = qEnvironmentVariable("NEMLOR_SOUND_MODULE_DIR");
    if (!named.isEmpty())
        folders << named;
    // The executable's own folder wins. After a failure errorString() tells of the last folder
    // tried.
    for (const QString &folder : folders) {
        library.setFileName(folder + u'/' + name);
        if (library.load())
            return true;
    }
    return false;
}
