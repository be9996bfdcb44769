// The PulseAudio output under the engine, against the test sound server: a pause holds the
// sound back without losing or repeating a sample, and the play goes on from there. Built with
// NEMLOR_TEST_PIPEWIRE_OUTPUT, the same cases drive PipeWire's own output (tst_pipewireoutput).
#include "amrfixtures.h"
#include "audio/outputs/pulseaudiooutput.h"
#ifdef NEMLOR_TEST_PIPEWIRE_OUTPUT
#include "audio/outputs/pipewireoutput.h"
using ServerOutput = PipeWireOutput;
#else
using ServerOutput = PulseAudioOutput;
#endif
#include "audio/playbackengine.h"
#include "sinkrecorder.h"
#include "soundmatch.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <array>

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
    void startsInARow_data();
    void startsInARow();
    void streamKeptPerFormat();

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
    ServerOutput *output = nullptr;
    PlaybackEngine engine{[this] {
        auto made = std::make_unique<ServerOutput>();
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

    ServerOutput output;
    PlaybackFailure failure;
    QVERIFY(output.start(source, format, failure));
    // Time, not an event: the server plays out the 300 ms and what it holds (at most
    // pipewire-pulse's buffer), and reports an empty stream soon after.
    QTest::qWait(300 + PulseAudioOutput::pipewireBufferMs + 500);
    QCOMPARE(output.underruns() > 0, counted);
    output.stop();
}

// Ten plays in a row on one output, as ten clicks: each heard from its first sample, nothing of
// the one before after its stop, and all of them through the one stream opened ahead.
void TestPulseAudioOutput::startsInARow_data()
{
    QTest::addColumn<bool>("cut");
    QTest::newRow("each stopped mid-play") << true;
    QTest::newRow("each played to its end") << false;
}

void TestPulseAudioOutput::startsInARow()
{
    QFETCH(bool, cut);
    static constexpr int plays = 10;
    static constexpr qint64 heardBeforeStop = 300 * 8; // samples: 300 ms
    const Samples sounds[2] = {
        SoundMatch::expected(AmrFixtures::encode(Band::Narrow, 7, false, 100), 1),
        SoundMatch::expected(AmrFixtures::encode(Band::Narrow, 2, false, 100), 1)};
    QTemporaryDir dir;
    SinkRecorder recorder;
    QVERIFY(recorder.start(dir.filePath(QStringLiteral("rec.raw"))));
    const PcmFormat format = PcmFormat::mono(8000);
    ServerOutput output;
    int failures = 0;
    output.setFailureHandler([&failures](const PlaybackFailure &) { ++failures; });
    QString error;
    QVERIFY2(output.reachServer(error), qPrintable(error));
    output.openAhead(format);

    std::array<QBuffer, plays> sources;
    qint64 from = 0;
    for (int i = 0; i < plays; ++i) {
        const Samples &want = sounds[i % 2];
        // With the silence after it that the engine feeds, so that the last sample is heard.
        QByteArray pcm(reinterpret_cast<const char *>(want.data()),
                       qsizetype(want.size() * sizeof(qint16)));
        pcm.append(QByteArray(format.bytesForDuration(qint64(output.drainMs()) * 1000), '\0'));
        sources[i].setData(pcm);
        sources[i].open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        PlaybackFailure failure;
        QVERIFY(output.start(&sources[i], format, failure));
        // Stopped once this play is heard from its start for long enough, or to its end and
        // some silence after.
        const qint64 enough = cut ? heardBeforeStop : qint64(want.size()) + 8 * 300;
        qint64 at = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const Samples rec = recorder.samples();
                at = SoundMatch::locate(rec, want, from, qint64(rec.size()));
                return at >= 0 && qint64(rec.size()) - at >= enough;
            }(),
            10000);
        if (cut) {
            // What the server says it still holds counts this play alone, not what the stop
            // before flushed. Read in this order, what was handed over less what is held is at
            // least what the recorder has heard (it lags), and not much more.
            const qint64 heardMs = (recorder.size() - at) / 8;
            const qint64 unheard = output.unheardMs();
            const qint64 playedMs = sources[i].pos() / 16 - unheard;
            QVERIFY2(playedMs >= heardMs - 10 && playedMs <= heardMs + 250,
                     qPrintable(QStringLiteral("play %1: %2 ms played by the server's count, %3 ms "
                                               "heard")
                                    .arg(i + 1)
                                    .arg(playedMs)
                                    .arg(heardMs)));
        }
        output.stop();
        from = at + 1;
    }
    // What the sink played after the last stop, to see that it was silent.
    const qint64 end = recorder.size();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.size() >= end + 8 * 300, 5000);
    const Samples rec = recorder.stop();
    QCOMPARE(failures, 0);

    qint64 at = SoundMatch::locate(rec, sounds[0], 0, qint64(rec.size()));
    NEMLOR_VERIFY_FOUND(at, rec, sounds[0], 0, qint64(rec.size()));
    QVERIFY2(SoundMatch::silent(rec, 0, at), "sound before the first play");
    for (int i = 0; i < plays; ++i) {
        const Samples &want = sounds[i % 2];
        const qint64 stopped = SoundMatch::firstMismatch(rec, at, want);
        if (cut) {
            QVERIFY2(stopped >= heardBeforeStop,
                     qPrintable(QStringLiteral("play %1 was not heard from its start").arg(i + 1)));
        } else {
            QVERIFY2(stopped < 0, qPrintable(QStringLiteral("play %1: %2")
                                                 .arg(i + 1)
                                                 .arg(SoundMatch::difference(rec, at, want))));
        }
        const qint64 over = at + (stopped < 0 ? qint64(want.size()) : stopped);
        const qint64 next =
            i + 1 < plays ? SoundMatch::locate(rec, sounds[(i + 1) % 2], over, qint64(rec.size()))
                          : qint64(rec.size());
        NEMLOR_VERIFY_FOUND(next, rec, sounds[(i + 1) % 2], over, qint64(rec.size()));
        // Nothing of this play after its stop, nor anything else, until the next begins.
        QVERIFY2(SoundMatch::silent(rec, over, next),
                 qPrintable(QStringLiteral("sound between play %1 and the next").arg(i + 1)));
        at = next;
    }
    // Every play through the stream opened ahead.
    QCOMPARE(output.streamsOpened(), 1);
}

// Plays in turn at the rates given: a stream is opened only when the rate changes.
void TestPulseAudioOutput::streamKeptPerFormat()
{
    ServerOutput output;
    QString error;
    QVERIFY2(output.reachServer(error), qPrintable(error));
    struct Play {
        int rate;
        int streams;
    };
    const Play plays[] = {{8000, 1}, {8000, 1}, {16000, 2}, {16000, 2}, {8000, 3}};
    for (const Play &play : plays) {
        const PcmFormat format = PcmFormat::mono(play.rate);
        QBuffer source;
        source.setData(QByteArray(format.bytesForDuration(200 * 1000), '\0'));
        source.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        PlaybackFailure failure;
        QVERIFY(output.start(&source, format, failure));
        QTRY_VERIFY(source.atEnd()); // the server took some of it: it plays
        output.stop();
        QCOMPARE(output.streamsOpened(), play.streams);
    }
}

QTEST_MAIN(TestPulseAudioOutput)
#include "tst_pulseaudiooutput.moc"
