// The practice settings of the engine heard through the fake output, byte for byte: repeat
// count and pause, the A-B loop, and the speed, whose 1.0 is the plain decode.
#include "amrfixtures.h"
#include "audio/amrfile.h"
#include "audio/pcmstream.h"
#include "audio/playbackengine.h"
#include "fakeaudiooutput.h"
#include "soundmatch.h"
#include "soundmeasure.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace AmrFormat;
using State = PlaybackEngine::State;

namespace
{
constexpr int frameBytes = 320; // 20 ms at 8 kHz, 16-bit mono
}

class TestPracticePlayback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void repeatsWithPauses_data();
    void repeatsWithPauses();
    void playCountStaysWithin1To99_data();
    void playCountStaysWithin1To99();
    void loopRepeatsThePassageUntilCleared();
    void loopWithPauseAndSeek();
    void loopEndsWhenTheFileShrinks();
    void passagesPlayInTurn_data();
    void passagesPlayInTurn();
    void passageChosenWhilePlaying();
    void loopOverridesPassages();
    void rateSnapsToSteps_data();
    void rateSnapsToSteps();
    void normalSpeedIsThePlainDecode();
    void slowerKeepsLengthAndPitch();

private:
    QByteArray pullToEnd();
    void play(const QString &path);

    QTemporaryDir m_dir;
    QByteArray m_lesson, m_tone;
    QString m_lessonPath, m_tonePath;
    std::unique_ptr<PlaybackEngine> m_engine;
    FakeAudioOutput *m_out = nullptr;
};

void TestPracticePlayback::initTestCase()
{
    m_lesson = AmrFixtures::encode(Band::Narrow, 7, true, 50); // 1 s, with DTX
    m_tone = AmrFixtures::encodeTone(440, 100);                // 2 s
    for (auto [path, bytes, name] : {std::tuple{&m_lessonPath, m_lesson, "lesson.amr"},
                                     std::tuple{&m_tonePath, m_tone, "tone.amr"}}) {
        *path = m_dir.filePath(QLatin1String(name));
        QVERIFY(AmrFixtures::writeFile(*path, bytes));
    }
}

void TestPracticePlayback::init()
{
    m_engine = std::make_unique<PlaybackEngine>([this] {
        auto out = std::make_unique<FakeAudioOutput>();
        m_out = out.get();
        return out;
    });
    m_engine->setPlayCount(3);
    m_engine->setVolume(100);
}

void TestPracticePlayback::cleanup()
{
    m_engine.reset();
    m_out = nullptr;
}

void TestPracticePlayback::play(const QString &path)
{
    m_engine->stop();
    m_engine->setSource(path);
    QCOMPARE(m_engine->state(), State::Playing);
}

QByteArray TestPracticePlayback::pullToEnd()
{
    QByteArray all;
    for (int i = 0; i < 2000 && m_out->isRunning(); ++i) {
        all += m_out->pull(100);
        QCoreApplication::processEvents();
    }
    return all;
}

void TestPracticePlayback::repeatsWithPauses_data()
{
    QTest::addColumn<int>("plays");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("silenceMs");
    QTest::newRow("1 play, pause unused") << 1 << 3000 << 0;
    QTest::newRow("3 plays, no pause") << 3 << 0 << 0;
    QTest::newRow("2 plays, 1 s") << 2 << 1000 << 1000;
    QTest::newRow("4 plays, 2 s") << 4 << 2000 << 2000;
    QTest::newRow("3 plays, 3 s") << 3 << 3000 << 3000;
    QTest::newRow("3 plays, as long as the recording") << 3 << PcmStream::pauseAsPlay << 1000;
    QTest::newRow("99 plays, no pause") << 99 << 0 << 0;
}

void TestPracticePlayback::repeatsWithPauses()
{
    QFETCH(int, plays);
    QFETCH(int, pauseMs);
    QFETCH(int, silenceMs);
    m_engine->setPlayCount(plays);
    m_engine->setPauseMs(pauseMs);
    play(m_lessonPath);
    const QByteArray once = SoundMatch::decoded(m_lesson);
    QByteArray want = once;
    for (int i = 1; i < plays; ++i)
        want += QByteArray(silenceMs * 16, 0) + once;
    const QByteArray heard = pullToEnd();
    QCOMPARE(heard.size(), want.size());
    QVERIFY(heard == want);
    QCOMPARE(m_engine->state(), State::Stopped);
}

void TestPracticePlayback::playCountStaysWithin1To99_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("kept");
    QTest::newRow("-5") << -5 << 1;
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("99") << 99 << 99;
    QTest::newRow("100") << 100 << 99;
}

void TestPracticePlayback::playCountStaysWithin1To99()
{
    QFETCH(int, asked);
    QFETCH(int, kept);
    m_engine->setPlayCount(asked);
    QCOMPARE(m_engine->playCount(), kept);
}

void TestPracticePlayback::loopRepeatsThePassageUntilCleared()
{
    play(m_lessonPath);
    // Frames 20 to 35 of 50: a loop set while playing, before its passage.
    m_engine->setLoop(400, 710);
    QCOMPARE(m_engine->loopStart(), 400);
    QCOMPARE(m_engine->loopEnd(), 700);
    const QByteArray passage = SoundMatch::decoded(m_lesson, 20, 15);
    QCOMPARE(m_out->pull(35 * 20), SoundMatch::decoded(m_lesson, 0, 35));
    for (int i = 0; i < 10; ++i)
        QCOMPARE(m_out->pull(15 * 20), passage); // many more than the three plays
    QCOMPARE(m_engine->state(), State::Playing);
    // Cleared at the passage's end: the play goes on from there, then the two plays left.
    m_engine->clearLoop();
    const QByteArray once = SoundMatch::decoded(m_lesson);
    const QByteArray rest = pullToEnd();
    QCOMPARE(rest.size(), 15 * frameBytes + 2 * once.size());
    QVERIFY(rest.endsWith(once + once));
    QCOMPARE(m_engine->state(), State::Stopped);
}

void TestPracticePlayback::loopWithPauseAndSeek()
{
    m_engine->setPauseMs(PcmStream::pauseAsPlay);
    play(m_lessonPath);
    m_engine->stop();
    // Set while stopped: play starts at A, and the pause is as long as the passage.
    m_engine->setLoop(200, 500);
    m_engine->play();
    const QByteArray passage = SoundMatch::decoded(m_lesson, 10, 15);
    const QByteArray pause(300 * 16, 0);
    QCOMPARE(m_out->pull(300 + 300 + 300 + 300), passage + pause + passage + pause);
    // A seek past B goes round to A, without a pause: the passage was not heard to its end.
    m_out->pull(100);
    m_engine->setPosition(800);
    QCOMPARE(m_out->pull(300), SoundMatch::decoded(m_lesson, 10, 15));
    // A new item drops the loop.
    play(m_lessonPath);
    QVERIFY(!m_engine->hasLoop());
    QCOMPARE(m_engine->loopStart(), -1);
}

void TestPracticePlayback::loopEndsWhenTheFileShrinks()
{
    // A loop near the end of a long file, and the file cut short under it (a disc taken out).
    const QString path = m_dir.filePath(QStringLiteral("shrinking.amr"));
    QVERIFY(AmrFixtures::writeFile(path, AmrFixtures::encode(Band::Narrow, 7, false, 1500)));
    play(path);
    m_engine->setLoop(20000, 22000);
    m_engine->setPosition(20000);
    m_out->pull(500);
    QVERIFY(QFile::resize(path, 1000));
    const QByteArray rest = pullToEnd(); // ends, instead of going round for ever
    QCOMPARE(m_engine->state(), State::Stopped);
    QVERIFY(!m_out->isRunning());
    // The passage from the buffer, then the two plays left of what the file still holds.
    QVERIFY(rest.size() < 4 * 16000);
}

using Passages = std::vector<PlaybackEngine::Passage>;

void TestPracticePlayback::passagesPlayInTurn_data()
{
    QTest::addColumn<Passages>("passages");
    QTest::addColumn<int>("plays");
    QTest::addColumn<int>("pauseMs");
    // Phrase by phrase, and ascending (1, 1-2, 1-3); a passage past the end is cut to it.
    QTest::newRow("3 passages, 2 plays, 1 s") << Passages{{5, 15}, {20, 32}, {36, 50}} << 2 << 1000;
    QTest::newRow("ascending, 1 play, no pause") << Passages{{5, 15}, {5, 32}, {5, 50}} << 1 << 0;
    QTest::newRow("ascending, 3 plays, as heard")
        << Passages{{0, 10}, {0, 30}, {0, 45}} << 3 << PcmStream::pauseAsPlay;
    QTest::newRow("one passage past the end") << Passages{{40, 80}} << 2 << 1000;
}

void TestPracticePlayback::passagesPlayInTurn()
{
    QFETCH(Passages, passages);
    QFETCH(int, plays);
    QFETCH(int, pauseMs);
    m_engine->setAutoStart(false);
    m_engine->setPlayCount(plays);
    m_engine->setPauseMs(pauseMs);
    m_engine->setSource(m_lessonPath);
    m_engine->setPassages(passages);
    QCOMPARE(m_engine->passage(), 0);
    m_engine->play();
    QByteArray want;
    for (const auto &p : passages) {
        const qint64 to = qMin<qint64>(p.toFrame, 50);
        const QByteArray once = SoundMatch::decoded(m_lesson, p.fromFrame, to - p.fromFrame);
        const int silence =
            pauseMs == PcmStream::pauseAsPlay ? int(to - p.fromFrame) * 20 : pauseMs;
        for (int i = 0; i < plays; ++i) {
            if (!want.isEmpty())
                want += QByteArray(silence * 16, 0);
            want += once;
        }
    }
    const QByteArray heard = pullToEnd();
    QCOMPARE(heard.size(), want.size());
    QVERIFY(heard == want);
    QCOMPARE(m_engine->state(), State::Stopped);
}

void TestPracticePlayback::passageChosenWhilePlaying()
{
    m_engine->setAutoStart(false);
    m_engine->setPlayCount(2);
    m_engine->setSource(m_lessonPath);
    const Passages passages{{0, 10}, {10, 30}, {30, 50}};
    m_engine->setPassages(passages);
    // Chosen while stopped: the play starts there.
    m_engine->startPassage(1);
    m_engine->play();
    QCOMPARE(m_engine->passage(), 1);
    QCOMPARE(m_out->pull(5 * 20), SoundMatch::decoded(m_lesson, 10, 5));
    // Again: from its start, with both of its plays still to come.
    m_engine->startPassage(1);
    QCOMPARE(m_out->pull(41 * 20), SoundMatch::decoded(m_lesson, 10, 20) +
                                       SoundMatch::decoded(m_lesson, 10, 20) +
                                       SoundMatch::decoded(m_lesson, 30, 1));
    QCOMPARE(m_engine->passage(), 2);
    // Back to the first, mid-play; past the last stays at the last.
    m_engine->startPassage(0);
    QCOMPARE(m_engine->passage(), 0);
    QCOMPARE(m_out->pull(10 * 20), SoundMatch::decoded(m_lesson, 0, 10));
    m_engine->startPassage(7);
    QCOMPARE(m_engine->passage(), 2);
    const QByteArray rest = pullToEnd();
    QCOMPARE(rest, SoundMatch::decoded(m_lesson, 30, 20) + SoundMatch::decoded(m_lesson, 30, 20));
    // A new item has none.
    m_engine->setSource(m_lessonPath);
    QCOMPARE(m_engine->passage(), -1);
}

void TestPracticePlayback::loopOverridesPassages()
{
    m_engine->setAutoStart(false);
    m_engine->setPlayCount(1);
    m_engine->setSource(m_lessonPath);
    m_engine->setPassages({{0, 10}, {10, 30}, {30, 50}});
    m_engine->setLoop(600, 800);
    m_engine->play();
    for (int i = 0; i < 5; ++i)
        QCOMPARE(m_out->pull(10 * 20), SoundMatch::decoded(m_lesson, 30, 10));
    // Cleared: the passage that holds the position plays on to its end, and none is after it.
    m_engine->clearLoop();
    QCOMPARE(pullToEnd(), SoundMatch::decoded(m_lesson, 30, 20).mid(10 * frameBytes));
}

void TestPracticePlayback::rateSnapsToSteps_data()
{
    QTest::addColumn<double>("asked");
    QTest::addColumn<double>("kept");
    const std::pair<double, double> rows[] = {
        {0.1, 0.5},    {0.5, 0.5}, {0.77, 0.75}, {0.78, 0.8}, {0.95 + 0.05, 1.0},
        {1.049, 1.05}, {1.5, 1.5}, {1.51, 1.5},  {3.0, 1.5},
    };
    for (const auto &[asked, kept] : rows)
        QTest::addRow("%g", asked) << asked << kept;
}

void TestPracticePlayback::rateSnapsToSteps()
{
    QFETCH(double, asked);
    QFETCH(double, kept);
    m_engine->setRate(asked);
    QCOMPARE(m_engine->rate(), kept);
}

void TestPracticePlayback::normalSpeedIsThePlainDecode()
{
    // Back at 1.0 after another speed, the sound is the plain decode again, byte for byte.
    m_engine->setRate(0.7);
    m_engine->setRate(1.0);
    play(m_lessonPath);
    const QByteArray once = SoundMatch::decoded(m_lesson);
    QVERIFY(pullToEnd() == once + once + once);

    // Changed back during a play: the stretcher's tail, then the plain decode goes on.
    m_engine->setPlayCount(1);
    m_engine->setRate(0.8);
    play(m_lessonPath);
    m_out->pull(400);
    m_engine->setRate(1.0);
    const QByteArray rest = pullToEnd();
    const QByteArray plainTail = SoundMatch::decoded(m_lesson).right(20 * frameBytes);
    QVERIFY(rest.endsWith(plainTail));
}

void TestPracticePlayback::slowerKeepsLengthAndPitch()
{
    m_engine->setPlayCount(2);
    m_engine->setRate(0.75);
    m_engine->setPauseMs(PcmStream::pauseAsPlay);
    play(m_tonePath);
    const QByteArray heard = pullToEnd();
    // Two plays of 2 s / 0.75, to the sample, with a pause as long (to the millisecond) between.
    const qsizetype playBytes = qsizetype(std::llround(16000 / 0.75)) * 2;
    const qsizetype pauseBytes = std::llround(2000 / 0.75) * 16;
    QCOMPARE(heard.size(), 2 * playBytes + pauseBytes);
    const auto *s = reinterpret_cast<const qint16 *>(heard.constData());
    QCOMPARE(QByteArray(heard.constData() + playBytes, pauseBytes), QByteArray(pauseBytes, 0));
    QVERIFY(s[playBytes / 2 - 100] != 0 && s[(playBytes + pauseBytes) / 2 + 100] != 0);
    const double hz = SoundMeasure::dominantHz(s + 4000, 8000, 8000);
    qDebug("dominant frequency at 0.75: %.2f Hz", hz);
    QVERIFY(qAbs(hz - 440) < 440 * 0.02);
}

QTEST_GUILESS_MAIN(TestPracticePlayback)
#include "tst_practiceplayback.moc"
