/*
 * Checks that phrases found in a recording are written to a file in the store's folder and looked
 * up again by the recording's content, not its path. Two lessons are made once, before the tests,
 * and only read or copied afterwards. The tests plant or edit the store's file, then tell from the
 * phrase count or a changed frame number where an answer came from. A new store object on the same
 * folder stands in for a later run.
 */
#include "phraselessons.h"
#include "phrases/phrasestore.h"

#include "amrfixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The phrases kept beside the practice store, by the recording's content.
class TestPhraseStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keptByContent();
    void unusableFileIsFoundAgain_data();
    void unusableFileIsFoundAgain();
    void recordingThatCannotBeRead();

private:
    // Every store gets a subfolder of its own in here, so no test reads phrases kept by another.
    QTemporaryDir m_dir;
    QString m_two, m_three; // lessons of two and three phrases
};

void TestPhraseStore::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QStringList t = PhraseLessons::texts();
    // Needs at least five texts. The lessons take different ones, and their counts, 2 and 3, show
    // later which sound was used.
    m_two = PhraseLessons::make(m_dir.path(), "two.amr", {t[0], t[1]}, {500}).path;
    m_three = PhraseLessons::make(m_dir.path(), "three.amr", {t[2], t[3], t[4]}, {500, 500}).path;
}

void TestPhraseStore::keptByContent()
{
    const QString folder = m_dir.filePath("keptByContent");
    const QString lesson = QDir(folder).filePath("lesson.amr");
    QVERIFY(AmrFixtures::writeFile(lesson, AmrFixtures::readFile(m_two)));
    QString error;
    PhraseStore store(folder);
    const QList<Phrase> two = store.phrases(lesson, error);
    QCOMPARE(two.size(), 2);
    QVERIFY(QFile::exists(store.filePath()));

    // Another run reads them: what the file says is what it gets, not found again.
    QFile file(store.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray json = file.readAll();
    file.close();
    const QByteArray first =
        QByteArray::number(two[0].startFrame) + ',' + QByteArray::number(two[0].endFrame);
    // Guards the edit below: if the pair were written differently, say with a space after the
    // comma, replace would change nothing.
    QVERIFY(json.contains(first));
    // The end moves back five frames, so 0,100 would become 0,95: a value that finding the phrases
    // afresh would not give.
    json.replace(first, QByteArray::number(two[0].startFrame) + ',' +
                            QByteArray::number(two[0].endFrame - 5));
    QVERIFY(AmrFixtures::writeFile(store.filePath(), json));
    PhraseStore again(folder);
    QCOMPARE(again.phrases(lesson, error).front().endFrame, two[0].endFrame - 5);
    // The same sound under another name is known; another sound under the same name is not.
    const QString copy = QDir(folder).filePath("copy.amr");
    QVERIFY(QFile::copy(lesson, copy));
    QCOMPARE(again.phrases(copy, error).front().endFrame, two[0].endFrame - 5);
    QVERIFY(AmrFixtures::writeFile(lesson, AmrFixtures::readFile(m_three)));
    QCOMPARE(again.phrases(lesson, error).size(), 3);
    // Both are kept.
    PhraseStore third(folder);
    QCOMPARE(third.phrases(copy, error).size(), 2);
    QCOMPARE(third.phrases(lesson, error).size(), 3);
}

void TestPhraseStore::unusableFileIsFoundAgain_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("not JSON") << QByteArray("{{{");
    QTest::newRow("another finder") << QByteArray(R"({"version":1,"finder":99,"recordings":{}})");
    // Four phrases kept, one of them wrong: neither four nor three may come back.
    QTest::newRow("phrases out of order") << QByteArray(
        R"({"version":1,"finder":1,"recordings":{"KEY":[[50,90],[10,40],[95,99],[100,120]]}})");
    QTest::newRow("a phrase of no length") << QByteArray(
        R"({"version":1,"finder":1,"recordings":{"KEY":[[10,10],[20,30],[40,50],[60,70]]}})");
    QTest::newRow("not numbers") << QByteArray(
        R"({"version":1,"finder":1,"recordings":{"KEY":[["a","b"],[1,2],[3,4],[5,6]]}})");
}

void TestPhraseStore::unusableFileIsFoundAgain()
{
    QFETCH(QByteArray, json);
    // The row's name becomes a folder name, so it must be unique and hold no slash.
    const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    json.replace("KEY", PhraseStore::contentKey(m_two));
    // Built before its file exists, as filePath() says where to plant it; the rows therefore rely
    // on the file being read no earlier than phrases().
    PhraseStore store(folder);
    QVERIFY(AmrFixtures::writeFile(store.filePath(), json));
    QString error;
    QCOMPARE(store.phrases(m_two, error).size(), 2);
    // An unusable file is not reported: the caller just gets the phrases found afresh.
    QVERIFY(error.isEmpty());
}

void TestPhraseStore::recordingThatCannotBeRead()
{
    PhraseStore store(m_dir.filePath("bad"));
    QString error;
    QVERIFY(store.phrases(m_dir.filePath("missing.amr"), error).isEmpty());
    QVERIFY(!error.isEmpty());
    const QString damaged = m_dir.filePath("damaged.amr");
    QVERIFY(AmrFixtures::writeFile(damaged, QByteArray("#!AMR\n") + QByteArray(300, '\x7c')));
    QVERIFY(store.phrases(damaged, error).isEmpty());
    QVERIFY(!error.isEmpty());
    // A failure must leave nothing on disk, or a later run could take it for a recording without
    // phrases.
    QVERIFY(!QFile::exists(store.filePath()));
}

QTEST_GUILESS_MAIN(TestPhraseStore)
#include "tst_phrasestore.moc"
