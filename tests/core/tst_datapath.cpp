// Data paths: the program folder joined with a stored path, on a real folder tree.
#include "core/datapath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// Each joins() row builds its own small folder tree in a fresh temporary folder, so exact
// spelling, case and blanks are checked against names really on the disk. Only rootFolder() looks
// at the machine's own root.
class TestDataPath : public QObject
{
    Q_OBJECT

private slots:
    void programFolderHasNoTrailingSeparator_data()
    {
        QTest::addColumn<QString>("executableFolder");
        QTest::addColumn<QString>("folder");
        // The root becomes an empty text because a stored path brings its own leading separator:
        // "" and "/tmp" join to "/tmp", while "/" would give "//tmp".
        QTest::newRow("root") << u"/"_s << u""_s;
        QTest::newRow("plain") << u"/opt/nemlor"_s << u"/opt/nemlor"_s;
        QTest::newRow("trailing separator") << u"/opt/nemlor/"_s << u"/opt/nemlor"_s;
        // The double blank and the blank before a slash belong to the names and must come through
        // unchanged.
        QTest::newRow("blanks and Persian")
            << u"/home/u/آموزش  قرآن /x"_s << u"/home/u/آموزش  قرآن /x"_s;
    }

    void programFolderHasNoTrailingSeparator()
    {
        QFETCH(QString, executableFolder);
        QFETCH(QString, folder);
        // The program gives Windows' own separators there.
        QCOMPARE(programFolderOf(executableFolder), QDir::toNativeSeparators(folder));
    }

    // The expected column holds for disks that tell case apart; on Windows joins() compares with
    // the stored path instead.
    void joins_data()
    {
        QTest::addColumn<QString>("programSub"); // under the temporary folder
        QTest::addColumn<QStringList>("onDisk"); // files that exist, relative
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // relative to the program folder
        const QStringList tree{u"NEMLOR/AHKAM/ANVAE  HAMZEH VASL.amr"_s,
                               u"NEMLOR/AHKAM/ANVAE HAMZEH VASL.amr"_s, u"TARIKH-GHERAAT.amr"_s};
        QTest::newRow("beside the program")
            << u"p"_s << tree << u"\\TARIKH-GHERAAT.amr"_s << u"/TARIKH-GHERAAT.amr"_s;
        QTest::newRow("two blanks are kept, the one-blank decoy is not taken")
            << u"p"_s << tree << u"\\NEMLOR\\AHKAM\\ANVAE  HAMZEH VASL.amr"_s
            << u"/NEMLOR/AHKAM/ANVAE  HAMZEH VASL.amr"_s;
        QTest::newRow("one blank asked, one blank found")
            << u"p"_s << tree << u"\\NEMLOR\\AHKAM\\ANVAE HAMZEH VASL.amr"_s
            << u"/NEMLOR/AHKAM/ANVAE HAMZEH VASL.amr"_s;
        const QStringList copiedFromWindows{u"nemlor/sefat/1-asli-jahr v hams.AMR"_s,
                                            u"nemlor/sefat/1-asli-jahr v hams.amr.txt"_s};
        // The stored path has upper-case folders and a lower-case ending, the disk the reverse.
        // The file ending in .amr.txt begins with the same name, so a match on the beginning alone
        // could pick the wrong one.
        QTest::newRow("case differs in every component")
            << u"p"_s << copiedFromWindows << u"\\NEMLOR\\SEFAT\\1-ASLI-JAHR V HAMS.amr"_s
            << u"/nemlor/sefat/1-asli-jahr v hams.AMR"_s;
        // The folders exist but the file does not: the result is still a full path, with its
        // separators turned and the stored spelling kept.
        QTest::newRow("missing: asked for as stored")
            << u"p"_s << tree << u"\\NEMLOR\\AHKAM\\GHATE.amr"_s << u"/NEMLOR/AHKAM/GHATE.amr"_s;
        QTest::newRow("folder with blanks and Persian")
            << u"برنامه  من/a b"_s << tree << u"\\NEMLOR\\AHKAM\\ANVAE  HAMZEH VASL.amr"_s
            << u"/NEMLOR/AHKAM/ANVAE  HAMZEH VASL.amr"_s;
        QTest::newRow("a folder, as the folder buttons ask")
            << u"p"_s << copiedFromWindows << u"\\NEMLOR\\SEFAT"_s << u"/nemlor/sefat"_s;
        // The disk holds x.amr without the blank. Trimming would find that file, so the expected
        // path names one that does not exist.
        QTest::newRow("blank at the end of a name is not trimmed")
            << u"p"_s << QStringList{u"NEMLOR/x.amr"_s} << u"\\NEMLOR\\x.amr "_s
            << u"/NEMLOR/x.amr "_s;
    }

    void joins()
    {
        QFETCH(QString, programSub);
        QFETCH(QStringList, onDisk);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString folder = tmp.path() + u'/' + programSub;
        for (const QString &f : onDisk) {
            // Opening a file for writing does not create its folders, so they are made first; the
            // files stay empty, as only their names matter.
            QVERIFY(QDir().mkpath(QFileInfo(folder + u'/' + f).path()));
            QFile file(folder + u'/' + f);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
#ifdef Q_OS_WIN
        // Windows' disks ignore case: the stored path is joined as it is.
        QCOMPARE(dataPath(folder, stored), folder + stored);
#else
        QCOMPARE(dataPath(folder, stored), folder + expected);
#endif
    }

    // From an executable in the root folder the joined path still names the data folder.
    void rootFolder()
    {
#ifdef Q_OS_WIN
        // The program folder is empty here, so the stored path must come back exactly as it was.
        QCOMPARE(dataPath(programFolderOf(u"/"_s), u"\\NEMLOR\\SEFAT\\x.amr"_s),
                 u"\\NEMLOR\\SEFAT\\x.amr"_s);
#else
        QCOMPARE(dataPath(programFolderOf(u"/"_s), u"\\NEMLOR\\SEFAT\\x.amr"_s),
                 u"/NEMLOR/SEFAT/x.amr"_s);
        // Needs a /tmp and no /TMP on the machine: the lower-case answer shows that names are
        // looked up in the root even when the program folder is an empty text.
        QCOMPARE(dataPath(programFolderOf(u"/"_s), u"\\TMP"_s), u"/tmp"_s);
#endif
    }
};

QTEST_GUILESS_MAIN(TestDataPath)
#include "tst_datapath.moc"
