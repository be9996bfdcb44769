// `cmake --install` into a fresh prefix: the layout, the desktop files passing their
// validators, and the installed launcher starting the program from its program folder.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

const QString appId = QStringLiteral("org.nemlor.Nemlor");

struct Run {
    int exitCode = -1;
    QString output;
};

Run run(const QString &program, const QStringList &args, int timeoutMs = 120000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        return {-1, QStringLiteral("did not finish: ") + p.readAll()};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAll())};
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void layout_data();
    void layout();
    void validators_data();
    void validators();
    void desktopEntryNamesTheProgram();
    void launcherStartsTheInstalledProgram();
    void installedProgramPlaysADemoLesson();

private:
    QTemporaryDir m_prefix;
};

void TestInstall::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    // the program alone: the demo lessons are their own component, made by their own tool
    const Run r = run(QStringLiteral("cmake"),
                      {QStringLiteral("--install"), QStringLiteral(NEMLOR_BINARY_DIR),
                       QStringLiteral("--component"), QStringLiteral("program"),
                       QStringLiteral("--prefix"), m_prefix.path()});
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
}

void TestInstall::layout_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::newRow("program") << "lib/nemlor/nemlor" << true;
    // Found beside the program; without it every lesson would report that no sound can play.
    QTest::newRow("sound outputs") << "lib/nemlor/nemlor-sound.so" << false;
    // Without it the take list could not open the compare window.
    QTest::newRow("compare window") << "lib/nemlor/nemlor-compare.so" << false;
    QTest::newRow("launcher") << "bin/nemlor" << true;
    QTest::newRow("desktop") << "share/applications/" + appId + ".desktop" << false;
    QTest::newRow("metainfo") << "share/metainfo/" + appId + ".metainfo.xml" << false;
    QTest::newRow("svg") << "share/icons/hicolor/scalable/apps/" + appId + ".svg" << false;
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512})
        QTest::addRow("icon %d", size)
            << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(appId)
            << false;
}

void TestInstall::layout()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo info(m_prefix.filePath(path));
    QVERIFY2(info.isFile(), qPrintable(path));
    QCOMPARE(info.isExecutable(), executable);
    if (path.endsWith(QLatin1String(".png"))) {
        const int size =
            path.section(QLatin1Char('/'), 3, 3).section(QLatin1Char('x'), 0, 0).toInt();
        QCOMPARE(QImage(info.filePath()).size(), QSize(size, size));
    }
}

void TestInstall::validators_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("file");
    QTest::newRow("desktop-file-validate")
        << "desktop-file-validate" << QStringList() << "share/applications/" + appId + ".desktop";
    QTest::newRow("appstreamcli") << "appstreamcli"
                                  << QStringList{QStringLiteral("validate"),
                                                 QStringLiteral("--no-net")}
                                  << "share/metainfo/" + appId + ".metainfo.xml";
}

void TestInstall::validators()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, args);
    QFETCH(QString, file);
    if (QStandardPaths::findExecutable(tool).isEmpty())
        QSKIP(qPrintable(tool + QStringLiteral(" is not installed")));
    const Run r = run(tool, args << m_prefix.filePath(file));
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    // desktop-file-validate passes files with hints; this one has none
    QVERIFY2(!r.output.contains(QLatin1String("error")) &&
                 !r.output.contains(QLatin1String("warning")),
             qPrintable(r.output));
}

void TestInstall::desktopEntryNamesTheProgram()
{
    QSettings entry(m_prefix.filePath("share/applications/" + appId + ".desktop"),
                    QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    QCOMPARE(entry.value(QStringLiteral("Name")).toString(), QStringLiteral("آموزش Nemlor"));
    QCOMPARE(entry.value(QStringLiteral("Icon")).toString(), appId);
    QCOMPARE(entry.value(QStringLiteral("Exec")).toString(), QStringLiteral("nemlor"));
}

void TestInstall::launcherStartsTheInstalledProgram()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display");
    QProcess p;
    p.setWorkingDirectory(QDir::rootPath()); // the program folder must not come from here
    p.start(m_prefix.filePath(QStringLiteral("bin/nemlor")), {});
    QVERIFY(p.waitForStarted());
    // It built and showed its window, and lives on.
    const Run window =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--pid"), QString::number(p.processId())},
            15000);
    QVERIFY2(window.exitCode == 0, qPrintable(window.output));
    QCOMPARE(p.state(), QProcess::Running);
    const QString exe =
        QFileInfo(QStringLiteral("/proc/%1/exe").arg(p.processId())).symLinkTarget();
    QCOMPARE(exe,
             QFileInfo(m_prefix.filePath(QStringLiteral("lib/nemlor/nemlor"))).canonicalFilePath());
    p.terminate();
    QVERIFY(p.waitForFinished());
}

// The demo lessons installed beside the program, and one of them heard on the sound server
// after a real click in the installed program's window.
void TestInstall::installedProgramPlaysADemoLesson()
{
    const QString sink = qEnvironmentVariable("NEMLOR_TEST_SINK");
    if (qEnvironmentVariableIsEmpty("DISPLAY") || sink.isEmpty()) {
        if (qgetenv("CI") == "true")
            QFAIL("no display or test sound server: run inside scripts/with-test-env");
        QSKIP("needs scripts/with-test-env");
    }
    const Run demo = run(QStringLiteral("cmake"),
                         {QStringLiteral("--install"), QStringLiteral(NEMLOR_BINARY_DIR),
                          QStringLiteral("--component"), QStringLiteral("demo"),
                          QStringLiteral("--prefix"), m_prefix.path()});
    QVERIFY2(demo.exitCode == 0, qPrintable(demo.output));
    const QString lesson = m_prefix.filePath(QStringLiteral("lib/nemlor/TARIKH-GHERAAT.amr"));
    QVERIFY(QFileInfo(lesson).size() > 100);
    QCOMPARE(QDir(m_prefix.filePath(QStringLiteral("lib/nemlor")))
                 .entryList({QStringLiteral("*.amr")}, QDir::Files)
                 .size(),
             1);

    QProcess program;
    // Only what was installed: not the build's sound module.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("NEMLOR_SOUND_MODULE_DIR"));
    program.setProcessEnvironment(env);
    program.start(m_prefix.filePath(QStringLiteral("bin/nemlor")), {});
    QVERIFY(program.waitForStarted());
    // The launcher execs the program: the window belongs to the same process.
    const Run window =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--pid"), QString::number(program.processId())},
            15000);
    const QString id = window.output.split(u'\n', Qt::SkipEmptyParts).value(0);
    QVERIFY2(window.exitCode == 0 && !id.isEmpty(), qPrintable(window.output));

    QTemporaryDir tmp;
    QProcess parec;
    parec.setStandardOutputFile(tmp.filePath(QStringLiteral("monitor.raw")));
    parec.start(QStringLiteral("parec"),
                {QStringLiteral("-d"), sink + QStringLiteral(".monitor"), QStringLiteral("--raw"),
                 QStringLiteral("--format=s16le"), QStringLiteral("--rate=8000"),
                 QStringLiteral("--channels=1")});
    QVERIFY(parec.waitForStarted());
    QFile raw(tmp.filePath(QStringLiteral("monitor.raw")));
    // Recording once the first samples come: the sink always renders (scripts/with-test-env).
    QTRY_VERIFY_WITH_TIMEOUT(raw.size() > 0, 10000);
    // Option94, " تاريخ قرائت قرآن", stands at (448, 32), 105 x 20, its mark at the right end.
    const Run click =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--window"), id, QStringLiteral("545"),
             QStringLiteral("42"), QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY2(click.exitCode == 0, qPrintable(click.output));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    int loudest = 0;
    auto loudestSoFar = [&] {
        const QByteArray bytes = raw.read(raw.bytesAvailable() & ~qint64(1));
        const auto *samples = reinterpret_cast<const qint16 *>(bytes.constData());
        for (qsizetype i = 0; i < bytes.size() / 2; ++i)
            loudest = qMax(loudest, qAbs(int(samples[i])));
        return loudest;
    };
    // The demo lesson is speech: it is heard within its first second.
    QTRY_VERIFY_WITH_TIMEOUT(loudestSoFar() > 2000, 10000);
    parec.terminate();
    QVERIFY(parec.waitForFinished());
    program.terminate();
    QVERIFY(program.waitForFinished());
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
