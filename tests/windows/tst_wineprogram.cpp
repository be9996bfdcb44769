// The Windows program folder under Wine, driven from outside as a learner would: its window,
// a lesson clicked through the real pointer and heard from the sound server's sink, a folder
// button, and a lesson whose file is missing. scripts/test-windows runs it inside
// scripts/with-test-env (a 48 kHz stereo sink, as a PC's) with a Wine prefix of its own.
#include "amrfixtures.h"
#include "app/waghf0.h"
#include "lessonprogram.h"
#include "sinkrecorder.h"
#include "soundmatch.h"
#include "testservices.h"
#include "windowplaces.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <csignal>

using Samples = SoundMatch::Samples;

namespace
{
const QString title = QStringLiteral("آموزش Nemlor");
const QString playerDialog = QStringLiteral("خطاي پخش");

// How alike `want` is to `rec` from `at` on: 1 for the same sound at any level.
double correlation(const Samples &rec, qint64 at, const Samples &want, int step = 1)
{
    double cross = 0, energyRec = 0, energyWant = 0;
    for (qint64 i = 0; i < qint64(want.size()); i += step) {
        const double r = at + i < qint64(rec.size()) ? rec[size_t(at + i)] : 0;
        const double w = want[size_t(i)];
        cross += r * w;
        energyRec += r * r;
        energyWant += w * w;
    }
    return energyRec > 0 && energyWant > 0 ? cross / std::sqrt(energyRec * energyWant) : 0;
}

struct Play {
    qint64 at;
    double correlation;
};

// The `count` places where `want` is heard best in `rec`, in order, no two within half its length:
// a coarse search over every eighth offset, then to the sample around each.
QList<Play> bestPlays(const Samples &rec, const Samples &want, int count)
{
    const qint64 last = qint64(rec.size()) - qint64(want.size());
    std::vector<double> coarse;
    for (qint64 at = 0; at <= last; at += 8)
        coarse.push_back(correlation(rec, at, want, 4));
    QList<Play> plays;
    for (int k = 0; k < count; ++k) {
        const auto best = std::max_element(coarse.begin(), coarse.end());
        if (best == coarse.end() || *best <= 0)
            break;
        const qint64 around = qint64(best - coarse.begin()) * 8;
        Play play{around, -1};
        for (qint64 at = qMax<qint64>(0, around - 16); at <= qMin(last, around + 16); ++at)
            if (const double c = correlation(rec, at, want); c > play.correlation)
                play = {at, c};
        plays << play;
        const qint64 half = qint64(want.size()) / 2 / 8;
        for (qint64 i = qMax<qint64>(0, best - coarse.begin() - half);
             i < qMin<qint64>(qint64(coarse.size()), best - coarse.begin() + half); ++i)
            coarse[size_t(i)] = 0;
    }
    std::sort(plays.begin(), plays.end(), [](Play a, Play b) { return a.at < b.at; });
    return plays;
}

// A lesson's file in the folder: the catalogue names it as Windows does, from the folder.
QString relativeFile(const WindowPlaces::LessonPlace &lesson)
{
    return QString(lesson.audioFile).replace(u'\\', u'/').mid(1);
}

QString windowName(const QString &id)
{
    QByteArray name;
    LessonProgram::run(QStringLiteral("xdotool"), {"getwindowname", id}, &name);
    return QString::fromUtf8(name).trimmed();
}
} // namespace

class TestWineProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void window();
    void lessonHeardThreeTimes();
    void folderButtonAsksExplorer();
    void missingLessonThenNext();
    void closedWindowEndsTheProgram();

private:
    // The program's visible top-level windows titled `name` (compared here: xdotool's own
    // matching takes any Persian title for any other).
    QStringList windowsTitled(const QString &name) const;
    bool click(const QPoint &inWindow) const;
    // Clicks the lesson and checks that its file's decode is heard three times, back to back.
    void verifyHeardThreeTimes(const QString &control);
    // The Windows path of a file in the program folder, as Wine names it.
    QString windowsPath(const QString &relative) const;

    QTemporaryDir m_folder;
    QProcess m_wine;
    QString m_window;
    std::unique_ptr<WindowPlaces> m_places;
    QPoint m_folderButton;                     // Command3, on the first page
    QList<WindowPlaces::LessonPlace> m_topRow; // on every page
    bool m_failed = false;
};

void TestWineProgram::initTestCase()
{
    NEMLOR_REQUIRE_PROGRAM_ENVIRONMENT();
    const QString program = qEnvironmentVariable("NEMLOR_WINE_PROGRAM");
    QVERIFY2(QFile::exists(program + "/nemlor.exe"),
             "NEMLOR_WINE_PROGRAM names no program folder (scripts/test-windows sets it)");
    QVERIFY(qEnvironmentVariableIsSet("WINEPREFIX"));
    // What the sink played, as parec hands it over at the lessons' rate.
    qputenv("NEMLOR_TEST_SINK_RATE", "8000");

    m_places = std::make_unique<WindowPlaces>();
    for (const auto &lesson : m_places->lessons())
        if (lesson.page < 0)
            m_topRow << lesson;
    QVERIFY(m_topRow.size() >= 3);
    {
        const TestServices services;
        Waghf0 form(services.services);
        form.show();
        auto *button = form.findChild<QPushButton *>(QStringLiteral("Command3"));
        QVERIFY(button && button->isVisible());
        m_folderButton = button->mapTo(&form, button->rect().center());
    }

    // A copy of the folder, as unpacked from the zip, whose second top-row lesson is missing.
    QVERIFY(LessonProgram::run(QStringLiteral("cp"), {"-a", program + "/.", m_folder.path()}));
    QVERIFY(QFile::exists(m_folder.filePath(relativeFile(m_topRow[0]))));
    QVERIFY(QFile::remove(m_folder.filePath(relativeFile(m_topRow[1]))));

    m_wine.setWorkingDirectory(m_folder.path());
    m_wine.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NEMLOR_LOG"), m_folder.filePath(QStringLiteral("nemlor.log")));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("nemlor.*=true"));
    m_wine.setProcessEnvironment(env);
    m_wine.start(QStringLiteral("wine"), {m_folder.filePath(QStringLiteral("nemlor.exe"))});
    QVERIFY(m_wine.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(windowsTitled(title).size() == 1, 60000);
    m_window = windowsTitled(title).first();
}

void TestWineProgram::cleanupTestCase()
{
    if (m_wine.state() != QProcess::NotRunning) {
        LessonProgram::run(QStringLiteral("wineserver"), {"-k"});
        m_wine.waitForFinished();
    }
    QFile log(m_folder.filePath(QStringLiteral("nemlor.log")));
    if ((m_failed || QTest::currentTestFailed()) && log.open(QIODevice::ReadOnly))
        qInfo("the program's log:\n%s", log.readAll().constData());
}

// The program's log is shown at the end when any case failed.
void TestWineProgram::cleanup()
{
    m_failed = m_failed || QTest::currentTestFailed();
}

QStringList TestWineProgram::windowsTitled(const QString &name) const
{
    QByteArray out;
    LessonProgram::run(QStringLiteral("xdotool"),
                       {"search", "--onlyvisible", "--class", "nemlor.exe"}, &out);
    QStringList found;
    for (const QString &id : QString::fromLatin1(out).split(u'\n', Qt::SkipEmptyParts)) {
        QByteArray tree;
        if (windowName(id) == name &&
            LessonProgram::run(QStringLiteral("xwininfo"), {"-tree", "-id", id}, &tree) &&
            tree.contains("(the root window)"))
            found << id;
    }
    return found;
}

bool TestWineProgram::click(const QPoint &inWindow) const
{
    return LessonProgram::run(QStringLiteral("xdotool"),
                              {"mousemove", "--window", m_window, QString::number(inWindow.x()),
                               QString::number(inWindow.y()), "click", "1"});
}

QString TestWineProgram::windowsPath(const QString &relative) const
{
    return QStringLiteral("Z:") +
           QDir::toNativeSeparators(m_folder.filePath(relative)).replace(u'/', u'\\');
}

void TestWineProgram::window()
{
    QCOMPARE(windowName(m_window), title);
    QByteArray geometry;
    QVERIFY(
        LessonProgram::run(QStringLiteral("xdotool"), {"getwindowgeometry", m_window}, &geometry));
    QVERIFY2(geometry.contains("Geometry: 609x519"), geometry.constData());

    // A GUI program: started as Explorer starts it, no console window comes beside it.
    QFile exe(m_folder.filePath(QStringLiteral("nemlor.exe")));
    QVERIFY(exe.open(QIODevice::ReadOnly));
    const QByteArray head = exe.read(4096);
    const quint32 pe = qFromLittleEndian<quint32>(head.constData() + 0x3c);
    QVERIFY(head.mid(pe, 4) == QByteArray("PE\0\0", 4));
    const quint16 subsystem = qFromLittleEndian<quint16>(head.constData() + pe + 24 + 68);
    QCOMPARE(subsystem, quint16(2)); // IMAGE_SUBSYSTEM_WINDOWS_GUI
}

void TestWineProgram::verifyHeardThreeTimes(const QString &control)
{
    const WindowPlaces::LessonPlace &lesson = m_places->lesson(control);
    const Samples once =
        SoundMatch::expected(AmrFixtures::readFile(m_folder.filePath(relativeFile(lesson))), 1);
    QVERIFY(!once.empty());
    const qint64 lessonMs = qint64(once.size()) / 8;

    SinkRecorder recorder;
    QVERIFY(recorder.start(m_folder.filePath(QStringLiteral("monitor.raw"))));
    QVERIFY(click(lesson.click));
    // The three plays, and a second of silence after them.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound() >= 3 * lessonMs + 1000, 3 * lessonMs + 30000);
    const Samples rec = recorder.stop();

    // What was heard and what was wanted, kept where a check below fails.
    const auto keep = qScopeGuard([&] {
        const QString evidence = SoundMatch::evidenceFolder();
        if (QTest::currentTestFailed() && QDir().mkpath(evidence)) {
            SoundMatch::writeWav(evidence + QStringLiteral("/heard.wav"), rec, 8000);
            SoundMatch::writeWav(evidence + QStringLiteral("/lesson.wav"), once, 8000);
            qInfo("what was heard is in %s", qPrintable(evidence));
        }
    });
    const QList<Play> plays = bestPlays(rec, once, 4);
    QVERIFY(plays.size() >= 3);
    // Three plays of the lesson and no fourth: the three best alike, the fourth far less so.
    QList<Play> three = plays;
    std::sort(three.begin(), three.end(),
              [](Play a, Play b) { return a.correlation > b.correlation; });
    const Play fourth = three.value(3, Play{-1, 0});
    three.resize(3);
    std::sort(three.begin(), three.end(), [](Play a, Play b) { return a.at < b.at; });
    qInfo("the three plays at %lld, %lld and %lld ms, alike their decode %.3f, %.3f and %.3f; "
          "a fourth at best %.3f",
          three[0].at / 8, three[1].at / 8, three[2].at / 8, three[0].correlation,
          three[1].correlation, three[2].correlation, fourth.correlation);
    // Resampled twice on the way (to the device's rate and back to the lesson's): 0.998 and more
    // when all is heard, 0.87 seen once with 50 ms lost to Wine on a machine at load 50; another
    // lesson, silence or a play cut short in half stay far below.
    for (const Play &p : three)
        QVERIFY2(p.correlation >= 0.8,
                 qPrintable(QStringLiteral("a play at %1 ms is only %2 alike its decode")
                                .arg(p.at / 8)
                                .arg(p.correlation)));
    QVERIFY2(fourth.correlation < 0.5,
             qPrintable(QStringLiteral("a fourth play at %1 ms").arg(fourth.at / 8)));
    // Back to back, as the player plays them with no pause: each within 20 ms of the last's end.
    for (int k = 1; k < 3; ++k)
        QVERIFY2(qAbs(three[k].at - three[k - 1].at - qint64(once.size())) <= 160,
                 qPrintable(QStringLiteral("play %1 starts %2 ms after play %3 began, the lesson "
                                           "lasting %4 ms")
                                .arg(k + 1)
                                .arg((three[k].at - three[k - 1].at) / 8)
                                .arg(k)
                                .arg(lessonMs)));
    // Nothing before the first nor after the last.
    QVERIFY(SoundMatch::firstSound(rec) >= three[0].at - 80);
    QCOMPARE(SoundMatch::firstSound(rec, three[2].at + qint64(once.size()) + 160), -1);
}

void TestWineProgram::lessonHeardThreeTimes()
{
    verifyHeardThreeTimes(m_topRow[0].control);
}

void TestWineProgram::folderButtonAsksExplorer()
{
    // Wine shows each process's Windows command line as its own: explorer.exe, and the folder.
    const QString folder = windowsPath(QStringLiteral("NEMLOR"));
    const auto explorerFor = [&]() -> qint64 {
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QStringList args =
                QString::fromUtf8(f.readAll()).split(u'\0', Qt::SkipEmptyParts);
            if (args.size() >= 2 &&
                args[0].endsWith(QLatin1String("explorer.exe"), Qt::CaseInsensitive) &&
                args[1].compare(folder, Qt::CaseInsensitive) == 0)
                return pid.toLongLong();
        }
        return -1;
    };
    QCOMPARE(explorerFor(), -1);
    QVERIFY(click(m_folderButton));
    QTRY_VERIFY_WITH_TIMEOUT(explorerFor() > 0, 30000);
    QVERIFY(windowsTitled(QStringLiteral("nemlor")).isEmpty()); // no run-time error box
    // Its maximized window would take the clicks meant for the program's.
    const qint64 explorer = explorerFor();
    QVERIFY(::kill(pid_t(explorer), SIGKILL) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(explorer)), 10000);
}

void TestWineProgram::missingLessonThenNext()
{
    QVERIFY(click(m_places->lesson(m_topRow[1].control).click));
    QTRY_VERIFY_WITH_TIMEOUT(windowsTitled(playerDialog).size() == 1, 30000);
    QTest::qWait(1000); // a wait about time: no second dialog comes
    const QStringList dialogs = windowsTitled(playerDialog);
    QCOMPARE(dialogs.size(), 1);
    // Its button takes the key once the dialog has the keyboard (no window manager gives it).
    QVERIFY(LessonProgram::run(QStringLiteral("xdotool"), {"windowfocus", dialogs.first()}));
    const auto focused = [] {
        QByteArray out;
        LessonProgram::run(QStringLiteral("xdotool"), {"getwindowfocus"}, &out);
        return QString::fromLatin1(out).trimmed();
    };
    QTRY_COMPARE_WITH_TIMEOUT(focused(), dialogs.first(), 10000);
    QVERIFY(LessonProgram::run(QStringLiteral("xdotool"), {"key", "Return"}));
    QTRY_VERIFY_WITH_TIMEOUT(windowsTitled(playerDialog).isEmpty(), 10000);
    verifyHeardThreeTimes(m_topRow[2].control);
}

// Alt+F4, as Windows' own window menu takes it: the program saves and ends, and its process is
// gone (none left behind with no window).
void TestWineProgram::closedWindowEndsTheProgram()
{
    QVERIFY(LessonProgram::run(QStringLiteral("xdotool"), {"windowfocus", m_window}));
    QVERIFY(LessonProgram::run(QStringLiteral("xdotool"), {"key", "alt+F4"}));
    QTRY_VERIFY_WITH_TIMEOUT(windowsTitled(title).isEmpty(), 20000);
    QVERIFY2(m_wine.waitForFinished(30000), "nemlor.exe still runs with its window closed");
    QCOMPARE(m_wine.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_wine.exitCode(), 0);
}

QTEST_MAIN(TestWineProgram)
#include "tst_wineprogram.moc"
