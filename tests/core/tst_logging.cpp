// NEMLOR_LOG: every message to a file or to stderr, whole lines even from several threads. Each
// case runs this program again as a child, as the handler is the process's own.
#include "core/logging.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <thread>
#include <vector>

namespace
{
constexpr int threads = 4;
constexpr int linesEach = 200;

// The child: the handler, then messages from several threads at once.
int child()
{
    installLogHandler();
    std::vector<std::thread> all;
    for (int t = 0; t < threads; ++t)
        all.emplace_back([t] {
            for (int i = 0; i < linesEach; ++i)
                qCInfo(lcStore, "thread %d line %d", t, i);
        });
    for (auto &t : all)
        t.join();
    return 0;
}
} // namespace

class TestLogging : public QObject
{
    Q_OBJECT

private slots:
    void target_data();
    void target();
};

void TestLogging::target_data()
{
    QTest::addColumn<QString>("target");    // in the scratch folder; "-" for stderr
    QTest::addColumn<QByteArray>("before"); // the file's content before; null: no file
    QTest::addColumn<bool>("toFile");
    QTest::newRow("a new file") << "nemlor.log" << QByteArray() << true;
    QTest::newRow("a file already there, appended to")
        << "nemlor.log" << QByteArray("an earlier run\n") << true;
    QTest::newRow("stderr") << "-" << QByteArray() << false;
    // A folder in the file's place: one line says so, and the log goes to stderr.
    QTest::newRow("not writable") << "folder" << QByteArray() << false;
}

void TestLogging::target()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, before);
    QFETCH(bool, toFile);
    QTemporaryDir scratch;
    const QString path = target == QLatin1String("-") ? target : scratch.filePath(target);
    if (target == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    if (!before.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NEMLOR_LOG"), path);
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("nemlor.store.info=true"));
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray err = p.readAllStandardError();

    QByteArray log = err;
    if (toFile) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        log = f.readAll();
        QVERIFY2(log.startsWith(before), "what was in the file is kept");
        log = log.mid(before.size());
        QCOMPARE(err, QByteArray());
    }
    if (target == QLatin1String("folder")) {
        QVERIFY2(err.startsWith("nemlor: NEMLOR_LOG: "), err.left(200).constData());
        log = err.mid(err.indexOf('\n') + 1);
    }
    // Every line whole and once: none lost, none torn by another thread's.
    QList<QByteArray> lines = log.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    QCOMPARE(lines.size(), threads * linesEach);
    QSet<QByteArray> seen;
    for (const QByteArray &line : lines) {
        QVERIFY2(line.startsWith("nemlor.store: thread "), line.constData());
        seen.insert(line);
    }
    QCOMPARE(seen.size(), threads * linesEach);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--child")
        return child();
    TestLogging test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logging.moc"
