// The PulseAudio output under the engine, against the test sound server: a pause holds the
// sound back without losing or repeating a sample, and the play goes on from there.
#include "amrfixtures.h"
#include "audio/outputs/pulseaudiooutput.h"
#include "audio/playbackengine.h"
#include "sinkrecorder.h"
#include "soundmatch.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace AmrFormat;
using Samples = SoundMatch::Samples;

class TestPulseAudioOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pauseAndResume();
    void heldThreadLosesNothing();

private:
    struct Playing;
    std::unique_ptr<Playing> play();
};

void TestPulseAudioOutput::initTestCase()
{
    if (!SinkRecorder::available() || !qEnvironmentVariableIsSet("NEMLOR_TEST_SINK")) {
        if (qgetenv("CI") == "true")
            QFAIL("no sound server: run inside scripts/with-test-env");
        QSKIP("needs scripts/with-test-env (PulseAudio)");
    }
}

// A 2 s lesson through the engine and a PulseAudio output, recorded from the sink.
struct TestPulseAudioOutput::Playing {
    QTemporaryDir dir;
    QByteArray lesson = AmrFixtures::encode(Band::Narrow, 7, false, 100);
    PulseAudioOutput *output = nullptr;
    PlaybackEngine engine{[this] {
        auto made = std::make_unique<PulseAudioOutput>();
        output = made.get();
        return made;
    }};
    int failures = 0;
    SinkRecorder recorder;
};

std::unique_ptr<TestPulseAudioOutput::Playing> TestPulseAudioOutput::play()
{
    auto p = std::make_unique<Playing>();
    const QString path = p->dir.filePath(QStringLiteral("lesson.amr"));
    if (!AmrFixtures::writeFile(path, p->lesson) ||
        !p->recorder.start(p->dir.filePath(QStringLiteral("rec.raw"))))
        return nullptr;
    p->engine.setVolume(88);
    connect(&p->engine, &PlaybackEngine::failed, this, [f = &p->failures] { ++*f; });
    p->engine.setSource(path);
    if (p->engine.state() != PlaybackEngine::State::Playing)
        return nullptr;
    return p;
}

void TestPulseAudioOutput::pauseAndResume()
{
    const auto p = play();
    QVERIFY(p);
    QTRY_VERIFY(p->engine.position() >= 700);
    p->engine.pause();
    QCOMPARE(p->engine.state(), PlaybackEngine::State::Paused);
    QTest::qWait(1000); // a wait about time: the pause itself
    p->engine.play();
    QCOMPARE(p->engine.state(), PlaybackEngine::State::Playing);
    QTRY_COMPARE_WITH_TIMEOUT(p->engine.state(), PlaybackEngine::State::Stopped, 10000);
    QTest::qWait(500); // a wait about time: the last of it through the server, in real time
    const Samples rec = p->recorder.stop();
    QCOMPARE(p->failures, 0);

    const Samples want = SoundMatch::expected(p->lesson, 1);
    QString why;
    const qint64 at = SoundMatch::atFirstSound(rec, want, &why);
    QVERIFY2(at >= 0, qPrintable(why));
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
    const auto p = play();
    QVERIFY(p);
    QTRY_VERIFY(p->engine.position() >= 400);
    QThread::msleep(600); // the thread is held: this is what the test is about
    QTRY_COMPARE_WITH_TIMEOUT(p->engine.state(), PlaybackEngine::State::Stopped, 10000);
    QTest::qWait(300); // a wait about time: the last of it through the server, in real time
    const Samples rec = p->recorder.stop();
    QCOMPARE(p->failures, 0);

    const Samples want = SoundMatch::expected(p->lesson, 1);
    QString why;
    const qint64 at = SoundMatch::atFirstSound(rec, want, &why);
    QVERIFY2(at >= 0, qPrintable(why));
    NEMLOR_VERIFY_HEARD(rec, at, want);
    QCOMPARE(p->output->underruns(), 0);
}

QTEST_MAIN(TestPulseAudioOutput)
#include "tst_pulseaudiooutput.moc"
