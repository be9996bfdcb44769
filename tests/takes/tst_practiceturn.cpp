// The learner's turn heard through the fake output and spoken into the fake microphone, byte
// for byte: each pause records exactly its length, the take is played back after it, and with
// turns off, or without a microphone, the plays are what they always were.
#include "amrfixtures.h"
#include "audio/amrfile.h"
#include "audio/pcmstream.h"
#include "audio/playbackengine.h"
#include "fakeaudiooutput.h"
#include "fakeaudiosource.h"
#include "soundmatch.h"
#include "takes/practiceturn.h"
#include "takes/takerecorder.h"
#include "takes/takestore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/mount.h>
#include <unistd.h>

using namespace AmrFormat;
using State = PlaybackEngine::State;
using Status = PracticeTurn::Status;

namespace
{
constexpr int rate = 8000;

qint16 micAt(qint64 i)
{
    return qint16((i * 37) % 60001 - 30000);
}

// Two bytes a sample in the machine's own order; the array holds a copy, so `s` may go afterwards.
QByteArray bytesOf(const std::vector<qint16> &s)
{
    return QByteArray(reinterpret_cast<const char *>(s.data()), qsizetype(s.size() * 2));
}

// The samples of a take as kept on disk.
QByteArray takeSound(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    // The header is 44 bytes. A file that cannot be opened gives an empty array, which the
    // callers' size checks then catch.
    return f.readAll().mid(44);
}
} // namespace

// Each test plays a short tone through a real engine, recorder and turn, with fakes at both ends.
// The sound pulled from the output is compared with a sequence built from the decoded lesson,
// silence and the takes on disk, so one sample too many or too few fails it.
class TestPracticeTurn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void eachPauseIsATurn_data();
    void eachPauseIsATurn();
    void turnsOffChangeNothing_data();
    void turnsOffChangeNothing();
    void noMicrophoneTellsOnceAndPlaysOn();
    void microphoneLostMidTurn();
    void unwritableFolderTellsOnce();
    void freeTakeFromPressToPress();
    void eachPhraseHasItsTurns();

private:
    // Plays to the end as a sink would, 20 ms at a time, speaking into the microphone meanwhile.
    // With passages, phrase by phrase.
    QByteArray playThrough(const std::function<void(int step)> &each = {},
                           const std::vector<PlaybackEngine::Passage> &passages = {});
    QStringList keptTakes() const;

    QTemporaryDir m_dir;
    QByteArray m_lesson;
    QString m_lessonPath;
    // The turn holds on to the engine and the recorder, so it is declared after them and destroyed
    // before them.
    std::unique_ptr<PlaybackEngine> m_engine;
    std::unique_ptr<TakeRecorder> m_recorder;
    std::unique_ptr<PracticeTurn> m_turn;
    // Owned by the engine and the recorder, and null until these first ask for a device.
    FakeAudioOutput *m_out = nullptr;
    FakeAudioSource *m_mic = nullptr;
    qint64 m_spoken = 0; // samples pushed into the microphone so far
    QString m_root;
};

void TestPracticeTurn::initTestCase()
{
    // 40 frames of 20 ms, 160 samples each: 6400 samples, or 12800 bytes once decoded.
    m_lesson = AmrFixtures::encodeTone(440, 40); // 0.8 s
    m_lessonPath = m_dir.filePath(QStringLiteral("lesson.amr"));
    QVERIFY(AmrFixtures::writeFile(m_lessonPath, m_lesson));
}

void TestPracticeTurn::init()
{
    // Runs before each data row too. The temporary folder lasts for the whole program, so each run
    // counts up to a takes folder of its own and finds no takes of an earlier one.
    static int n = 0;
    m_root = m_dir.filePath(QStringLiteral("takes%1").arg(++n));
    m_engine = std::make_unique<PlaybackEngine>([this] {
        auto out = std::make_unique<FakeAudioOutput>();
        m_out = out.get();
        return out;
    });
    m_recorder = std::make_unique<TakeRecorder>([this] {
        auto mic = std::make_unique<FakeAudioSource>();
        m_mic = mic.get();
        return mic;
    });
    m_turn = std::make_unique<PracticeTurn>(*m_engine, *m_recorder, TakeStore(m_root));
    // Three plays have two pauses between them, hence the two takes that most tests expect.
    m_engine->setPlayCount(3);
    m_engine->setVolume(100);
    m_spoken = 0;
}

void TestPracticeTurn::cleanup()
{
    // The turn goes first, while the engine and the recorder it uses still exist.
    m_turn.reset();
    m_recorder.reset();
    m_engine.reset();
    m_out = nullptr;
    m_mic = nullptr;
}

QByteArray TestPracticeTurn::playThrough(const std::function<void(int step)> &each,
                                         const std::vector<PlaybackEngine::Passage> &passages)
{
    // Without passages, setting the source starts the play. With them it must not, or the whole
    // lesson would start before the passages are set; play() starts it then.
    m_engine->setAutoStart(passages.empty());
    m_engine->setSource(m_lessonPath);
    if (!passages.empty()) {
        m_engine->setPassages(passages);
        m_engine->play();
    }
    QByteArray all;
    // Ends when the output stops; 3000 steps, a minute of sound, bound a play that never would.
    for (int step = 0; step < 3000 && m_out && m_out->isRunning(); ++step) {
        all += m_out->pull(20, 20);
        // Pulling can end a play or a pause. The events this posts, and those they post in turn,
        // are handled before the next samples are spoken, so a take starts or stops on the right
        // step.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        if (each)
            each(step);
        // 8000 / 50 = 160 samples, the same 20 ms as were pulled. The count moves on even when
        // there is no microphone, so it follows the time played and a later take holds other
        // values than an earlier one.
        std::vector<qint16> spoken(rate / 50);
        for (qint16 &s : spoken)
            s = micAt(m_spoken++);
        if (m_mic)
            m_mic->push(spoken);
    }
    return all;
}

QStringList TestPracticeTurn::keptTakes() const
{
    QStringList paths;
    const QList<TakeStore::Take> takes = TakeStore(m_root).takes(m_lessonPath);
    // The store lists the newest take first; the tests want them in the order they were spoken.
    for (auto it = takes.rbegin(); it != takes.rend(); ++it)
        paths << it->path;
    return paths;
}

void TestPracticeTurn::eachPauseIsATurn_data()
{
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("turnMs");
    QTest::addColumn<bool>("hearBack");
    QTest::newRow("1 s, heard back") << 1000 << 1000 << true;
    QTest::newRow("2 s, not heard back") << 2000 << 2000 << false;
    // This pause has no length of its own: it lasts as long as the 0.8 s lesson, hence 800 ms.
    QTest::newRow("as long as the recording, heard back")
        << int(PcmStream::pauseAsPlay) << 800 << true;
}

// Checks the sound heard, the takes on disk and the order of the statuses against one another. The
// takes are read back from disk to build the expected sound, so hearing back must play exactly
// what was kept.
void TestPracticeTurn::eachPauseIsATurn()
{
    QFETCH(int, pauseMs);
    QFETCH(int, turnMs);
    QFETCH(bool, hearBack);
    m_engine->setPauseMs(pauseMs);
    m_turn->setRecordsTurns(true);
    m_turn->setHearsBack(hearBack);
    QSignalSpy kept(m_turn.get(), &PracticeTurn::takeKept);
    QSignalSpy failed(m_turn.get(), &PracticeTurn::failed);
    QList<Status> statuses;
    connect(m_turn.get(), &PracticeTurn::statusChanged, this,
            [&statuses](Status s) { statuses << s; });
    const QByteArray heard = playThrough();
    QCOMPARE(failed.count(), 0);
    QCOMPARE(kept.count(), 2);
    const QStringList takes = keptTakes();
    QCOMPARE(takes.size(), 2);
    const QByteArray once = SoundMatch::decoded(m_lesson);
    // Milliseconds to bytes: 1000 ms * 8000 / 1000 * 2 = 16000. The pause stays silent in the
    // output while the learner speaks.
    const QByteArray pause(turnMs * rate / 1000 * 2, 0);
    QByteArray want = once;
    for (const QString &take : takes) {
        const QByteArray sound = takeSound(take);
        // Exactly the pause, and what the microphone said from its first sample on.
        QCOMPARE(sound.size(), qsizetype(turnMs) * rate / 1000 * 2);
        const qint16 *s = reinterpret_cast<const qint16 *>(sound.constData());
        // Where the take began is not known beforehand, so its first sample is looked up in what
        // was spoken. The size check above has returned already if the take is empty, so s[0]
        // exists.
        qint64 start = 0;
        while (start < m_spoken && micAt(start) != s[0])
            ++start;
        for (qsizetype i = 0; i < sound.size() / 2; ++i)
            QCOMPARE(s[i], micAt(start + i));
        // After a play come the silent pause, the take if it is heard back, and the next play.
        // Hearing back thus adds time and does not use up the pause.
        want += pause + (hearBack ? sound : QByteArray()) + once;
    }
    // The sizes go first: when they differ, the failure shows two numbers.
    QCOMPARE(heard.size(), want.size());
    QVERIFY(heard == want);
    const QList<Status> turn = hearBack ? QList<Status>{Status::YourTurn, Status::YourTake}
                                        : QList<Status>{Status::YourTurn};
    // Three Teacher entries with a turn between each two, then Idle: eight statuses when heard
    // back, six when not. The last play has no turn after it.
    const QList<Status> wantStatus = QList<Status>{Status::Teacher} + turn +
                                     QList<Status>{Status::Teacher} + turn +
                                     QList<Status>{Status::Teacher, Status::Idle};
    QCOMPARE(statuses, wantStatus);
}

void TestPracticeTurn::turnsOffChangeNothing_data()
{
    QTest::addColumn<int>("pauseMs");
    QTest::newRow("no pause") << 0;
    QTest::newRow("1 s") << 1000;
    QTest::newRow("as long as the recording") << int(PcmStream::pauseAsPlay);
}

void TestPracticeTurn::turnsOffChangeNothing()
{
    QFETCH(int, pauseMs);
    m_engine->setPauseMs(pauseMs);
    // Hearing back alone records nothing either.
    m_turn->setHearsBack(true);
    // With a pause of 0 the silence is empty, and the three plays must follow each other without a
    // gap.
    const int silence = pauseMs == PcmStream::pauseAsPlay ? 800 : pauseMs;
    const QByteArray once = SoundMatch::decoded(m_lesson);
    const QByteArray pause(silence * rate / 1000 * 2, 0);
    QCOMPARE(playThrough(), once + pause + once + pause + once);
    // Either no microphone was ever made, or it was made and not started.
    QVERIFY(!m_mic || m_mic->starts() == 0);
    QVERIFY(keptTakes().isEmpty());
    if (pauseMs == 0) {
        // A turn needs a pause: turning turns on takes one as long as the recording, and each
        // pause between two plays is recorded.
        m_turn->setRecordsTurns(true);
        QCOMPARE(m_engine->pauseMs(), int(PcmStream::pauseAsPlay));
        QVERIFY(m_turn->tookPause());
        playThrough();
        QVERIFY(m_mic && m_mic->starts() > 0);
        QCOMPARE(keptTakes().size(), 2);
    }
}

void TestPracticeTurn::noMicrophoneTellsOnceAndPlaysOn()
{
    m_engine->setPauseMs(1000);
    m_turn->setRecordsTurns(true);
    // The microphone is made at the first take; it has none.
    m_recorder = std::make_unique<TakeRecorder>([this] {
        auto mic = std::make_unique<FakeAudioSource>();
        mic->noDevice = true;
        m_mic = mic.get();
        return mic;
    });
    // A turn is tied to the recorder it was made with, so the new recorder needs a new turn, and
    // that one begins with turns off.
    m_turn = std::make_unique<PracticeTurn>(*m_engine, *m_recorder, TakeStore(m_root));
    m_turn->setRecordsTurns(true);
    QSignalSpy failed(m_turn.get(), &PracticeTurn::failed);
    const QByteArray once = SoundMatch::decoded(m_lesson);
    const QByteArray pause(1000 * rate / 1000 * 2, 0);
    QCOMPARE(playThrough(), once + pause + once + pause + once);
    // Two pauses but one failure: the first switches turns off, so the second is a plain silence
    // and the sound is the same as without turns.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).value<TakeRecorder::Failure>(), TakeRecorder::Failure::NoSource);
    QVERIFY(!m_turn->recordsTurns());
    QVERIFY(keptTakes().isEmpty());
    // Back: the next take works.
    m_mic->noDevice = false;
    // The failure had switched turns off, so they are asked for again. The failure count must stay
    // at 1.
    m_turn->setRecordsTurns(true);
    playThrough();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(keptTakes().size(), 2);
}

void TestPracticeTurn::microphoneLostMidTurn()
{
    m_engine->setPauseMs(1000);
    m_turn->setRecordsTurns(true);
    QSignalSpy failed(m_turn.get(), &PracticeTurn::failed);
    int lostAt = -1;
    const QByteArray heard = playThrough([&](int step) {
        // The callback runs before the step's samples are pushed, and they come 160 at a time.
        // After 25 pushes exactly 4000 are in, half of the 1 s turn, and the microphone goes
        // before the 26th.
        if (lostAt < 0 && m_mic && m_mic->isRunning() && m_recorder->samples().size() >= 4000) {
            lostAt = step;
            m_mic->lose();
        }
    });
    QVERIFY(lostAt > 0);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).value<TakeRecorder::Failure>(), TakeRecorder::Failure::SourceLost);
    // What was said before is kept; the plays went on, without turns after it.
    const QStringList takes = keptTakes();
    QCOMPARE(takes.size(), 1);
    QCOMPARE(takeSound(takes.first()).size(), qsizetype(4000 * 2));
    const QByteArray once = SoundMatch::decoded(m_lesson);
    QVERIFY(heard.startsWith(once));
    // The second pause must be a full second of silence, 8000 samples, with no take heard after
    // it, then the last play.
    QVERIFY(heard.endsWith(QByteArray(8000 * 2, 0) + once));
    QCOMPARE(m_engine->state(), State::Stopped);
    m_turn->setRecordsTurns(true);
    playThrough();
    QCOMPARE(failed.count(), 1);
    // The half take from before, and two more from this play.
    QCOMPARE(keptTakes().size(), 3);
}

void TestPracticeTurn::unwritableFolderTellsOnce()
{
    // Root writes through permissions: a read-only mount then.
    QVERIFY(QDir().mkpath(m_root));
    bool mounted = false;
    if (::geteuid() == 0) {
        // The folder has to exist by now, as the mount covers it. A mount that is refused, as in a
        // container without the right to mount, skips the test.
        mounted = ::mount("tmpfs", QFile::encodeName(m_root).constData(), "tmpfs", MS_RDONLY,
                          "size=64k") == 0;
        if (!mounted)
            QSKIP("cannot mount a read-only tmpfs here");
    } else {
        // The owner can still enter and list the folder, but cannot create anything in it.
        QVERIFY(QFile::setPermissions(m_root, QFile::ReadOwner | QFile::ExeOwner));
    }
    m_engine->setPauseMs(1000);
    m_turn->setRecordsTurns(true);
    QSignalSpy failed(m_turn.get(), &PracticeTurn::failed);
    const QByteArray once = SoundMatch::decoded(m_lesson);
    const QByteArray pause(1000 * rate / 1000 * 2, 0);
    const QByteArray heard = playThrough();
    // Taken away before the comparisons, since a failing one returns from the test and would leave
    // the mount over the temporary folder.
    if (mounted)
        ::umount2(QFile::encodeName(m_root).constData(), MNT_DETACH);
    QCOMPARE(heard, once + pause + once + pause + once);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).value<TakeRecorder::Failure>(), TakeRecorder::Failure::NotWritten);
    // The microphone was never opened for a take that had nowhere to go.
    QVERIFY(!m_mic || m_mic->starts() == 0);
}

// No event loop runs here: starting, pushing, stopping and the kept signal all happen inside the
// calls, so each result can be checked on the next line.
void TestPracticeTurn::freeTakeFromPressToPress()
{
    QSignalSpy kept(m_turn.get(), &PracticeTurn::takeKept);
    m_turn->toggleFreeTake();
    QVERIFY(m_turn->freeTakeRunning());
    QCOMPARE(m_turn->status(), Status::FreeTake);
    // No lesson loaded: the take's own rate.
    QCOMPARE(m_mic->rate(), PracticeTurn::freeTakeRate);
    // An odd count, so a take cut down to blocks of an even number of samples would come out
    // short.
    std::vector<qint16> said(12345);
    for (size_t i = 0; i < said.size(); ++i)
        said[i] = micAt(qint64(i));
    m_mic->push(said);
    m_turn->toggleFreeTake();
    QVERIFY(!m_turn->freeTakeRunning());
    QVERIFY(!m_mic->isRunning());
    QCOMPARE(m_turn->status(), Status::Idle);
    QCOMPARE(kept.count(), 1);
    const QString path = kept.at(0).at(0).toString();
    QCOMPARE(takeSound(path), bytesOf(said));
    // The signal's second value is the length in milliseconds, rounded down by the integer
    // division.
    QCOMPARE(kept.at(0).at(1).toLongLong(), qint64(12345) * 1000 / PracticeTurn::freeTakeRate);
    // Readable by the learner only.
    QCOMPARE(QFileInfo(QFileInfo(path).path()).permissions() & 0x0077, QFile::Permissions());
}

// Phrase by phrase: each pause is a turn, and its take is kept as a take of the phrase it
// follows, exactly what the microphone said.
void TestPracticeTurn::eachPhraseHasItsTurns()
{
    m_engine->setPlayCount(2);
    m_engine->setPauseMs(1000);
    m_turn->setRecordsTurns(true);
    m_turn->setHearsBack(true);
    // Frames from the first up to, but without, the last: 10, 15 and 15 of them, which together
    // make up the 40 of the lesson.
    const std::vector<PlaybackEngine::Passage> phrases{{0, 10}, {10, 25}, {25, 40}};
    const QByteArray heard = playThrough({}, phrases);
    const QList<TakeStore::Take> takes = TakeStore(m_root).takes(m_lessonPath);
    QList<int> of;
    for (auto it = takes.rbegin(); it != takes.rend(); ++it)
        of << it->phrase;
    // Three phrases played twice are six plays with five pauses between them. The last play of
    // phrase 2 has no pause after it, so that phrase has one take where the others have two.
    QCOMPARE(of, QList<int>({0, 0, 1, 1, 2}));
    // Each phrase, its turn and the take heard back, in order; every take what was said.
    PlaybackFailure failure;
    auto file = AmrFile::fromBytes(m_lesson, failure);
    QByteArray want;
    // The list is newest first, so counting down from its end gives the takes in the order they
    // were spoken.
    int t = int(takes.size()) - 1;
    for (const auto &p : phrases) {
        PcmStream stream(*file);
        stream.seekToFrame(p.fromFrame);
        // A frame is 160 samples, 320 bytes: the phrase {10, 25} is 15 * 320 = 4800 bytes from
        // frame 10 on.
        const QByteArray once = stream.read((p.toFrame - p.fromFrame) * 320);
        for (int play = 0; play < 2; ++play) {
            // Only the very first play has no turn before it. Each later one, a new phrase's first
            // included, follows the pause of the play before and its take, so `t` goes from 4 to
            // 0.
            if (!want.isEmpty()) {
                const QByteArray sound = takeSound(takes[t--].path);
                QCOMPARE(sound.size(), qsizetype(rate * 2));
                const qint16 *s = reinterpret_cast<const qint16 *>(sound.constData());
                qint64 start = 0;
                // More than 60001 samples are spoken here, so the value found may lie a whole
                // period too early. The samples after it are the same in each period, so the
                // comparison still holds.
                while (start < m_spoken && micAt(start) != s[0])
                    ++start;
                for (qsizetype i = 0; i < sound.size() / 2; ++i)
                    QCOMPARE(s[i], micAt(start + i));
                want += QByteArray(rate * 2, 0) + sound;
            }
            want += once;
        }
    }
    QCOMPARE(heard.size(), want.size());
    QVERIFY(heard == want);
}

// The tests need an event loop but no widgets, so a QCoreApplication will do. The class is
// declared in a .cpp, so its moc file is included after it.
QTEST_GUILESS_MAIN(TestPracticeTurn)
#include "tst_practiceturn.moc"
