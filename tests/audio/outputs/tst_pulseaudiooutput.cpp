// The PulseAudio output under the engine, against the test sound server: a pause holds the
// sound back without losing or repeating a sample, and the play goes on from there.
#include "amrfixtures.h"
#include "audio/playbackengine.h"
#include "audio/outputs/pulseaudiooutput.h"
#include "sinkrecorder.h"
#include "soundmatch.h"

#include <QTemporaryDir>
#include <QThread>
#include <QTest>

using namespace AmrFormat;
using Samples = SoundMatch::Samples;

class TestPulseAudioOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pauseAndResume();
    void heldThreadLosesNothing();
};

void TestPulseAudioOutput::initTestCase()
{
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
    QTest::qWait(500);
    const Samples rec = recorder.stop();
    QCOMPARE(failures, 0);

    const Samples want = SoundMatch::expected(lesson, 1);
    const qint64 first = SoundMatch::firstSound(rec);
    QVERIFY2(first >= 0, "nothing was heard");
    const qint64 at = SoundMatch::locate(rec, want, first - 800, first + 800);
    NEMLOR_VERIFY_FOUND(at, rec, want, first - 800, first + 800);
    // Heard up to the pause, then silence for at least half the pause, then the rest exactly.
    const qint64 held = SoundMatch::firstMismatch(rec, at, want);
    QVERIFY2(held > 0, "the pause did not hold the sound back");
    const Samples rest(want.begin() + held, want.end());
    const qint64 back = SoundMatch::locate(rec, rest, at + held, at + held + 5 * 8000);
    NEMLOR_VERIFY_FOUND(back, rec, rest, at + held, at + held + 5 * 8000);
    QVERIFY(back - (at + held) >= 4000);
    NEMLOR_VERIFY_HEARD(rec, back, rest);
}

// The window's thread busy for longer than the server's buffer (a slow paint, a loaded machine):
// the sound goes on, every sample of it, and the server never finds the stream empty.
void TestPulseAudioOutput::heldThreadLosesNothing()
{
    QTemporaryDir dir;
    const QByteArray lesson = AmrFixtures::encode(Band::Narrow, 7, false, 100); // 2 s
    const QString path = dir.filePath(QStringLiteral("lesson.amr"));
    QVERIFY(AmrFixtures::writeFile(path, lesson));
    PulseAudioOutput *output = nullptr;
    PlaybackEngine engine([&] {
        auto made = std::make_unique<PulseAudioOutput>();
        output = made.get();
        return made;
    });
    engine.setVolume(88);
    int failures = 0;
    connect(&engine, &PlaybackEngine::failed, this, [&] { ++failures; });

    SinkRecorder recorder;
    QVERIFY(recorder.start(dir.filePath(QStringLiteral("rec.raw"))));
    engine.setSource(path);
    QCOMPARE(engine.state(), PlaybackEngine::State::Playing);
    QTRY_VERIFY(engine.position() >= 400);
    QThread::msleep(600); // the thread is held: this is what the test is about
    QTRY_COMPARE_WITH_TIMEOUT(engine.state(), PlaybackEngine::State::Stopped, 10000);
    QTest::qWait(300); // the last of it through the server
    const Samples rec = recorder.stop();
    QCOMPARE(failures, 0);

    const Samples want = SoundMatch::expected(lesson, 1);
    const qint64 first = SoundMatch::firstSound(rec);
    QVERIFY2(first >= 0, "nothing was heard");
    const qint64 at = SoundMatch::locate(rec, want, first - 800, first + 800);
    NEMLOR_VERIFY_FOUND(at, rec, want, first - 800, first + 800);
    NEMLOR_VERIFY_HEARD(rec, at, want);
    QCOMPARE(output->underruns(), 0);
}

QTEST_MAIN(TestPulseAudioOutput)
#include "tst_pulseaudiooutput.moc"
