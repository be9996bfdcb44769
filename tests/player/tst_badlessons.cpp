// Bad lesson files through the real program: a copy of it in a program folder of its own, real
// clicks on its window, and what the sound server played, recorded. Whatever the file, the sound
// in it plays and otherwise the player shows exactly one dialog of its own; the label shows the
// title, the program goes on, and the next lesson plays. Runs inside scripts/with-test-env.
#include "amrfixtures.h"
#include "guipinger.h"
#include "lessonprogram.h"
#include "sinkrecorder.h"
#include "soundmatch.h"
#include "windowplaces.h"

#include <QRandomGenerator>
#include <QTest>
#include <unistd.h>

using namespace AmrFormat;
using Samples = SoundMatch::Samples;

namespace
{
// What happens to the bad lesson's file once it plays.
enum class During { Nothing, Delete, Replace, Overwrite };

const QString badLesson = QStringLiteral("Option94");   // \TARIKH-GHERAAT.amr, on every page
const QString goodLesson = QStringLiteral("Option136"); // \NEMLOR\01-ghavaed.amr
const QString badPath = QStringLiteral("TARIKH-GHERAAT.amr");
const QString goodPath = QStringLiteral("NEMLOR/01-ghavaed.amr");
const QString playerDialog = QStringLiteral("خطاي پخش");
const QString runtimeErrorBox = QStringLiteral("nemlor");

QByteArray randomBytes(quint32 seed, qsizetype n)
{
    QRandomGenerator gen(seed);
    QByteArray b(n, Qt::Uninitialized);
    gen.fillRange(reinterpret_cast<quint32 *>(b.data()), n / 4);
    for (qsizetype i = n / 4 * 4; i < n; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

QByteArray soxFile(const QString &dir, const QString &name)
{
    const QString path = dir + u'/' + name;
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {"-n", "-r", "8000", "-c", "1", path, "synth", "0.5", "sine", "440"});
    if (!sox.waitForFinished() || sox.exitCode() != 0)
        return {};
    return AmrFixtures::readFile(path);
}
} // namespace

Q_DECLARE_METATYPE(During)

class TestBadLessons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void badFile_data();
    void badFile();

private:
    QImage labelPicture(const LessonProgram &program) const;
    bool prepareOtherUser(LessonProgram &program);

    std::unique_ptr<WindowPlaces> m_places;
    QTemporaryDir m_scratch;
    QByteArray m_lesson;     // the bad lesson's good form: 1 s
    QByteArray m_nextLesson; // the good lesson: 0.5 s
    QImage m_labelBad, m_labelGood;
    int m_pulseModule = -1;
};

void TestBadLessons::initTestCase()
{
    NEMLOR_REQUIRE_PROGRAM_ENVIRONMENT();
    QCOMPARE(SinkRecorder().rate(), 8000);
    m_places = std::make_unique<WindowPlaces>();
    m_lesson = AmrFixtures::encode(Band::Narrow, 7, false, 50);
    m_nextLesson = AmrFixtures::encode(Band::Narrow, 4, false, 25);

    // What the label looks like with each title, from a program whose files are good.
    LessonProgram program;
    QVERIFY(program.writeFile(badPath, m_lesson));
    QVERIFY(program.writeFile(goodPath, m_nextLesson));
    QVERIFY(program.start());
    QVERIFY(program.click(m_places->lesson(badLesson).click));
    QVERIFY(program.settle());
    m_labelBad = labelPicture(program);
    QVERIFY(program.click(m_places->lesson(goodLesson).click));
    QVERIFY(program.settle());
    m_labelGood = labelPicture(program);
    QVERIFY(!m_labelBad.isNull());
    QVERIFY2(m_labelBad != m_labelGood, "the two titles look the same");
}

QImage TestBadLessons::labelPicture(const LessonProgram &program) const
{
    // The label's whole row: its width follows the caption.
    const QRect label = m_places->nowPlaying();
    return program.grab(QRect(0, label.y(), 600, label.height()));
}

// CTest runs these rows in four parts (tests/player/CMakeLists.txt): a new row goes in one.
void TestBadLessons::badFile_data()
{
    QTest::addColumn<QByteArray>("bytes"); // the file; null: none
    QTest::addColumn<bool>("directory");   // a folder with the file's name instead
    QTest::addColumn<bool>("unreadable");  // readable by the owner only, played as another user
    QTest::addColumn<During>("during");
    QTest::addColumn<QByteArray>("heard"); // what plays three times; empty: nothing
    QTest::addColumn<bool>("dialog");

    const QByteArray nb = m_lesson;
    const QByteArray none;
    const QByteArray magic(narrowMagic);
    QByteArray junk = randomBytes(7, 3000);
    junk[0] = char(0xff); // no frame header
    QByteArray afterMagic = randomBytes(11, 3000);
    afterMagic[0] = char(0x81);
    // 200 MB of frames: 58 hours of sound.
    QByteArray big = magic;
    big.reserve(200 << 20);
    while (big.size() < (200 << 20))
        big.append(nb.mid(6));
    const QByteArray wav = soxFile(m_scratch.path(), QStringLiteral("tone.wav"));
    const QByteArray mp3 = soxFile(m_scratch.path(), QStringLiteral("tone.mp3"));
    QVERIFY(wav.startsWith("RIFF"));
    QVERIFY(!mp3.isEmpty());
    const QByteArray multichannel =
        QByteArray(narrowMultiMagic) + QByteArray("\0\0\0\1", 4) + nb.mid(6);

    auto row = [](const char *name, const QByteArray &bytes, const QByteArray &heard, bool dialog) {
        QTest::newRow(name) << bytes << false << false << During::Nothing << heard << dialog;
    };
    row("missing", QByteArray(), none, true);
    row("empty", QByteArray(""), none, true);
    row("header alone", magic, none, true);
    row("random bytes", randomBytes(3, 5000), none, true);
    row("magic and random bytes", magic + afterMagic, none, true);
    row("truncated mid-frame", nb.left(nb.size() - 9), nb.left(nb.size() - 32), false);
    row("valid audio and junk", nb + junk, nb, false);
    row("WAV named .amr", wav, none, true);
    row("MP3 named .amr", mp3, none, true);
    row("multichannel header", multichannel, none, true);
    // Only the first play is checked: three of them last days.
    row("200 MB", big, nb, false);
    QTest::newRow("directory") << QByteArray() << true << false << During::Nothing << none << true;
    QTest::newRow("unreadable") << nb << false << true << During::Nothing << none << true;
    QTest::newRow("deleted while it plays")
        << nb << false << false << During::Delete << nb << false;
    QTest::newRow("replaced while it plays")
        << nb << false << false << During::Replace << nb << false;
    QTest::newRow("overwritten while it plays")
        << nb << false << false << During::Overwrite << nb << false;
}

bool TestBadLessons::prepareOtherUser(LessonProgram &program)
{
    if (geteuid() != 0)
        return true; // the owner itself cannot read a file of mode 0
    // nobody reaches the display's socket, but not the sound server's: give it one of its own.
    const QString home = program.folder() + QStringLiteral("/home");
    QDir().mkpath(home);
    if (chown(qPrintable(home), 65534, 65534) != 0 ||
        !QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    // pipewire-pulse has no such module: scripts/with-test-env opens the way to its socket.
    QString socket = qEnvironmentVariable("PULSE_SERVER").mid(5);
    if (qgetenv("NEMLOR_TEST_SOUND") != "pipewire") {
        socket = program.folder() + QStringLiteral("/pulse-native");
        QByteArray out;
        if (!LessonProgram::run(QStringLiteral("pactl"),
                                {"load-module", "module-native-protocol-unix", "auth-anonymous=1",
                                 "auth-cookie-enabled=0", "socket=" + socket},
                                &out))
            return false;
        m_pulseModule = out.trimmed().toInt();
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "PULSE_COOKIE"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("PULSE_SERVER"), "unix:" + socket);
    program.setEnvironment(env);
    program.setWrapper({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return true;
}

void TestBadLessons::badFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, directory);
    QFETCH(bool, unreadable);
    QFETCH(During, during);
    QFETCH(QByteArray, heard);
    QFETCH(bool, dialog);

    LessonProgram program;
    QVERIFY(program.isValid());
    QVERIFY(program.writeFile(goodPath, m_nextLesson));
    const QString path = program.filePath(badPath);
    if (!bytes.isNull())
        QVERIFY(program.writeFile(badPath, bytes));
    if (directory)
        QVERIFY(QDir().mkpath(path));
    if (unreadable) {
        QVERIFY(
            QFile::setPermissions(path, geteuid() == 0 ? QFile::ReadOwner : QFile::Permissions()));
        QVERIFY(prepareOtherUser(program));
    }
    const auto unload = qScopeGuard([this] {
        if (m_pulseModule >= 0)
            LessonProgram::run(QStringLiteral("pactl"),
                               {"unload-module", QString::number(m_pulseModule)});
        m_pulseModule = -1;
    });

    SinkRecorder recorder;
    QVERIFY(recorder.start(program.filePath(QStringLiteral("monitor.raw"))));
    QVERIFY(program.start());
    GuiPinger pinger(program.window().toUInt());
    QVERIFY(pinger.isValid());
    pinger.start();

    QVERIFY(program.click(m_places->lesson(badLesson).click));
    const int lessonMs = int(SoundMatch::expected(m_lesson, 1).size() / 8);
    switch (during) {
    case During::Nothing:
        break;
    case During::Delete:
        QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound() >= lessonMs / 2, 30000);
        QVERIFY(QFile::remove(path));
        break;
    case During::Replace: {
        // As a copy does: a new file renamed over the old one.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound() >= lessonMs / 2, 30000);
        QVERIFY(program.writeFile(QStringLiteral("new.amr"), m_nextLesson));
        QVERIFY(::rename(qPrintable(program.filePath(QStringLiteral("new.amr"))),
                         qPrintable(path)) == 0);
        break;
    }
    case During::Overwrite: {
        QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound() >= lessonMs / 2, 30000);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(randomBytes(5, 100));
        break;
    }
    }

    // Exactly one dialog of the player's own, and never the run-time error box.
    QStringList dialogs;
    if (dialog)
        QTRY_VERIFY_WITH_TIMEOUT(!(dialogs = program.windowsTitled(playerDialog)).isEmpty(), 10000);
    if (dialog || heard.isEmpty())
        QTest::qWait(1000); // a wait about time: no second dialog comes, nor the error box
    else                    // what it plays, to its end
        QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound() >= 3 * lessonMs + 500, 30000);
    QCOMPARE(program.windowsTitled(playerDialog).size(), dialog ? 1 : 0);
    QVERIFY(program.windowsTitled(runtimeErrorBox).isEmpty());
    QVERIFY(program.isRunning());
    if (dialog) {
        QVERIFY(program.key(QStringLiteral("Return")));
        QTRY_VERIFY(program.windowsTitled(playerDialog).isEmpty());
        QVERIFY(program.settle()); // what it covered, painted again
    }
    QCOMPARE(labelPicture(program), m_labelBad);

    // The next lesson plays normally, cutting whatever still plays.
    QVERIFY(program.click(m_places->lesson(goodLesson).click));
    const qint64 clickedAt = recorder.size();
    const Samples next = SoundMatch::expected(m_nextLesson, 3);
    // Its three plays, and a second of silence after them.
    const qint64 nextMs = qint64(next.size()) / 8;
    QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound(clickedAt) >= nextMs + 1000, nextMs + 30000);
    const GuiPinger::Stats ping = pinger.stop();
    QVERIFY(program.isRunning());
    QVERIFY(program.windowsTitled(playerDialog).isEmpty());
    const Samples rec = recorder.stop();
    QCOMPARE(labelPicture(program), m_labelGood);
    qInfo("GUI thread answered %d pings, slowest %.1f ms, median %.1f ms, %d lost", ping.count,
          ping.maxMs, ping.medianMs, ping.lost);
    QCOMPARE(ping.lost, 0);
    QVERIFY2(ping.maxMs < GuiPinger::bound(2000),
             qPrintable(QStringLiteral("the window froze for %1 ms").arg(ping.maxMs)));

    const qint64 first = SoundMatch::firstSound(rec);
    QVERIFY2(first >= 0, "nothing was heard");
    qint64 nextFrom = first - 800;
    if (!heard.isEmpty()) {
        // Each play as its own decode: a deleted or replaced file still plays what it held.
        const Samples want = SoundMatch::expected(heard, during == During::Overwrite ? 1 : 3);
        const qint64 at = SoundMatch::locate(rec, want, first - 800, first + 800);
        NEMLOR_VERIFY_FOUND(at, rec, want, first - 800, first + 800);
        QVERIFY(SoundMatch::silent(rec, 0, at - 1));
        const qint64 miss = SoundMatch::firstMismatch(rec, at, want);
        if (during == During::Overwrite || bytes.size() > (100 << 20)) {
            // Cut short by the overwrite, or by the next click: at least what came before.
            QVERIFY2(miss < 0 || miss > lessonMs * 8 / 4,
                     qPrintable(QStringLiteral("only %1 ms heard").arg(miss / 8)));
            nextFrom = miss < 0 ? at + qint64(want.size()) : at + miss;
        } else {
            NEMLOR_VERIFY_HEARD(rec, at, want);
            nextFrom = at + qint64(want.size());
        }
    }
    const qint64 atNext = SoundMatch::locate(rec, next, nextFrom, qint64(rec.size()));
    NEMLOR_VERIFY_FOUND(atNext, rec, next, nextFrom, qint64(rec.size()));
    if (heard.isEmpty())
        QVERIFY2(SoundMatch::silent(rec, 0, atNext - 1), "sound from a file that has none");
    NEMLOR_VERIFY_HEARD(rec, atNext, next);
    QVERIFY(SoundMatch::silent(rec, atNext + qint64(next.size()), qint64(rec.size())));
}

QTEST_MAIN(TestBadLessons)
#include "tst_badlessons.moc"
