#include "phraselessons.h"
#include "phrases/phrasefinder.h"
#include "speechfixtures.h"

#include "amrfixtures.h"

#include <QTemporaryDir>
#include <QTest>
#include <cmath>

// Speech made here, so that where each phrase begins and ends is known: pieces spoken by
// espeak-ng, cut to their sound above the noise, joined by silences of known lengths, with room
// noise 25 dB below the speech, encoded as the lessons are and decoded as the player decodes.
class TestPhraseFinder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void foundAtThePauses_data();
    void foundAtThePauses();
    void edges_data();
    void edges();
    void tenMinuteLesson();
    void longPhraseSplitsAtItsLongestPause();
    void damagedFile();

private:
    using Made = PhraseLessons::Lesson;
    Voice piece(const QString &text, const QString &voice, int wpm);
    // Pieces with `pauses[i]` ms after piece i; a pause shorter than the finder's splits nothing.
    Made lesson(const QString &name, const QStringList &texts, const QList<int> &pauses,
                const QString &voice, int wpm = 150, double noiseDb = 25);
    void check(const Made &made);

    QTemporaryDir m_dir;
};

static const QStringList texts = PhraseLessons::texts();

void TestPhraseFinder::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

TestPhraseFinder::Made TestPhraseFinder::lesson(const QString &name, const QStringList &pieces,
                                                const QList<int> &pauses, const QString &voice,
                                                int wpm, double noiseDb)
{
    return PhraseLessons::make(m_dir.path(), name, pieces, pauses, voice, wpm, noiseDb);
}

Voice TestPhraseFinder::piece(const QString &text, const QString &voice, int wpm)
{
    return PhraseLessons::piece(m_dir.path(), text, voice, wpm);
}

void TestPhraseFinder::foundAtThePauses_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<int>("wpm");
    QTest::addColumn<QList<int>>("pauses");
    QTest::addColumn<QList<int>>("pieces");

    // Every pause that splits, and a breath that does not, in several voices and paces.
    QTest::newRow("fa, 250 400 800")
        << "fa" << 150 << QList<int>{250, 400, 800} << QList<int>{0, 1, 2, 3};
    QTest::newRow("fa+f3, 800 250 400")
        << "fa+f3" << 150 << QList<int>{800, 250, 400} << QList<int>{4, 3, 1, 0};
    QTest::newRow("fa+m3, slow, 400 250")
        << "fa+m3" << 110 << QList<int>{400, 250} << QList<int>{2, 0, 4};
    QTest::newRow("fa, breath 150 inside")
        << "fa" << 150 << QList<int>{150, 400, 150} << QList<int>{0, 1, 2, 3};
    QTest::newRow("fa+f3, fast, breaths")
        << "fa+f3" << 190 << QList<int>{150, 250, 150, 800} << QList<int>{1, 2, 3, 4, 0};
}

void TestPhraseFinder::foundAtThePauses()
{
    QFETCH(QString, voice);
    QFETCH(int, wpm);
    QFETCH(QList<int>, pauses);
    QFETCH(QList<int>, pieces);
    QStringList chosen;
    for (int i : pieces)
        chosen << texts[i];
    const Made made = lesson(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') +
                                 QLatin1String(".amr"),
                             chosen, pauses, voice, wpm);
    check(made);
}

// Every phrase found where it was made, within 20 ms at both ends.
void TestPhraseFinder::check(const Made &made)
{
    QString error;
    const QList<Phrase> found = PhraseFinder::findInFile(made.path, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QString report;
    for (int i = 0; i < qMax(found.size(), made.truthMs.size()); ++i)
        report += QStringLiteral("\n  truth %1-%2 found %3-%4")
                      .arg(i < made.truthMs.size() ? made.truthMs[i].first : -1)
                      .arg(i < made.truthMs.size() ? made.truthMs[i].second : -1)
                      .arg(i < found.size() ? found[i].startMs() : -1)
                      .arg(i < found.size() ? found[i].endMs() : -1);
    QVERIFY2(found.size() == made.truthMs.size(), qPrintable(report));
    for (int i = 0; i < found.size(); ++i) {
        QVERIFY2(std::abs(found[i].startMs() - made.truthMs[i].first) <= 20, qPrintable(report));
        QVERIFY2(std::abs(found[i].endMs() - made.truthMs[i].second) <= 20, qPrintable(report));
    }
}

void TestPhraseFinder::tenMinuteLesson()
{
    // Ten minutes of the pieces in turn, the pauses between them going round all the lengths.
    QStringList pieces;
    QList<int> pauses;
    const QList<int> lengths{400, 150, 800, 250, 150, 400};
    for (int i = 0; i < 260; ++i) {
        pieces << texts[i % texts.size()];
        pauses << lengths[i % lengths.size()];
    }
    const Made made = lesson("ten-minutes.amr", pieces, pauses, "fa");
    QVERIFY(made.truthMs.back().second > 10 * 60 * 1000);
    check(made);
}

void TestPhraseFinder::edges_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("phrases");
    QTest::newRow("pure silence") << "silence" << 1;
    QTest::newRow("no pause") << "nopause" << 1;
    QTest::newRow("a short phrase joins its neighbour") << "short" << 2;
    QTest::newRow("clean, no noise at all") << "clean" << 3;
}

void TestPhraseFinder::edges()
{
    QFETCH(QString, kind);
    QFETCH(int, phrases);
    QString path;
    qint64 frames = 0;
    if (kind == QLatin1String("silence")) {
        Voice quiet;
        quiet.samples.assign(8000 * 5, 0);
        QString error;
        path = SpeechFixtures::encodeLesson(m_dir.path(), "silence.amr", quiet, error);
        frames = 250;
    } else if (kind == QLatin1String("nopause")) {
        path = lesson("nopause.amr", {texts[0], texts[1], texts[3]}, {0, 0}, "fa").path;
    } else if (kind == QLatin1String("short")) {
        // "مالک" alone is well under the shortest phrase: it joins the nearer phrase.
        path = lesson("short.amr", {texts[0], QStringLiteral("مالک"), texts[1]}, {600, 300}, "fa")
                   .path;
    } else {
        path = lesson("clean.amr", {texts[0], texts[1], texts[2]}, {300, 500}, "fa", 150, 0).path;
    }
    QString error;
    const QList<Phrase> found = PhraseFinder::findInFile(path, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(found.size(), phrases);
    for (const Phrase &p : found)
        QVERIFY(p.endFrame - p.startFrame >= PhraseFinder::minPhraseMs / 20 || found.size() == 1);
    if (frames > 0)
        QCOMPARE(found.front(), (Phrase{0, frames}));
}

void TestPhraseFinder::longPhraseSplitsAtItsLongestPause()
{
    // Eleven pieces joined by breaths, one of them longer than the rest but still no pause:
    // over ten seconds in all, so it splits there, and only there.
    QStringList pieces;
    QList<int> pauses;
    for (int i = 0; i < 8; ++i) {
        pieces << texts[i % texts.size()];
        pauses << (i == 3 ? 200 : 120);
    }
    const Made made = lesson("long.amr", pieces, pauses, "fa");
    QCOMPARE(made.truthMs.size(), 1);
    QVERIFY(made.truthMs[0].second - made.truthMs[0].first > PhraseFinder::maxPhraseMs);
    QString error;
    const QList<Phrase> found = PhraseFinder::findInFile(made.path, error);
    QCOMPARE(found.size(), 2);
    for (const Phrase &p : found)
        QVERIFY(p.endMs() - p.startMs() <= PhraseFinder::maxPhraseMs);
    // The split is at the 200 ms breath: after the fourth piece.
    double fourthEnd = 300;
    for (int i = 0; i < 4; ++i)
        fourthEnd += piece(pieces[i], "fa", 150).samples.size() / 8.0 + (i < 3 ? pauses[i] : 0);
    QVERIFY2(std::abs(found[0].endMs() - fourthEnd) <= 20,
             qPrintable(QStringLiteral("%1 vs %2").arg(found[0].endMs()).arg(fourthEnd)));
    QVERIFY(std::abs(found[1].startMs() - (fourthEnd + 200)) <= 20);
}

void TestPhraseFinder::damagedFile()
{
    const QString path = m_dir.filePath("damaged.amr");
    QVERIFY(AmrFixtures::writeFile(path, QByteArray("#!AMR\n") + QByteArray(500, '\xff')));
    QString error;
    QVERIFY(PhraseFinder::findInFile(path, error).isEmpty());
    QVERIFY(!error.isEmpty());
    QVERIFY(PhraseFinder::findInFile(m_dir.filePath("missing.amr"), error).isEmpty());
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestPhraseFinder)
#include "tst_phrasefinder.moc"
