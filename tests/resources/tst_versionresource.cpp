// The Windows resources compiled by windres and read back from the object file.
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestVersionResource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fixedPart_data();
    void fixedPart();
    void exactlyTheFiveStrings();
    void translation();
    void iconGroupOne();

private:
    QString m_decompiled;
};

void TestVersionResource::initTestCase()
{
    const QString windres =
        QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-windres"));
    if (windres.isEmpty())
        QSKIP("x86_64-w64-mingw32-windres is not installed (binutils-mingw-w64-x86-64)");
    // The object file is gone when this function returns; only the text read back from it is kept.
    QTemporaryDir dir;
    const QString object = dir.filePath(QStringLiteral("nemlor.o"));
    // Runs windres in the resources folder, so the script can be named without a path. A failed
    // start, a timeout of 60 s and a non-zero exit code all give false, with the tool's error text
    // logged.
    auto windresRun = [&](const QStringList &args, QByteArray *out) {
        QProcess p;
        p.setWorkingDirectory(QStringLiteral(NEMLOR_SOURCE_DIR "/resources"));
        p.start(windres, args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            qWarning().noquote() << p.readAllStandardError();
            return false;
        }
        *out = p.readAllStandardOutput();
        return true;
    };
    QByteArray ignored, text;
    // the host's cpp: the file needs no Windows headers
    QVERIFY(windresRun({QStringLiteral("--preprocessor=cpp"), QStringLiteral("-i"),
                        QStringLiteral("nemlor.rc"), QStringLiteral("-O"), QStringLiteral("coff"),
                        QStringLiteral("-o"), object},
                       &ignored));
    // With no -o given, the listing comes out on standard output, where windresRun() picks it up.
    QVERIFY(windresRun({QStringLiteral("-i"), object, QStringLiteral("-O"), QStringLiteral("rc")},
                       &text));
    m_decompiled = QString::fromUtf8(text);
}

void TestVersionResource::fixedPart_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("file version") << "FILEVERSION 1, 0, 0, 0";
    QTest::newRow("product version") << "PRODUCTVERSION 1, 0, 0, 0";
    QTest::newRow("VOS__WINDOWS32") << "FILEOS 0x4";
    QTest::newRow("VFT_APP") << "FILETYPE 0x1";
    // The main language 9 and sublanguage 1 combine to (1 << 10) + 9 = 0x409.
    QTest::newRow("US English") << "LANGUAGE 9, 1";
}

void TestVersionResource::fixedPart()
{
    QFETCH(QString, line);
    // The pattern must fill a whole line apart from spaces, so FILETYPE 0x1 does not match a line
    // with FILETYPE 0x10. On failure the end of the listing is shown.
    QVERIFY2(
        m_decompiled.contains(QRegularExpression(
            QStringLiteral("^\\s*") + QRegularExpression::escape(line) + QStringLiteral("\\s*$"),
            QRegularExpression::MultilineOption)),
        qPrintable(m_decompiled.right(1200)));
}

void TestVersionResource::exactlyTheFiveStrings()
{
    // The block's name joins language 0409 and code page 04B0. The lazy match stops at the first
    // END, and the dot has to match line breaks because the values stand on separate lines.
    const QRegularExpression block(QStringLiteral("BLOCK \"040904B0\"\\s*BEGIN(.*?)END"),
                                   QRegularExpression::DotMatchesEverythingOption |
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = block.match(m_decompiled);
    QVERIFY2(m.hasMatch(), qPrintable(m_decompiled.right(1200)));
    QStringList found;
    // Pairs are collected in the order of the listing, so an extra, missing or reordered string
    // fails the comparison.
    const QRegularExpression value(QStringLiteral("VALUE \"([^\"]*)\", \"([^\"]*)\""));
    for (auto it = value.globalMatch(m.captured(1)); it.hasNext();) {
        const auto v = it.next();
        found << v.captured(1) + QLatin1Char('=') + v.captured(2);
    }
    const QStringList expected{"ProductName=nemlor", "FileVersion=1.00", "ProductVersion=1.00",
                               "InternalName=nemlor", "OriginalFilename=nemlor.exe"};
    QCOMPARE(found, expected);
    // A second block could carry other strings that the match above would not see.
    QCOMPARE(m_decompiled.count(QLatin1String("BLOCK \"StringFileInfo\"")), 1);
}

void TestVersionResource::translation()
{
    // Language and code page must be the same pair as in the string block's name, or Windows would
    // look for strings under another key.
    QVERIFY(m_decompiled.contains(QLatin1String("VALUE \"Translation\", 0x409, 1200"))); // 0x04B0
}

void TestVersionResource::iconGroupOne()
{
    // group 1 with one 32 x 32, 8-bit element of 2216 bytes
    QVERIFY(m_decompiled.contains(QRegularExpression(
        QStringLiteral("^1 14 /\\* RT_GROUP_ICON \\*/"), QRegularExpression::MultilineOption)));
    // Octal 040 is 32, for width and height. The colour count is 0 because 256 does not fit in its
    // byte. Then come 1 plane, 8 bits, 0x8a8 = 2216 bytes and the icon's number, 1.
    QVERIFY(m_decompiled.contains(QLatin1String("\"\\040\\040\\000\\000\", 1, 8, 0x8a8L, 1")));
}

QTEST_GUILESS_MAIN(TestVersionResource)
#include "tst_versionresource.moc"
