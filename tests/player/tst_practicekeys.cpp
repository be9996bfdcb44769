// The real program under a headless display, set up from the keyboard as a learner would
// (xdotool keys to the focused window), then a real click on a lesson, and what the sound server
// played, recorded from its null sink's monitor. Runs inside scripts/with-test-env.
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
constexpr int rate = 8000;
} // namespace

class TestPracticeKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void keysSetRepeatsAndPauseBeforeALesson();

private:
    static bool xdotool(const QStringList &args)
    {
        return LessonProgram::run(QStringLiteral("xdotool"), args);
    }

    std::unique_ptr<LessonProgram> m_program;
    QByteArray m_lesson;
};

void TestPracticeKeys::initTestCase()
{
    NEMLOR_REQUIRE_PROGRAM_ENVIRONMENT();
    QCOMPARE(qEnvironmentVariableIntValue("NEMLOR_TEST_SINK_RATE"), rate);
    m_program = std::make_unique<LessonProgram>();
    QVERIFY(m_program->isValid());
    m_lesson = AmrFixtures::encode(Band::Narrow, 7, true, 50); // 1 s
    QVERIFY(m_program->writeFile(QStringLiteral("TARIKH-GHERAAT.amr"), m_lesson));
}

void TestPracticeKeys::cleanup()
{
    if (m_program)
        m_program->kill();
}

void TestPracticeKeys::keysSetRepeatsAndPauseBeforeALesson()
{
    SinkRecorder recorder;
    QVERIFY(recorder.start(m_program->filePath("monitor.raw")));

    QVERIFY2(m_program->start(), "the window did not appear");
    const QString window = m_program->window();
    // Two plays (one fewer than three) and a pause of two seconds (the second choice after
    // none), from the keyboard, before any lesson: they carry over to the lesson clicked next.
    QVERIFY(xdotool({"windowfocus", "--sync", window}));
    QVERIFY(m_program->settle());
    QVERIFY(xdotool({"key", "--delay", "100", "ctrl+shift+r", "ctrl+g", "ctrl+g"}));
    QVERIFY(m_program->settle());
    // Option94, at its stored place: the mark is at the right end.
    QVERIFY(m_program->click(QPoint(533, 42)));
    // Play, pause, play, and a second of silence after.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound() >= 1000 + 2000 + 1000 + 1000, 30000);
    QCOMPARE(m_program->process().state(), QProcess::Running);
    const Samples rec = recorder.stop();

    const Samples once = expected(m_lesson, 1); // at the stored volume
    Samples want = once;
    want.insert(want.end(), size_t(2 * rate), 0);
    want.insert(want.end(), once.begin(), once.end());

    const qint64 heard = firstSound(rec);
    const qint64 at = heard - firstSound(once);
    QVERIFY2(at > 0 && heard >= 0, "nothing was heard");
    NEMLOR_VERIFY_HEARD(rec, at, want);
    QVERIFY2(silent(rec, at + qint64(want.size()), rec.size()), "sound after the second play");
}

QTEST_GUILESS_MAIN(TestPracticeKeys)
#include "tst_practicekeys.moc"
