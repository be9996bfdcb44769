// The PulseAudio output under the engine, against the test sound server: a pause holds the
// sound back without losing or repeating a sample, and the play goes on from there.
#include "amrfixtures.h"
#include "audio/outputs/pulseaudiooutput.h"
#include "audio/playbackengine.h"
#include "sinkrecorder.h"
#include "soundmatch.h"

#include <QBuffer>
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
    void underrunsCounted_data();
    void underrunsCounted();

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

// A source that has given 300 ms and then, without being at its end, has nothing yet.
class StalledSource : public QIODevice
{
public:
    StalledSource(qint64 bytes) : m_left(bytes)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 2; }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        const qint64 n = qMin(max, m_left);
        memset(data, 0x10, size_t(n));
        m_left -= n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 m_left;
};

// An underrun is a source that had more to give and did not give it in time; a sound played to
// its end, with the stream left open, is none.
void TestPulseAudioOutput::underrunsCounted_data()
{
    QTest::addColumn<bool>("stalls");
    QTest::addColumn<bool>("counted");
    QTest::newRow("played to its end") << false << false;
    QTest::newRow("ran dry midway") << true << true;
}

void TestPulseAudioOutput::underrunsCounted()
{
    QFETCH(bool, stalls);
    QFETCH(bool, counted);
    const PcmFormat format = PcmFormat::mono(8000);
    const qint64 bytes = format.bytesForDuration(300 * 1000);
    QBuffer ended;
    ended.setData(QByteArray(bytes, 0x10));
    ended.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    StalledSource stalled(bytes);
    QIODevice *source = stalls ? static_cast<QIODevice *>(&stalled) : &ended;

    PulseAudioOutput output;
    PlaybackFailure failure;
    QVERIFY(output.start(source, format, failure));
    // Time, not an event: the server plays out the 300 ms and what it holds, and reports an
    // empty stream soon after.
    QTest::qWait(300 + PulseAudioOutput::bufferMs + 500);
    QCOMPARE(output.underruns() > 0, counted);
    output.stop();
}

QTEST_MAIN(TestPulseAudioOutput)
#include "tst_pulseaudiooutput.moc"
