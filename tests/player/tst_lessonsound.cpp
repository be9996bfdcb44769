// The real program under a headless display, real clicks on lessons, and what the sound server
// really played, recorded from its null sink's monitor. Runs inside scripts/with-test-env.
#include "amrfixtures.h"
#include "lessonprogram.h"
#include "sinkrecorder.h"
#include "soundmatch.h"

#include <QTest>
#include <memory>

using namespace AmrFormat;
using namespace SoundMatch;

namespace
{
// Two lessons that stay visible on every page, with their places in the form.
struct Button {
    const char *name;
    int x, y, w, h;
};
const Button option94{"Option94", 448, 32, 105, 20};   // \TARIKH-GHERAAT.amr
const Button option136{"Option136", 312, 32, 105, 20}; // \NEMLOR\01-ghavaed.amr
} // namespace

class TestLessonSound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void lessonPlaysThreeTimesAtVolume88();
    void secondLessonCutsTheFirst();
    void tenClicksEachHeardFromTheStart();

private:
    void startProgram();
    void startRecording();
    Samples stopRecording();
    void click(const Button &b);

    std::unique_ptr<LessonProgram> m_program;
    std::unique_ptr<SinkRecorder> m_recorder;
    QByteArray m_lessonA, m_lessonB;
    int m_rate = 8000;
};

void TestLessonSound::initTestCase()
{
    NEMLOR_REQUIRE_PROGRAM_ENVIRONMENT();
    m_rate = qEnvironmentVariableIntValue("NEMLOR_TEST_SINK_RATE");
    QCOMPARE(m_rate, 8000); // the lessons' own rate: then the capture is exact
    QCOMPARE(qEnvironmentVariableIntValue("NEMLOR_TEST_SINK_CHANNELS"), 1);

    // The program folder is the executable's: the binary with its data beside it.
    m_program = std::make_unique<LessonProgram>();
    QVERIFY(m_program->isValid());
    // A 2 s recording made with silence compression, and 4.36 s of someone else's.
    m_lessonA = AmrFixtures::encode(Band::Narrow, 7, true, 100);
    m_lessonB = AmrFixtures::readFile(AmrFixtures::sharedSamplesDir() + "/sample_nb.amr");
    QVERIFY(!m_lessonB.isEmpty());
    QVERIFY(m_program->writeFile(QStringLiteral("TARIKH-GHERAAT.amr"), m_lessonA));
    QVERIFY(m_program->writeFile(QStringLiteral("NEMLOR/01-ghavaed.amr"), m_lessonB));
}

void TestLessonSound::cleanup()
{
    m_recorder.reset();
    if (m_program)
        m_program->kill();
}

void TestLessonSound::startProgram()
{
    QVERIFY2(m_program->start(), "the window did not appear");
}

void TestLessonSound::startRecording()
{
    // A recorder per test function: each start would connect it to parec once more.
    m_recorder = std::make_unique<SinkRecorder>();
    QVERIFY(m_recorder->start(m_program->filePath("monitor.raw")));
}

Samples TestLessonSound::stopRecording()
{
    const Samples s = m_recorder->stop();
    // For a look at a failure: NEMLOR_KEEP_RECORDING=/tmp/x keeps /tmp/x and the lesson beside it.
    if (const QString keep = qEnvironmentVariable("NEMLOR_KEEP_RECORDING"); !keep.isEmpty()) {
        QFile::remove(keep);
        QFile::copy(m_program->filePath("monitor.raw"), keep);
        QFile::remove(keep + ".amr");
        QFile::copy(m_program->filePath("TARIKH-GHERAAT.amr"), keep + ".amr");
    }
    return s;
}

void TestLessonSound::click(const Button &b)
{
    // Right to left: the mark is at the right end, the caption just left of it.
    QVERIFY(m_program->click(QPoint(b.x + b.w - 20, b.y + b.h / 2)));
}

void TestLessonSound::lessonPlaysThreeTimesAtVolume88()
{
    startRecording();
    startProgram();
    QTest::qWait(500); // a wait about time: half a second of the idle player, to hear it silent
    click(option94);
    const Samples want = expected(m_lessonA, 3);
    // The three plays, and more than a second of silence after them.
    const qint64 wantMs = qint64(want.size()) * 1000 / m_rate;
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder->msSinceSound() >= wantMs + 1500, wantMs + 30000);
    QCOMPARE(m_program->process().state(), QProcess::Running);
    const Samples rec = stopRecording();

    // Nothing before the click: the player is idle at start.
    const qint64 first = firstSound(rec);
    QVERIFY2(first >= 0, "nothing was heard");
    const qint64 at = locate(rec, want, first - 800, first + 800);
    NEMLOR_VERIFY_FOUND(at, rec, want, first - 800, first + 800);
    QVERIFY(silent(rec, 0, at - 1));
    NEMLOR_VERIFY_HEARD(rec, at, want);
    // Then silence, for the rest of the recording (at least a second).
    const qint64 end = at + qint64(want.size());
    QVERIFY(qint64(rec.size()) - end > m_rate);
    QVERIFY2(silent(rec, end, rec.size()), "sound after the third play");
}

void TestLessonSound::secondLessonCutsTheFirst()
{
    startRecording();
    startProgram();
    click(option94);
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder->msSinceSound() >= 1000, 30000); // a second of it
    click(option136);
    const qint64 clickedAt = m_recorder->size(); // the first lesson still plays
    const Samples wantB = expected(m_lessonB, 3);
    // The second's three plays from the cut, and more than a second of silence after them.
    const qint64 wantBMs = qint64(wantB.size()) * 1000 / m_rate;
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder->msSinceSound(clickedAt) >= wantBMs + 1500,
                             wantBMs + 30000);
    QCOMPARE(m_program->process().state(), QProcess::Running);
    const Samples rec = stopRecording();

    const Samples wantA = expected(m_lessonA, 3);
    qint64 first = firstSound(rec);
    if (first < 0)
        first = qint64(rec.size()); // nothing heard: then nothing is found either
    const qint64 atA = locate(rec, wantA, first - 800, first + 800);
    NEMLOR_VERIFY_FOUND(atA, rec, wantA, first - 800, first + 800);
    const qint64 cut = firstMismatch(rec, atA, wantA);
    QVERIFY(cut > 0);
    // The first lesson played until the second click, about a second in.
    QVERIFY2(cut > m_rate * 3 / 10 && cut < m_rate * 15 / 10,
             qPrintable(QStringLiteral("the first lesson played %1 s").arg(cut / double(m_rate))));
    // Looked for from a little before the cut: where the second begins at once, its first
    // samples may pass for the first lesson's, and the cut is found a few samples late.
    const qint64 atB = locate(rec, wantB, atA + cut - m_rate / 10, atA + cut + m_rate / 2);
    NEMLOR_VERIFY_FOUND(atB, rec, wantB, atA + cut - m_rate / 10, atA + cut + m_rate / 2);
    // Nothing of the first after the cut: silence until the second begins, soon.
    QVERIFY(silent(rec, atA + cut, atB));
    qDebug("gap between the lessons: %.1f ms", (atB - atA - cut) * 1000.0 / m_rate);
    QVERIFY(atB - atA - cut < m_rate / 10);
    NEMLOR_VERIFY_HEARD(rec, atB, wantB);
    const qint64 end = atB + qint64(wantB.size());
    QVERIFY(qint64(rec.size()) - end > m_rate);
    QVERIFY2(silent(rec, end, rec.size()), "sound after the third play");
}

// Ten clicks in a row, on the two lessons in turn, each a moment after the one before is heard:
// every lesson is heard from its first sample, and nothing of the one before after the cut.
void TestLessonSound::tenClicksEachHeardFromTheStart()
{
    static constexpr int clicks = 10;
    const qint64 heardBeforeNext = m_rate * 3 / 10;
    const Samples lessons[2] = {expected(m_lessonA, 3), expected(m_lessonB, 3)};
    const Button *buttons[2] = {&option94, &option136};
    startRecording();
    startProgram();
    qint64 from = 0;
    for (int i = 0; i < clicks; ++i) {
        click(*buttons[i % 2]);
        const Samples &want = lessons[i % 2];
        qint64 at = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const Samples rec = m_recorder->samples();
                at = locate(rec, want, from, qint64(rec.size()));
                return at >= 0 && qint64(rec.size()) - at >= heardBeforeNext;
            }(),
            15000);
        from = at + 1;
    }
    // Played out to its end, and a second of silence after it.
    const qint64 lastMs = qint64(lessons[(clicks - 1) % 2].size()) * 1000 / m_rate;
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder->msSinceSound(from) >= lastMs + 1000, lastMs + 30000);
    QCOMPARE(m_program->process().state(), QProcess::Running);
    const Samples rec = stopRecording();

    qint64 at = locate(rec, lessons[0], 0, qint64(rec.size()));
    NEMLOR_VERIFY_FOUND(at, rec, lessons[0], 0, qint64(rec.size()));
    QVERIFY(silent(rec, 0, at));
    for (int i = 0; i < clicks; ++i) {
        const Samples &want = lessons[i % 2];
        qint64 cut = firstMismatch(rec, at, want);
        if (i + 1 == clicks) {
            NEMLOR_VERIFY_HEARD(rec, at, want);
            QVERIFY2(silent(rec, at + qint64(want.size()), qint64(rec.size())),
                     "sound after the last lesson's third play");
            break;
        }
        QVERIFY2(cut >= heardBeforeNext,
                 qPrintable(QStringLiteral("click %1 was not heard from its start").arg(i + 1)));
        // Looked for from a little before the cut, as the second lesson's first samples may pass
        // for the first's.
        const Samples &next = lessons[(i + 1) % 2];
        const qint64 atNext = locate(rec, next, at + cut - m_rate / 10, qint64(rec.size()));
        NEMLOR_VERIFY_FOUND(atNext, rec, next, at + cut - m_rate / 10, qint64(rec.size()));
        QVERIFY2(
            silent(rec, at + cut, atNext),
            qPrintable(QStringLiteral("the lesson before was heard after click %1").arg(i + 2)));
        at = atNext;
    }
}

QTEST_GUILESS_MAIN(TestLessonSound)
#include "tst_lessonsound.moc"
