// The learner's voice in the real program: keys as a learner presses them, the test sound
// server's "mic" sink as the microphone (its monitor is the default source; the test plays a
// known sound into it), what the output sink played recorded from its monitor, and the takes
// the program kept in its data folder. Runs inside scripts/with-test-env.
#include "amrfixtures.h"
#include "lessonprogram.h"
#include "sinkrecorder.h"
#include "smalldisk.h"
#include "soundmatch.h"
#include "takefiles.h"
#include "takes/takestore.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <csignal>
#include <memory>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace AmrFormat;
using namespace SoundMatch;

namespace
{
constexpr int rate = 8000;
const QString errorTitle = QStringLiteral("خطاي ضبط");

// The learner's voice: every sample says where it was, so that any loss or shift shows.
Samples spoken(qint64 count, qint64 from = 0)
{
    Samples s(static_cast<size_t>(count));
    for (qint64 i = 0; i < count; ++i)
        s[size_t(i)] = qint16(((from + i) * 37) % 40001 - 20000);
    return s;
}

bool pactl(const QStringList &args, QByteArray *out = nullptr)
{
    QByteArray o;
    const bool ok = LessonProgram::run(QStringLiteral("pactl"), args, &o);
    if (out)
        *out = o;
    return ok;
}

// Where `part` first appears in `s` exactly, or -1.
qint64 find(const Samples &s, const Samples &part, qint64 from = 0)
{
    if (part.empty())
        return -1;
    for (qint64 at = qMax<qint64>(0, from); at + qint64(part.size()) <= qint64(s.size()); ++at)
        if (s[size_t(at)] == part[0] &&
            std::equal(part.begin(), part.end(), s.begin() + qsizetype(at)))
            return at;
    return -1;
}

// How many samples of `s` from `at` on follow the spoken sound without a break.
qint64 spokenRun(const Samples &s, qint64 at)
{
    qint64 start = -1;
    const Samples probe = spoken(40000);
    for (qint64 k = 0; k < qint64(probe.size()) && start < 0; ++k)
        if (probe[size_t(k)] == s[size_t(at)])
            start = k;
    if (start < 0)
        return 0;
    qint64 n = 0;
    while (at + n < qint64(s.size()) && s[size_t(at + n)] == spoken(1, start + n)[0])
        ++n;
    return n;
}

Samples scaled(const Samples &s)
{
    Samples out(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = qint16(std::lrint(s[i] * 88 / 100.0));
    return out;
}

} // namespace

class TestTakes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void turnsRecordedAndHeardBack();
    void microphoneOpenOnlyWhileATakeRuns();
    void takePlayedFromTheList();
    void compareWithoutItsModule();
    void killedMidTakeIsListedAtTheNextStart();
    void fullDiskStopsTheTakeOnce();
    void oneMessageAndTheLessonPlays_data();
    void oneMessageAndTheLessonPlays();
    void sourceGoneMidTake();

private:
    bool start(const QProcessEnvironment &extra = QProcessEnvironment());
    bool keys(const QStringList &keys);
    // Plays `samples` into the test microphone; the process ends when they are played.
    bool feed(const Samples &samples);
    QStringList takes() const;
    // A click on the top row's first lesson is heard, as at the stored volume.
    void lessonPlays();
    int errorBoxes() const { return m_program->windowsTitled(errorTitle).size(); }

    std::unique_ptr<LessonProgram> m_program;
    QByteArray m_lesson;
    QString m_data; // the program's XDG_DATA_HOME
    QProcess m_feeder;
    int m_feeds = 0;
};

void TestTakes::initTestCase()
{
    NEMLOR_REQUIRE_PROGRAM_ENVIRONMENT();
    if (!qEnvironmentVariableIsSet("NEMLOR_TEST_MIC"))
        QSKIP("needs the test microphone of scripts/with-test-env");
    QCOMPARE(qEnvironmentVariableIntValue("NEMLOR_TEST_SINK_RATE"), rate);
    m_lesson = AmrFixtures::encode(Band::Narrow, 7, false, 50); // 1 s
}

void TestTakes::init()
{
    m_program = std::make_unique<LessonProgram>();
    QVERIFY(m_program->isValid());
    QVERIFY(m_program->writeFile(QStringLiteral("TARIKH-GHERAAT.amr"), m_lesson));
    m_data = m_program->filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(m_data));
}

void TestTakes::cleanup()
{
    if (m_feeder.state() != QProcess::NotRunning) {
        m_feeder.kill();
        m_feeder.waitForFinished();
    }
    m_program.reset();
}

bool TestTakes::start(const QProcessEnvironment &extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_data);
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    m_program->setEnvironment(env);
    if (!m_program->start())
        return false;
    LessonProgram::run(QStringLiteral("xdotool"), {"windowfocus", "--sync", m_program->window()});
    return m_program->settle();
}

bool TestTakes::keys(const QStringList &keys)
{
    return LessonProgram::run(QStringLiteral("xdotool"),
                              QStringList{"key", "--delay", "100"} + keys);
}

bool TestTakes::feed(const Samples &samples)
{
    const QString file = m_program->filePath(QStringLiteral("fed%1.raw").arg(++m_feeds));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * 2));
    f.close();
    if (m_feeder.state() != QProcess::NotRunning) {
        m_feeder.kill();
        m_feeder.waitForFinished();
    }
    m_feeder.start(QStringLiteral("pacat"),
                   {"-p", "--raw", "--format=s16le", "--rate=8000", "--channels=1",
                    "--latency-msec=200", "--device=" + qEnvironmentVariable("NEMLOR_TEST_MIC"),
                    file});
    return m_feeder.waitForStarted();
}

QStringList TestTakes::takes() const
{
    QStringList found;
    QDirIterator it(m_data, {QStringLiteral("*.wav")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    found.sort();
    return found;
}

void TestTakes::lessonPlays()
{
    SinkRecorder recorder;
    QVERIFY(recorder.start(m_program->filePath(QStringLiteral("lesson.raw"))));
    QVERIFY(m_program->click(QPoint(533, 42)));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound() >= 1200, 30000); // the first play
    const Samples rec = recorder.stop();
    const Samples once = expected(m_lesson, 1);
    const qint64 at = locate(rec, once, 0, qint64(rec.size()));
    QVERIFY2(at >= 0, "the lesson was not heard");
    QCOMPARE(firstMismatch(rec, at, once), -1);
}

// Three plays, a pause of two seconds, turns recorded, heard back: teacher, the take, teacher,
// the take, teacher, each take exactly what the microphone heard for exactly the pause.
void TestTakes::turnsRecordedAndHeardBack()
{
    QVERIFY(start());
    SinkRecorder recorder;
    QVERIFY(recorder.start(m_program->filePath(QStringLiteral("monitor.raw"))));
    // Two seconds (the second pause choice), then "record my turn"; hearing back is on.
    QVERIFY(keys({"ctrl+g", "ctrl+g", "ctrl+t"}));
    QVERIFY(m_program->settle());
    // The phrase the learner says, well inside each turn: the first from 1.3 s after the click,
    // the second 5 s later (teacher 1 s, turn 2 s, take 2 s).
    const Samples phrase = spoken(rate * 7 / 10);
    Samples voice(size_t(rate * 13 / 10), 0);
    voice.insert(voice.end(), phrase.begin(), phrase.end());
    voice.insert(voice.end(), size_t(rate * 5) - phrase.size(), 0);
    voice.insert(voice.end(), phrase.begin(), phrase.end());
    voice.insert(voice.end(), size_t(rate), 0);
    QVERIFY(m_program->click(QPoint(533, 42)));
    QVERIFY(feed(voice));
    // Pictures for the README when asked for: the window in the learner's turn, then the list.
    const QString pictures = qEnvironmentVariable("NEMLOR_SCREENSHOTS");
    QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound() >= 1500, 30000); // in the first turn
    if (!pictures.isEmpty())
        m_program->grab(QRect(0, 0, 609, 519)).save(pictures + QStringLiteral("/takes-turn.png"));
    // Teacher, then turn, take and teacher twice; and a moment after.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound() >= 1000 + 2 * (2000 + 2000 + 1000) + 500,
                             60000);
    const Samples rec = recorder.stop();
    if (!pictures.isEmpty()) {
        QVERIFY(keys({"ctrl+l"}));
        QVERIFY(m_program->settle());
        // The whole screen: the list is a window of its own, over the program's.
        QGuiApplication::primaryScreen()
            ->grabWindow(0)
            .copy(0, 0, 616, 552)
            .save(pictures + QStringLiteral("/takes-list.png"));
    }
    QCOMPARE(errorBoxes(), 0);

    const QStringList kept = takes();
    QCOMPARE(kept.size(), 2);
    const Samples once = expected(m_lesson, 1);
    const qint64 at = locate(rec, once, 0, qint64(rec.size()));
    QVERIFY2(at >= 0, "the teacher was not heard");
    qint64 pos = at;
    QCOMPARE(firstMismatch(rec, pos, once), -1);
    for (const QString &path : kept) {
        bool ok = false;
        const Samples take = readWithSox(path, ok);
        QVERIFY2(ok, "sox cannot open the take");
        // The pause to within 20 ms (exactly, here), holding the phrase sample for sample.
        QVERIFY2(qAbs(qint64(take.size()) - 2 * rate) <= rate / 50,
                 qPrintable(QStringLiteral("a take of %1 samples").arg(take.size())));
        QVERIFY2(find(take, phrase) >= 0, "the take does not hold what the microphone heard");
        // Heard: the pause's silence, then the take at the lesson's volume, then the teacher.
        pos += qint64(once.size());
        QVERIFY2(silent(rec, pos, pos + 2 * rate), "sound in the learner's turn");
        pos += 2 * rate;
        const qint64 miss = firstMismatch(rec, pos, scaled(take));
        if (miss >= 0) {
            QDebug d = qDebug();
            d << "heard" << pos + miss << ":";
            for (qint64 i = miss - 3; i < miss + 12; ++i)
                d << rec[size_t(pos + i)] << "/" << scaled(take)[size_t(i)];
        }
        QVERIFY2(
            miss < 0,
            qPrintable(
                QStringLiteral("the take heard back differs at %1 s").arg(miss / double(rate))));
        pos += qint64(take.size());
        const qint64 missTeacher = firstMismatch(rec, pos, once);
        QVERIFY2(missTeacher < 0, "the teacher does not follow the take");
    }
    QVERIFY2(silent(rec, pos + qint64(once.size()), qint64(rec.size())), "sound after the end");
    // The newest take beside the teacher, in the window the program loads from beside itself.
    QVERIFY(keys({"ctrl+j"}));
    QTRY_COMPARE(m_program->windowsTitled(QStringLiteral("صدای من کنار صدای استاد")).size(), 1);
    // Each take readable by the learner only.
    QCOMPARE(QFileInfo(QFileInfo(kept.first()).path()).permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther |
                  QFile::ExeGroup | QFile::ExeOther),
             QFile::Permissions());
}

// The desktop's "microphone in use" mark follows the server's record streams.
void TestTakes::microphoneOpenOnlyWhileATakeRuns()
{
    auto recordStreams = [] {
        QByteArray out;
        pactl({"list", "short", "source-outputs"}, &out);
        return out.trimmed().isEmpty() ? 0 : int(out.trimmed().split('\n').size());
    };
    const int others = recordStreams(); // the test's own parec, if any
    QVERIFY(start());
    // Turns on: the server is reached, nothing is opened.
    QVERIFY(keys({"ctrl+t"}));
    QTest::qWait(500); // a wait about time: half a second in which no stream opens
    QCOMPARE(recordStreams(), others);
    QVERIFY(keys({"ctrl+k"}));
    QTRY_COMPARE(recordStreams(), others + 1);
    QVERIFY(keys({"ctrl+k"}));
    QTRY_COMPARE(recordStreams(), others);
    QTest::qWait(300); // a wait about time: none opens again
    QCOMPARE(recordStreams(), others);
    QCOMPARE(takes().size(), 1);
}

// A take chosen in the list and played (Return on its row) is heard on the sink exactly as kept.
void TestTakes::takePlayedFromTheList()
{
    QVERIFY(start());
    lessonPlays(); // the take at the lesson's rate, the sink's: heard sample for sample
    QVERIFY(feed(spoken(rate * 3, 4321)));
    QVERIFY(keys({"ctrl+k"}));
    QTRY_VERIFY(takes().size() == 1 && QFileInfo(takes().first()).size() >= 44 + rate * 2 * 2);
    QVERIFY(keys({"ctrl+k"}));
    QTRY_VERIFY(takeClosed(takes().value(0), m_program->pid()));
    bool ok = false;
    const Samples take = readWithSox(takes().value(0), ok);
    QVERIFY(ok && firstSound(take) >= 0);

    SinkRecorder recorder;
    QVERIFY(recorder.start(m_program->filePath(QStringLiteral("played.raw"))));
    QVERIFY(keys({"ctrl+l"}));
    QStringList list;
    QTRY_VERIFY(
        (list = m_program->windowsTitled(QStringLiteral("برداشت‌هاي شما"))).size() ==
        1);
    // The newest take is the current row; the list has the focus.
    QVERIFY(LessonProgram::run(QStringLiteral("xdotool"), {"windowfocus", "--sync", list.first()}));
    QVERIFY(keys({"Return"}));
    // Heard to its end, and half a second of what comes after it.
    const qint64 takeMs = (qint64(take.size()) - firstSound(take)) * 1000 / rate;
    QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound() >= takeMs + 500, int(takeMs) + 10000);
    const Samples rec = recorder.stop();
    // As kept, at the player's volume, as a turn is heard back.
    const Samples heard = scaled(take);
    const qint64 at = locate(rec, heard, 0, qint64(rec.size()));
    NEMLOR_VERIFY_FOUND(at, rec, heard, 0, qint64(rec.size()));
    NEMLOR_VERIFY_HEARD_EXACTLY(rec, at, heard);
    QVERIFY2(silent(rec, at + qint64(heard.size()), qint64(rec.size())), "sound after the take");
    QCOMPARE(errorBoxes(), 0);
}

// A broken installation: the take list works, and the compare window says it cannot open.
void TestTakes::compareWithoutItsModule()
{
    QVERIFY(m_program->removeCompareModule());
    QVERIFY(start());
    lessonPlays();
    QVERIFY(feed(spoken(rate * 2)));
    QVERIFY(keys({"ctrl+k"}));
    QTRY_VERIFY(takes().size() == 1 && QFileInfo(takes().first()).size() >= 44 + rate * 2);
    QVERIFY(keys({"ctrl+k"}));
    QTRY_VERIFY(takeClosed(takes().value(0), m_program->pid()));
    QVERIFY(keys({"ctrl+j"}));
    QTRY_COMPARE(m_program->windowsTitled(QStringLiteral("مقايسه با استاد")).size(), 1);
    QVERIFY(m_program->windowsTitled(QStringLiteral("صدای من کنار صدای استاد")).isEmpty());
    QVERIFY(m_program->isRunning());
}

void TestTakes::killedMidTakeIsListedAtTheNextStart()
{
    QVERIFY(start());
    // A free take with a lesson on screen goes to that lesson's folder.
    lessonPlays();
    QVERIFY(feed(spoken(rate * 8)));
    QVERIFY(keys({"ctrl+k"}));
    // Three seconds into the take, by what it has written.
    QTRY_VERIFY_WITH_TIMEOUT(
        takes().size() == 1 && QFileInfo(takes().first()).size() >= 44 + 3 * rate * 2, 10000);
    const qint64 pid = m_program->pid();
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QTRY_VERIFY(!m_program->isRunning());
    const QString path = takes().value(0);

    QVERIFY(start());
    QVERIFY(keys({"ctrl+l"}));
    QTRY_COMPARE(m_program->windowsTitled(QStringLiteral("برداشت‌هاي شما")).size(),
                 1);
    const QList<TakeStore::Take> listed =
        TakeStore(QFileInfo(QFileInfo(path).path()).path()).takes(QStringLiteral("TARIKH-GHERAAT"));
    QVERIFY2(listed.size() == 1, qPrintable(path));
    QCOMPARE(listed.first().path, path);
    QVERIFY(listed.first().ms >= 2000);
    bool ok = false;
    const Samples take = readWithSox(path, ok);
    QVERIFY2(ok, "sox cannot open the take a killed program left");
    const qint64 first = firstSound(take);
    QVERIFY(first >= 0);
    QVERIFY2(spokenRun(take, first) >= 2 * rate,
             qPrintable(QStringLiteral("%1 samples of the fed sound").arg(spokenRun(take, first))));
}

void TestTakes::fullDiskStopsTheTakeOnce()
{
    SmallDisk disk(m_data, 0, "size=256k");
    if (!disk.mounted())
        QSKIP("cannot mount a tmpfs here (not root)");
    QVERIFY(start());
    // An earlier take of about a second.
    QVERIFY(feed(spoken(rate * 3)));
    QVERIFY(keys({"ctrl+k"}));
    QTRY_VERIFY(takes().size() == 1 && QFileInfo(takes().first()).size() >= 44 + rate * 2);
    QVERIFY(keys({"ctrl+k"}));
    QVERIFY(m_program->settle()); // the take ended and its file closed
    const QString earlier = takes().value(0);
    QFile f(earlier);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    // Room for about two seconds more.
    struct statvfs fs;
    QCOMPARE(::statvfs(QFile::encodeName(m_data).constData(), &fs), 0);
    const qint64 room = qint64(fs.f_bavail) * qint64(fs.f_bsize);
    QFile filler(m_data + QStringLiteral("/filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    QVERIFY(filler.write(QByteArray(room - 2 * rate * 2, 'x')) > 0);
    filler.close();

    QVERIFY(feed(spoken(rate * 10)));
    QVERIFY(keys({"ctrl+k"}));
    QTRY_COMPARE_WITH_TIMEOUT(errorBoxes(), 1, 15000);
    QTest::qWait(1500); // a wait about time: no second message comes
    QCOMPARE(errorBoxes(), 1);
    QCOMPARE(takes().size(), 2);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY2(f.readAll() == before, "the earlier take changed");
    bool ok = false;
    readWithSox(takes().value(1) == earlier ? takes().value(0) : takes().value(1), ok);
    QVERIFY2(ok, "the take that filled the disk does not open");
    QVERIFY(m_program->isRunning());
    lessonPlays();
}

void TestTakes::oneMessageAndTheLessonPlays_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("unplugged");
    QTest::newRow("read-only folder") << true << QString() << false;
    QTest::newRow("no source at all") << false << QStringLiteral("absent") << false;
    // The server's default source is then a sink's monitor: the speakers, not the learner.
    QTest::newRow("microphone unplugged") << false << QString() << true;
}

void TestTakes::oneMessageAndTheLessonPlays()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, source);
    QFETCH(bool, unplugged);
    if (unplugged) {
        QVERIFY(TestMicrophone::unplug());
        QByteArray fallback;
        QTRY_VERIFY(pactl({"get-default-source"}, &fallback) &&
                    fallback.trimmed().endsWith(".monitor"));
    }
    auto plugIn = qScopeGuard([unplugged] {
        if (unplugged)
            TestMicrophone::plugIn();
    });
    std::unique_ptr<SmallDisk> disk;
    if (readOnly) {
        disk = std::make_unique<SmallDisk>(m_data, MS_RDONLY, "size=64k");
        if (!disk->mounted())
            QSKIP("cannot mount a read-only tmpfs here (not root)");
    }
    QProcessEnvironment env;
    if (!source.isEmpty())
        env.insert(QStringLiteral("PULSE_SOURCE"), source);
    QVERIFY(start(env));
    QVERIFY(keys({"ctrl+k"}));
    QTRY_COMPARE(errorBoxes(), 1);
    QTest::qWait(500); // a wait about time: no second message comes
    QCOMPARE(errorBoxes(), 1);
    QVERIFY(takes().isEmpty());
    lessonPlays();
    QCOMPARE(errorBoxes(), 1);
    if (unplugged) {
        // Plugged in again, the next take records the learner.
        plugIn.dismiss();
        QVERIFY(TestMicrophone::plugIn());
        QVERIFY(feed(spoken(rate * 3)));
        QVERIFY(keys({"ctrl+k"}));
        QTRY_VERIFY(takes().size() == 1 && QFileInfo(takes().first()).size() >= 44 + rate * 2);
        QVERIFY(keys({"ctrl+k"}));
        QTRY_VERIFY(takeClosed(takes().value(0), m_program->pid()));
        QCOMPARE(errorBoxes(), 1);
        bool ok = false;
        const Samples take = readWithSox(takes().first(), ok);
        QVERIFY(ok && firstSound(take) >= 0);
        QVERIFY2(spokenRun(take, firstSound(take)) >= rate, "the take does not hold what was fed");
    }
}

void TestTakes::sourceGoneMidTake()
{
    QVERIFY(start());
    lessonPlays(); // takes at the lesson's rate, as the microphone's: no resampling

    QVERIFY(feed(spoken(rate * 8)));
    QVERIFY(keys({"ctrl+k"}));
    QTRY_VERIFY(takes().size() == 1 && QFileInfo(takes().first()).size() >= 44 + rate * 2);
    QVERIFY(TestMicrophone::unplug());
    QTRY_COMPARE(errorBoxes(), 1);
    QTest::qWait(500); // a wait about time: no second message comes
    QCOMPARE(errorBoxes(), 1);
    bool ok = false;
    QVERIFY(!readWithSox(takes().value(0), ok).empty() && ok);

    // Back: the next take works.
    QVERIFY(TestMicrophone::plugIn());
    QVERIFY(feed(spoken(rate * 4, 12345)));
    QVERIFY(keys({"ctrl+k"}));
    QTRY_VERIFY(takes().size() == 2);
    const QStringList both = takes();
    QTRY_VERIFY(QFileInfo(both.value(1)).size() >= 44 + rate * 2 ||
                QFileInfo(both.value(0)).size() >= 44 + rate * 2 * 2);
    QTest::qWait(1500); // a wait about time: a take 1.5 s longer
    QVERIFY(keys({"ctrl+k"}));
    QVERIFY(m_program->settle());
    QCOMPARE(errorBoxes(), 1);
    Samples second;
    for (const QString &path : takes()) {
        const Samples s = readWithSox(path, ok);
        if (find(s, spoken(rate, 12345 + rate)) >= 0)
            second = s;
    }
    QVERIFY2(!second.empty(), "the take after the source came back does not hold what was fed");
}

QTEST_MAIN(TestTakes)
#include "tst_takes.moc"
