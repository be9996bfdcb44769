// Plays one long lesson through the engine and the PulseAudio output, start to end, and counts
// the times the server found the stream empty. Run on a loaded machine (bench/underruns/run).
// NEMLOR_AUDIO_OUTPUT=pipewire: through PipeWire's own output instead, counting the quanta it
// could not fill.
//   underruns [minutes]     default 10
#include "amrfixtures.h"
#include "audio/outputs/pulseaudiooutput.h"
#ifdef NEMLOR_HAVE_PIPEWIRE
#include "audio/outputs/pipewireoutput.h"
#endif
#include "audio/playbackengine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? qMax(1, atoi(argv[1])) : 10;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.amr"));
    if (!AmrFixtures::writeFile(
            path, AmrFixtures::encode(AmrFormat::Band::Narrow, 7, false, minutes * 60 * 50))) {
        fprintf(stderr, "underruns: cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::function<int()> underruns = [] { return -1; };
    const bool native = qEnvironmentVariable("NEMLOR_AUDIO_OUTPUT") == QLatin1String("pipewire");
    PlaybackEngine engine([&]() -> std::unique_ptr<AudioOutput> {
#ifdef NEMLOR_HAVE_PIPEWIRE
        if (native) {
            auto made = std::make_unique<PipeWireOutput>();
            underruns = [output = made.get()] { return output->underruns(); };
            return made;
        }
#endif
        auto made = std::make_unique<PulseAudioOutput>();
        underruns = [output = made.get()] { return output->underruns(); };
        return made;
    });
    int failures = 0;
    QObject::connect(&engine, &PlaybackEngine::failed, &app, [&] { ++failures; });
    QObject::connect(&engine, &PlaybackEngine::stateChanged, &app, [&](PlaybackEngine::State s) {
        if (s == PlaybackEngine::State::Stopped)
            app.quit();
    });
    QElapsedTimer clock;
    clock.start();
    engine.setSource(path);
    if (engine.state() != PlaybackEngine::State::Playing) {
        fprintf(stderr, "underruns: the lesson did not start (no sound server?)\n");
        return 1;
    }
    app.exec();
    printf("%d min played through %s in %.1f s: %d underruns, %d failures\n", minutes,
           native ? "PipeWire's output" : "the PulseAudio client", clock.elapsed() / 1000.0,
           underruns(), failures);
    return failures == 0 ? 0 : 1;
}
