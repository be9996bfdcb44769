// Every input the fuzz targets keep, replayed in the normal suite: each seed corpus and each input
// that once crashed a reader, a decoder or the analysis (the crashes folders), so that none comes
// back. The analysis here also takes the ten-minute voices that the fuzz target leaves out.
#include "amrinputcheck.h"
#include "inputchecks.h"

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
    QTest::addColumn<int>("target");
    int crashes = 0;
    // The AMR target's seeds sit at the top of the folder, the others' in folders of their own.
    const char *const targets[] = {"", "practice/", "wav/", "analysis/"};
    for (int target = 0; target < 4; ++target) {
        for (const char *folder : {"corpus", "crashes"}) {
            const QDir dir(QStringLiteral(NEMLOR_SOURCE_DIR "/tests/data/fuzz/") +
                           QLatin1String(targets[target]) + QLatin1String(folder));
            QVERIFY2(dir.exists(), qPrintable(dir.path()));
            for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
                if (name.endsWith(QLatin1String(".md")))
                    continue;
                QTest::addRow("%s%s/%s", targets[target], folder, qPrintable(name))
                    << dir.filePath(name) << target;
                crashes += folder == QLatin1String("crashes");
            }
        }
    }
    qInfo("%d inputs that once crashed", crashes);
}

void TestFuzzInputs::input()
{
    QFETCH(QString, path);
    QFETCH(int, target);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    using Check = QString (*)(const uint8_t *, size_t);
    const Check checks[] = {checkAmrInput, checkPracticeInput, checkWavInput, checkAnalysisInput};
    const QString problem =
        checks[target](reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_GUILESS_MAIN(TestFuzzInputs)
#include "tst_fuzzinputs.moc"
