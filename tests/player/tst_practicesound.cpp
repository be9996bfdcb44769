// The practice settings of the player panel heard on the sound server: a real QAudioSink into
// the null sink of scripts/with-test-env, its monitor recorded with parec, and the recording
// compared with the decoded lesson sample for sample.
#include "amrfixtures.h"
#include "audio/amrfile.h"
#include "audio/defaultaudiooutput.h"
#include "audio/pcmstream.h"
#include "player/mediaplayerpanel.h"
#include "sinkrecorder.h"
#include "soundmatch.h"
#include "soundmeasure.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

using namespace AmrFormat;
using Samples = std::vector<qint16>;
using State = PlaybackEngine::State;

namespace
{
constexpr int rate = 8000;
constexpr int frameSamples = 160;
} // namespace

class TestPracticeSound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void repeatsAndPausesHeard_data();
    void repeatsAndPausesHeard();
    void loopHeardToTheFrame();
    void slowerHeardKeepsItsPitch();

private:
    void startRecording();
    Samples stopRecording();
    void waitForStop(int maxMs);
    static qint64 start(const Samples &rec) { return SoundMatch::firstSound(rec); }
    static qint64 expectPieces(const Samples &rec, qint64 at, const QList<Samples> &pieces,
                               int silenceSamples);
    QString write(const QString &name, const QByteArray &bytes);

    QTemporaryDir m_dir;
    SinkRecorder m_recorder;
    std::unique_ptr<MediaPlayerPanel> m_panel;
    QByteArray m_lesson, m_tone;
};

void TestPracticeSound::initTestCase()
{
    const bool ready = qEnvironmentVariableIsSet("NEMLOR_TEST_SINK") &&
                       !QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty();
    if (!ready) {
        if (qgetenv("CI") == "true")
            QFAIL("no test sound server: run inside scripts/with-test-env");
        QSKIP("needs scripts/with-test-env (a PulseAudio null sink)");
    }
    // At the lessons' own rate the sink plays the stream's samples unchanged.
    QCOMPARE(qEnvironmentVariableIntValue("NEMLOR_TEST_SINK_RATE"), rate);
    QCOMPARE(qEnvironmentVariableIntValue("NEMLOR_TEST_SINK_CHANNELS"), 1);
    QVERIFY(m_dir.isValid());
    m_lesson = AmrFixtures::encode(Band::Narrow, 7, true, 50); // 1 s, with DTX
    m_tone = AmrFixtures::encodeTone(440, 100);                // 2 s
}

void TestPracticeSound::init()
{
    m_panel = std::make_unique<MediaPlayerPanel>();
    m_panel->setOutputFactory(&DefaultAudioOutput::make); // the real sound, heard on the sink
    m_panel->setVolume(100);                              // the samples as decoded
}

void TestPracticeSound::cleanup()
{
    m_panel.reset();
    m_recorder.kill();
}

QString TestPracticeSound::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    AmrFixtures::writeFile(path, bytes); // a failure shows as the player's own error
    return path;
}

void TestPracticeSound::startRecording()
{
    QVERIFY(m_recorder.start(m_dir.filePath("monitor.raw")));
}

Samples TestPracticeSound::stopRecording()
{
    QTest::qWait(500); // a wait about time: the last sound through the server, in real time
    return m_recorder.stop();
}

void TestPracticeSound::waitForStop(int maxMs)
{
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->engine().state(), State::Stopped, maxMs);
}

// Each piece heard exactly, the next one `silenceSamples` of silence after it. A sink that runs
// dry in a silence (a loaded machine) adds silence there, which cannot be told from a longer
// pause: up to 40 ms more is let through and reported. Returns where the last piece ends.
qint64 TestPracticeSound::expectPieces(const Samples &rec, qint64 at, const QList<Samples> &pieces,
                                       int silenceSamples)
{
    constexpr qint64 slack = rate * 40 / 1000;
    for (int k = 0; k < pieces.size(); ++k) {
        const Samples &want = pieces.at(k);
        if (k > 0) {
            const qint64 due = at + silenceSamples;
            qint64 found = -1;
            for (qint64 o = due; o <= due + slack && found < 0; ++o)
                if (SoundMatch::firstMismatch(rec, o, want, 0) < 0)
                    found = o;
            if (found < 0) {
                qWarning("piece %d not heard within 40 ms of %.3f s", k + 1, due / double(rate));
                return -1;
            }
            if (found > due)
                qWarning("piece %d came %.1f ms late: the sink ran dry", k + 1,
                         (found - due) * 1000.0 / rate);
            if (!SoundMatch::silent(rec, at, found)) {
                qWarning("sound in the pause before piece %d", k + 1);
                return -1;
            }
            at = found;
        } else if (const QString d = SoundMatch::difference(rec, at, want, rate, 0); !d.isEmpty()) {
            qWarning("the first piece: %s", qPrintable(d));
            return -1;
        }
        at += qint64(want.size());
    }
    return at;
}

void TestPracticeSound::repeatsAndPausesHeard_data()
{
    QTest::addColumn<int>("plays");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("silenceMs");
    QTest::newRow("1 play, 3 s pause unused") << 1 << 3000 << 0;
    QTest::newRow("2 plays, 1 s") << 2 << 1000 << 1000;
    QTest::newRow("3 plays, 2 s") << 3 << 2000 << 2000;
    QTest::newRow("3 plays, as long as the lesson") << 3 << PcmStream::pauseAsPlay << 1000;
    QTest::newRow("5 plays, no pause") << 5 << 0 << 0;
}

void TestPracticeSound::repeatsAndPausesHeard()
{
    QFETCH(int, plays);
    QFETCH(int, pauseMs);
    QFETCH(int, silenceMs);
    const QString path = write(QStringLiteral("lesson.amr"), m_lesson);
    m_panel->setPlayCount(plays);
    m_panel->engine().setPauseMs(pauseMs);
    startRecording();
    m_panel->setURL(path);
    waitForStop(plays * (1000 + silenceMs) + 3000);
    const Samples rec = stopRecording();

    // N plays, each sample for sample, the pauses silent.
    const Samples once = SoundMatch::fromBytes(SoundMatch::passage(m_lesson, 0, 50));
    const qint64 first = start(rec);
    QVERIFY2(first >= 0, "nothing was heard");
    // The lesson's first loud sample is some way into it.
    const qint64 at = first - start(once);
    QVERIFY(SoundMatch::silent(rec, 0, at));
    const qint64 end = expectPieces(rec, at, QList<Samples>(plays, once), silenceMs * rate / 1000);
    QVERIFY2(end > 0, "the plays and pauses heard are not the ones asked for");
    QVERIFY(qint64(rec.size()) - end > rate / 4);
    QVERIFY2(SoundMatch::silent(rec, end, rec.size()), "sound after the last play");
}

void TestPracticeSound::loopHeardToTheFrame()
{
    const QString path = write(QStringLiteral("lesson.amr"), m_lesson);
    m_panel->setPlayCount(1);
    startRecording();
    m_panel->setURL(path);
    // Frames 20 to 45: set while the first frames play, before the passage.
    m_panel->engine().setLoop(400, 900);
    // Heard up to the passage's end, and the passage five times more.
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder.msSinceSound() >= 900 + 5 * 500, 30000);
    QCOMPARE(m_panel->engine().state(), State::Playing); // one play, but the loop goes on
    m_panel->engine().clearLoop();
    waitForStop(3000);
    const Samples rec = stopRecording();

    const Samples head = SoundMatch::fromBytes(SoundMatch::passage(m_lesson, 0, 45));
    const Samples passage = SoundMatch::fromBytes(SoundMatch::passage(m_lesson, 20, 25));
    const qint64 at = start(rec) - start(head);
    QVERIFY(at > 0);
    NEMLOR_VERIFY_HEARD_EXACTLY(rec, at, head);
    // Then the passage over and over, exactly: no frame more, none less.
    qint64 pos = at + qint64(head.size());
    int repeats = 0;
    while (SoundMatch::firstMismatch(rec, pos, passage, 0) < 0) {
        pos += qint64(passage.size());
        ++repeats;
    }
    qDebug("the passage was heard %d times after the first pass", repeats);
    QVERIFY(repeats >= 4);
    // Cleared: the rest of the lesson from the end of a passage, then silence.
    const qint64 end = start(Samples(rec.rbegin(), rec.rend()));
    const qint64 lastSound = qint64(rec.size()) - end;
    QVERIFY2(lastSound > pos && lastSound <= pos + 5 * frameSamples + qint64(passage.size()),
             "the loop did not end where it was cleared");
}

void TestPracticeSound::slowerHeardKeepsItsPitch()
{
    const QString path = write(QStringLiteral("tone.amr"), m_tone);
    m_panel->setPlayCount(1);
    m_panel->setRate(0.75);
    startRecording();
    m_panel->setURL(path);
    waitForStop(6000);
    const Samples rec = stopRecording();

    const Samples want = SoundMatch::fromBytes(SoundMatch::passage(m_tone, 0, 100, 0.75));
    // 2 s at 0.75 last 2 / 0.75 s, to the sample.
    QCOMPARE(qint64(want.size()), std::llround(2 * rate / 0.75));
    const qint64 at = start(rec) - start(want);
    QVERIFY(at > 0);
    NEMLOR_VERIFY_HEARD_EXACTLY(rec, at, want);
    const qint64 heardFrom = start(rec);
    const qint64 heardTo = qint64(rec.size()) - start(Samples(rec.rbegin(), rec.rend()));
    const double seconds = (heardTo - heardFrom) / double(rate);
    qDebug("heard for %.3f s (2 s at 0.75: %.3f s)", seconds, 2 / 0.75);
    QVERIFY(qAbs(seconds - 2 / 0.75) < 0.02 + 2 / 0.75 * 0.01);
    const double hz = SoundMeasure::dominantHz(rec.data() + heardFrom + rate / 2, rate, rate);
    qDebug("dominant frequency heard: %.2f Hz (recorded at 440 Hz)", hz);
    QVERIFY(qAbs(hz - 440) < 440 * 0.02);
}

QTEST_MAIN(TestPracticeSound)
#include "tst_practicesound.moc"
