// A long AMR-WB lesson, every mode of the band in turn and silence compressed, played three
// times through the engine and the PulseAudio output (built with NEMLOR_TEST_PIPEWIRE_OUTPUT:
// PipeWire's own output, tst_longplay_native): the sink plays all three, every sample. The sink
// runs at the lesson's rate, 16 kHz, so that nothing is resampled.
#include "amrfixtures.h"
#ifdef NEMLOR_TEST_PIPEWIRE_OUTPUT
#include "audio/outputs/pipewireoutput.h"
using ServerOutput = PipeWireOutput;
#else
#include "audio/outputs/pulseaudiooutput.h"
using ServerOutput = PulseAudioOutput;
#endif
#include "audio/playbackengine.h"
#include "sinkrecorder.h"
#include "soundmatch.h"

#include <QTemporaryDir>
#include <QTest>

using namespace AmrFormat;
using Samples = SoundMatch::Samples;

class TestLongPlay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void threePlaysExact();
};

void TestLongPlay::initTestCase()
{
    if (!SinkRecorder::available() || !qEnvironmentVariableIsSet("NEMLOR_TEST_SINK")) {
        if (qgetenv("CI") == "true")
            QFAIL("no sound server: run inside scripts/with-test-env");
        QSKIP("needs scripts/with-test-env");
    }
    QCOMPARE(qEnvironmentVariableIntValue("NEMLOR_TEST_SINK_RATE"), 16000);
}

// Modes 0 to 8, 208 frames each: 37.44 s, one file.
static QByteArray everyMode()
{
    static constexpr int framesEach = 208;
    QByteArray amr;
    for (int mode = 0; mode <= 8; ++mode) {
        const QByteArray part = AmrFixtures::encode(Band::Wide, mode, true, framesEach);
        amr.append(mode == 0 ? part : part.mid(9)); // one header: "#!AMR-WB\n"
    }
    return amr;
}

void TestLongPlay::threePlaysExact()
{
    static constexpr int rate = 16000;
    QTemporaryDir dir;
    const QByteArray lesson = everyMode();
    const QString path = dir.filePath(QStringLiteral("lesson.amr"));
    QVERIFY(AmrFixtures::writeFile(path, lesson));
    const Samples want = SoundMatch::expected(lesson, 3);
    QVERIFY(want.size() > size_t(3 * 37 * rate));

    // Two recorders of the one sink: a fault of one recording's shows in it alone, a fault of
    // the play in both. On PipeWire the second is PipeWire's own capture, so that the two do not
    // share pipewire-pulse.
    SinkRecorder recorder, second;
    const bool onPipeWire = qEnvironmentVariable("NEMLOR_TEST_SOUND") == QLatin1String("pipewire");
    QVERIFY(recorder.start(dir.filePath(QStringLiteral("rec.raw"))));
    QVERIFY(
        second.start(dir.filePath(QStringLiteral("second.raw")),
                     onPipeWire ? SinkRecorder::Through::PipeWire : SinkRecorder::Through::Pulse));
    ServerOutput *output = nullptr;
    PlaybackEngine engine([&output] {
        auto made = std::make_unique<ServerOutput>();
        output = made.get();
        return made;
    });
    int failures = 0;
    connect(&engine, &PlaybackEngine::failed, this, [&failures] { ++failures; });
    engine.setVolume(88);
    engine.setPlayCount(3);
    engine.setSource(path);
    QCOMPARE(engine.state(), PlaybackEngine::State::Playing);
    const int wantMs = int(qint64(want.size()) * 1000 / rate);
    QTRY_COMPARE_WITH_TIMEOUT(engine.state(), PlaybackEngine::State::Stopped, wantMs + 30000);
    // The last of it through the server, as the recorder receives it.
    const qint64 end = recorder.size();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.size() >= end + rate / 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(second.size() >= end + rate / 2, 5000);
    const Samples rec = recorder.stop();
    const Samples rec2 = second.stop();
    QCOMPARE(failures, 0);
    QVERIFY(output);
    qInfo("underruns: %d", output->underruns());

    // What differs in one recording; empty when all three plays are in it exactly.
    const auto differs = [&want](const Samples &heard) {
        const qint64 first = SoundMatch::firstSound(heard);
        if (first < 0)
            return QStringLiteral("nothing was heard");
        const qint64 at = SoundMatch::locate(heard, want, first - rate / 5, first + rate / 5);
        if (at < 0)
            return SoundMatch::notFound(heard, want, first - rate / 5, first + rate / 5, rate);
        return SoundMatch::difference(heard, at, want, rate);
    };
    // The second recording's evidence first, kept beside the first's under names of its own.
    const QString other = differs(rec2);
    const QString folder = SoundMatch::evidenceFolder();
    for (const char *name : {"recorded.wav", "difference.txt"})
        QFile::rename(folder + u'/' + QLatin1String(name),
                      folder + QStringLiteral("/second-") + QLatin1String(name));
    const QString one = differs(rec);
    QVERIFY2(one.isEmpty(),
             qPrintable(QStringLiteral("the recording: %1; the second recording (%2): %3")
                            .arg(one.isEmpty() ? QStringLiteral("exact") : one,
                                 onPipeWire ? QStringLiteral("pw-record") : QStringLiteral("parec"),
                                 other.isEmpty() ? QStringLiteral("exact") : other)));
}

QTEST_MAIN(TestLongPlay)
#include "tst_longplay.moc"
