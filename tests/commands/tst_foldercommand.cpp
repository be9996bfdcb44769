// The four folder buttons, and how a folder reaches the file manager.
#include "app/fontsetup.h"
#include "app/waghf0.h"
#include "commands/foldercommand.h"
#include "core/datapath.h"
#include "testservices.h"
#include "ui/tabstrip.h"
#include "whenopen.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// Two of the tests drive a real Waghf0 window and swap its openFolder service for one that still
// runs the real openFolder function, but over a process starter made up by the test. The third
// leaves the window out and lets openFolder start a real process, with a script standing in for
// xdg-open.
class TestFolderCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setupFontSubstitutions(); }

    void buttonsOpenTheirOwnFolder_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("folder");
        QTest::newRow("Command3, the data folder itself") << u"Command3"_s << 0 << u"/NEMLOR"_s;
        QTest::newRow("Command1") << u"Command1"_s << 1 << u"/NEMLOR/SEFAT"_s;
        QTest::newRow("Command4") << u"Command4"_s << 2 << u"/NEMLOR/AHKAM"_s;
        QTest::newRow("Command2, the same as Command4") << u"Command2"_s << 3 << u"/NEMLOR/AHKAM"_s;
    }

    // Turns to the button's page first, since a button on a hidden page is not visible and the
    // click would not reach it as a user's would.
    void buttonsOpenTheirOwnFolder()
    {
        QFETCH(QString, button);
        QFETCH(int, page);
        QFETCH(QString, folder);
        QList<QStringList> started;
        TestServices services;
        // The real opening, over a starter that records the process instead of starting it.
        services.services.openFolder = [&](const QString &folder) {
            // The program goes in front of its arguments, so that one list holds a whole start and
            // can be compared in one step. Returning true reports a successful start, which keeps
            // the error box away.
            openFolder(folder, [&](const QString &program, const QStringList &args) {
                started << (QStringList{program} + args);
                return true;
            });
        };
        Waghf0 window(services.services);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.tabStrip()->setCurrentPage(page);
        auto *b = window.findChild<QPushButton *>(button);
        QVERIFY(b && b->isVisible());
        // Every click starts the file manager anew.
        QTest::mouseClick(b, Qt::LeftButton);
        QTest::mouseClick(b, Qt::LeftButton);
#ifdef Q_OS_WIN
        const QString program = u"explorer.exe"_s;
#else
        const QString program = u"xdg-open"_s;
#endif
        const QStringList expected{program,
                                   QDir::toNativeSeparators(services.dataFolder() + folder)};
        QCOMPARE(started, QList<QStringList>({expected, expected}));
    }

    // The folder is one argument of the real process start: blanks, quotes and shell
    // metacharacters only name the folder, and nothing else runs.
    void folderReachesTheFileManagerUnchanged_data()
    {
        QTest::addColumn<QString>("programFolder");
        QTest::newRow("blanks") << u"my  lessons /x"_s;
        QTest::newRow("Persian") << u"آموزش قرآن"_s;
        QTest::newRow("shell") << u"a;touch PWNED;$(touch PWNED2)`touch PWNED3` 'q' \"d\" & |"_s;
    }

    // Puts a script named xdg-open first on PATH, has openFolder start it, and reads back from a
    // log exactly which arguments arrived.
    void folderReachesTheFileManagerUnchanged()
    {
#ifdef Q_OS_WIN
        QSKIP("the file manager here is the system's own");
#endif
        QFETCH(QString, programFolder);
        QTemporaryDir tmp;
        const QString bin = tmp.path() + u"/bin"_s;
        QVERIFY(QDir().mkpath(bin));
        const QString log = tmp.path() + u"/args"_s;
        QFile opener(bin + u"/xdg-open"_s);
        QVERIFY(opener.open(QIODevice::WriteOnly));
        // The script writes the argument count and then each argument, each ended by a NUL, a byte
        // no path can hold. One folder gives "1", NUL, folder, NUL, so blanks or quotes in it
        // cannot be mistaken for a border.
        opener.write("#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" > \"$NEMLOR_TEST_LOG\"\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        const QString folder = tmp.path() + u'/' + programFolder;
        QVERIFY(QDir().mkpath(folder));
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", bin.toLocal8Bit() + ':' + oldPath);
        qputenv("NEMLOR_TEST_LOG", log.toLocal8Bit());
        // A stray touch would create its marker in the working directory, so that has to be the
        // folder searched for markers below.
        QDir::setCurrent(tmp.path());
        openFolder(dataPath(folder, u"\\NEMLOR\\AHKAM"_s));
        // PATH is put back before the first check that can fail, because a failing check leaves
        // the function at once.
        qputenv("PATH", oldPath);
        // The shell creates the log empty before printf fills it, so the wait is for content and
        // not for the file.
        QTRY_VERIFY(QFileInfo(log).size() > 0);
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> args = f.readAll().split('\0');
        QCOMPARE(args.value(0), QByteArray("1"));
        QCOMPARE(QString::fromLocal8Bit(args.value(1)), folder + u"/NEMLOR/AHKAM"_s);
        for (const char *marker : {"PWNED", "PWNED2", "PWNED3"})
            QVERIFY(!QFile::exists(tmp.path() + u'/' + QLatin1String(marker)));
    }

    // No file manager to start: the run-time error box, and the program ends.
    void unstartableFileManager()
    {
        TestServices services;
        services.services.openFolder = [](const QString &folder) {
            openFolder(folder, [](const QString &, const QStringList &) { return false; });
        };
        Waghf0 window(services.services);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int boxes = 0;
        // The watcher has to exist before the click: the count is checked as soon as the click
        // returns, so the box must be answered during it.
        const WhenOpen answer([&](QWidget *opened) {
            if (auto *box = qobject_cast<QMessageBox *>(opened)) {
                ++boxes;
                box->accept();
            }
        });
        QTest::mouseClick(window.findChild<QPushButton *>(u"Command3"_s), Qt::LeftButton);
        QCOMPARE(boxes, 1);
        QVERIFY(services.endStatus > 0);
    }
};

QTEST_MAIN(TestFolderCommand)
#include "tst_foldercommand.moc"
