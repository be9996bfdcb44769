// Every input the fuzz target keeps, replayed in the normal suite: the seed corpus and each input
// that once crashed the reader or a decoder (tests/data/fuzz/crashes), so that none comes back.
#include "amrinputcheck.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TestFuzzInputs : public QObject
{
    Q_OBJECT

private slots:
    void input_data();
    void input();
};

void TestFuzzInputs::input_data()
{
    QTest::addColumn<QString>("path");
    int crashes = 0;
    for (const char *folder : {"corpus", "crashes"}) {
        const QDir dir(QStringLiteral(NEMLOR_SOURCE_DIR "/tests/data/fuzz/") +
                       QLatin1String(folder));
        QVERIFY(dir.exists());
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
            if (name.endsWith(QLatin1String(".md")))
                continue;
            QTest::addRow("%s/%s", folder, qPrintable(name)) << dir.filePath(name);
            crashes += folder == QLatin1String("crashes");
        }
    }
    qInfo("%d inputs that once crashed", crashes);
}

void TestFuzzInputs::input()
{
    QFETCH(QString, path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QString problem =
        checkAmrInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_GUILESS_MAIN(TestFuzzInputs)
#include "tst_fuzzinputs.moc"
