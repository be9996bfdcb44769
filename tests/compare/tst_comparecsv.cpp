/*
 * Runs the built program with a lesson and a take, and checks its output and exit status against a
 * comparison made in the test's own process. The setup synthesises one lesson, which the tests
 * share both as a file for the program and as samples from which takes are made. Each take is
 * written as a WAV, given to the program, and read back for the expected table, so both sides
 * start from the same file. Unreadable input must give a failing status and a message on stderr,
 * with nothing on stdout.
 */
#include "compare/comparisoncsv.h"
#include "speechfixtures.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// `nemlor --compare LESSON TAKE`: the compare window's table on stdout, without a window.
class TestCompareCsv : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void table_data();
    void table();
    void unreadable_data();
    void unreadable();

private:
    // The program's stdout, stderr and exit status.
    static int run(const QStringList &args, QByteArray &out, QByteArray &err);

    // Holds the lesson and the files the tests write. It is a member, so it lasts until the test
    // object is destroyed, and the paths stay valid through all rows.
    QTemporaryDir m_dir;
    QString m_lessonPath;
    Voice m_lesson;
};

void TestCompareCsv::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    m_lesson = SpeechFixtures::lesson(m_dir.path(),
                                      QStringLiteral("قوائد قرائت قرآن، تفخيم وترقيق"), error);
    QVERIFY2(!m_lesson.samples.empty(), qPrintable(error));
    // The lesson as the fixture left it, in AMR.
    const QStringList amr = QDir(m_dir.path()).entryList({QStringLiteral("*.amr")});
    // The fixture names its file by a hash and returns only the sound, so the path is found by
    // listing; that works only while a single AMR file is there.
    QCOMPARE(amr.size(), 1);
    m_lessonPath = m_dir.filePath(amr.first());
}

// A timeout or a crash gives -1, which neither a check for 0 nor one for a positive status
// accepts. On a timeout `out` and `err` are left as they were.
int TestCompareCsv::run(const QStringList &args, QByteArray &out, QByteArray &err)
{
    QProcess p;
    // No display: the table is made without one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(NEMLOR_BINARY_DIR "/nemlor"), args);
    if (!p.waitForFinished(60000))
        return -1;
    out = p.readAllStandardOutput();
    err = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void TestCompareCsv::table_data()
{
    QTest::addColumn<QString>("take");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("the lesson itself") << "same" << ComparisonCsv::header();
    QTest::newRow("its longest held sound held longer") << "held" << ComparisonCsv::header();
    QTest::newRow("silence") << "silence" << QStringLiteral("nothing heard");
    QTest::newRow("noise") << "noise" << QStringLiteral("does not match");
}

void TestCompareCsv::table()
{
    QFETCH(QString, take);
    QFETCH(QString, firstLine);
    Voice voice = m_lesson;
    // Comparing the lesson with itself shows where its held sounds lie, which tells the held row
    // what to lengthen. With equal lengths the first one wins.
    const VoiceComparison self = VoiceComparison::compare(m_lesson, m_lesson);
    QVERIFY(!self.stretches().empty());
    size_t longest = 0;
    for (size_t i = 0; i < self.stretches().size(); ++i)
        if (self.stretches()[i].teacherMs() > self.stretches()[longest].teacherMs())
            longest = i;
    const HeldStretch &s = self.stretches()[longest];
    if (take == QLatin1String("held")) {
        double madeMs = 0;
        // The period of a 120 Hz voice, about 8.33 ms, is the unit in which the sound is
        // lengthened.
        voice = SpeechFixtures::heldFor(m_lesson, s.teacherFromMs, s.teacherToMs, 1.5, 1000.0 / 120,
                                        madeMs);
    } else if (take == QLatin1String("silence")) {
        voice = SpeechFixtures::silence(m_lesson);
    } else if (take == QLatin1String("noise")) {
        voice = SpeechFixtures::noise(m_lesson);
    }
    const QString wav = SpeechFixtures::writeWav(m_dir.path(), take + QLatin1String(".wav"), voice);
    QByteArray out, err;
    // Silence and noise are valid answers too: the program ends with 0 and prints one line in
    // place of the table.
    QCOMPARE(run({QStringLiteral("--compare"), m_lessonPath, wav}, out, err), 0);
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.first(), firstLine);
    if (firstLine != ComparisonCsv::header()) {
        QCOMPARE(lines.size(), 1);
        return;
    }
    // The same table the window is filled from, one line per held sound.
    QString error;
    const VoiceComparison c = VoiceComparison::compare(m_lesson, Voice::load(wav, error));
    QCOMPARE(QString::fromUtf8(out), ComparisonCsv::text(c));
    QCOMPARE(lines.size(), int(c.stretches().size()) + 1);
    const int columns = ComparisonCsv::header().count(QLatin1Char(',')) + 1;
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(QLatin1Char(','));
        QCOMPARE(cells.size(), columns);
        QCOMPARE(cells[0].toInt(), i);
        // Lines count from 1 and stretches from 0, so line i belongs to stretch i - 1. Only the
        // lengthened sound may be judged too long; the change must not spread to its neighbours.
        const bool edited = take == QLatin1String("held") && size_t(i - 1) == longest;
        QCOMPARE(cells[9], edited ? QStringLiteral("too long") : QStringLiteral("fine"));
        // heldFor adds whole periods, so the length can miss 1.5 times by up to half a period,
        // about 4 ms; the check accepts 1.45 to 1.55.
        if (edited)
            QVERIFY2(qAbs(cells[7].toDouble() - 1.5) <= 0.05, qPrintable(lines[i]));
        else if (take == QLatin1String("same"))
            QCOMPARE(cells[7], QStringLiteral("1.000"));
    }
}

void TestCompareCsv::unreadable_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("no such lesson") << "lesson";
    QTest::newRow("a take that is not sound") << "take";
}

// Just one of the two files is bad in each row, the other being the good lesson, so the message
// has to name the right one.
void TestCompareCsv::unreadable()
{
    QFETCH(QString, which);
    const QString text = m_dir.filePath(QStringLiteral("text.wav"));
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a sound at all");
    f.close();
    const QString lesson = which == QLatin1String("lesson")
                               ? m_dir.filePath(QStringLiteral("none.amr"))
                               : m_lessonPath;
    const QString take = which == QLatin1String("take") ? text : m_lessonPath;
    QByteArray out, err;
    const int status = run({QStringLiteral("--compare"), lesson, take}, out, err);
    QVERIFY(status > 0);
    QVERIFY(out.isEmpty());
    // One clear line, naming the file.
    const QStringList lines = QString::fromUtf8(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(which == QLatin1String("lesson") ? lesson : take),
             qPrintable(lines.first()));
}

// Runs without a GUI application, so the test needs no display either.
QTEST_GUILESS_MAIN(TestCompareCsv)
#include "tst_comparecsv.moc"
