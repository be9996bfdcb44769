// The PulseAudio output under the engine, against the test sound server: a pause holds the
// sound back without losing or repeating a sample, and the play goes on from there.
#include "amrfixtures.h"
#include "audio/playbackengine.h"
#include "audio/outputs/pulseaudiooutput.h"
#include "sinkrecorder.h"
#include "soundmatch.h"

#include <QTemporaryDir>
#include <QTest>

using namespace AmrFormat;
using Samples = SoundMatch::Samples;

// Plays a two-second lesson through a real engine and output while a recorder captures the sink,
// pauses it midway, then compares the recording with the expected samples. The comparison splits
// the lesson where the recording first departs from it, and looks for the remainder later on.
class TestPulseAudioOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pauseAndResume();
};

void TestPulseAudioOutput::initTestCase()
{
    // A skip or failure here keeps the test below from running; with CI set to "true" a missing
    // server fails, so it can't pass unnoticed.
    if (!SinkRecorder::available() || !qEnvironmentVariableIsSet("NEMLOR_TEST_SINK")) {
        if (qgetenv("CI") == "true")
            QFAIL("no sound server: run inside scripts/with-test-env");
        QSKIP("needs scripts/with-test-env (PulseAudio)");
    }
}

void TestPulseAudioOutput::pauseAndResume()
{
    QTemporaryDir dir;
    const QByteArray lesson = AmrFixtures::encode(Band::Narrow, 7, false, 100); // 2 s
    const QString path = dir.filePath(QStringLiteral("lesson.amr"));
    QVERIFY(AmrFixtures::writeFile(path, lesson));
    PlaybackEngine engine([] { return std::make_unique<PulseAudioOutput>(); });
    engine.setVolume(88);
    int failures = 0;
    connect(&engine, &PlaybackEngine::failed, this, [&] { ++failures; });

    SinkRecorder recorder;
    // Recording must run before setSource(), which starts playing at once; otherwise the opening
    // samples would be missed.
    QVERIFY(recorder.start(dir.filePath(QStringLiteral("rec.raw"))));
    engine.setSource(path);
    QCOMPARE(engine.state(), PlaybackEngine::State::Playing);
    QTest::qWait(700);
    engine.pause();
    QCOMPARE(engine.state(), PlaybackEngine::State::Paused);
    QTest::qWait(1000);
    engine.play();
    QCOMPARE(engine.state(), PlaybackEngine::State::Playing);
    QTRY_COMPARE_WITH_TIMEOUT(engine.state(), PlaybackEngine::State::Stopped, 10000);
    // Records on past the stop, so that the lesson's tail is captured too.
    QTest::qWait(500);
    const Samples rec = recorder.stop();
    QCOMPARE(failures, 0);

    const Samples want = SoundMatch::expected(lesson, 1);
    const qint64 first = SoundMatch::firstSound(rec);
    QVERIFY2(first >= 0, "nothing was heard");
    const qint64 at = SoundMatch::locate(rec, want, first - 800, first + 800);
    QVERIFY2(at >= 0, "what was heard does not begin like the lesson");
    // Heard up to the pause, then silence for at least half the pause, then the rest exactly.
    const qint64 held = SoundMatch::firstMismatch(rec, at, want);
    // firstMismatch() gives -1 when everything matches, so an unbroken play fails here too.
    QVERIFY2(held > 0, "the pause did not hold the sound back");
    const Samples rest(want.begin() + held, want.end());
    const qint64 back = SoundMatch::locate(rec, rest, at + held, at + held + 5 * 8000);
    QVERIFY2(back >= 0, "the sound after the pause is not the rest of the lesson");
    // At 8000 samples a second, 4000 is half of the 1000 ms pause: with at 1000 and held 5600,
    // back must be at least 10600.
    QVERIFY(back - (at + held) >= 4000);
    QCOMPARE(SoundMatch::firstMismatch(rec, back, rest), -1);
}

QTEST_MAIN(TestPulseAudioOutput)
#include "tst_pulseaudiooutput.moc"
