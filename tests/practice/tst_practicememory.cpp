// Each lesson's own practice, remembered from one start of the real program to the next: keys and
// clicks from outside (xdotool), what the sound server played recorded from its null sink, and the
// program's data folder a temporary one of the test's. Quitting is the window's close button, as
// the window manager asks for it.
#include "amrfixtures.h"
#include "audio/amrfile.h"
#include "audio/pcmstream.h"
#include "guipinger.h"
#include "lessonprogram.h"
#include "practice/practicestore.h"
#include "sinkrecorder.h"
#include "soundmatch.h"

#include <QElapsedTimer>
#include <QTest>
#include <cmath>
#include <memory>

using namespace AmrFormat;
using namespace SoundMatch;

namespace
{
constexpr int rate = 8000;
constexpr int frameSamples = 160;
const QPoint lessonA(533, 42); // Option94, the mark at its right end
const QPoint lessonB(397, 42); // Option136
const QString keyA = QStringLiteral("Option94");

// From the first to the last sample louder than a whisper, in seconds.
double heardSeconds(const Samples &rec)
{
    const qint64 from = firstSound(rec);
    const Samples back(rec.rbegin(), rec.rend());
    const qint64 to = qint64(rec.size()) - firstSound(back);
    return from < 0 ? 0 : double(to - from) / rate;
}

// How much of `want` `rec` holds from `at`, over the silences that a busy machine's sound server
// puts in (nothing of the sound is lost in one: the rest comes exactly, late); `end` is where in
// `rec` it stops. A minute's listen meets one now and then.
qint64 heardOf(const Samples &rec, qint64 at, const Samples &want, qint64 &end)
{
    const auto size = qint64(want.size());
    qint64 heard = 0;
    for (;;) {
        const qint64 differs =
            firstMismatch(rec, at + heard, Samples(want.begin() + heard, want.end()));
        if (differs < 0) {
            end = at + size;
            return size;
        }
        heard += differs;
        const qint64 next = firstSound(rec, at + heard);
        const Samples frame(want.begin() + heard, want.begin() + qMin(heard + frameSamples, size));
        if (next <= at + heard || firstMismatch(rec, next, frame) >= 0) {
            end = at + heard;
            return heard;
        }
        at = next - heard;
    }
}
} // namespace

class TestPracticeMemory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void eachLessonKeepsItsOwnSettings();
    void continuesWhereItWasStopped();
    void twoCopiesKeepEachOthersLessons();

private:
    bool keys(const QStringList &keys)
    {
        return LessonProgram::run(QStringLiteral("xdotool"),
                                  QStringList{"key", "--delay", "100"} + keys);
    }
    bool focusWindow()
    {
        const bool ok = LessonProgram::run(QStringLiteral("xdotool"),
                                           {"windowfocus", "--sync", m_program->window()});
        return ok && m_program->settle();
    }
    LessonPractice stored(const QString &key) const
    {
        return PracticeStore(m_program->dataFolder()).lesson(key);
    }
    static bool quit(LessonProgram &program)
    {
        GuiPinger wm(program.window().toUInt());
        wm.requestClose();
        return program.process().waitForFinished(10000) &&
               program.process().exitStatus() == QProcess::NormalExit &&
               program.process().exitCode() == 0;
    }
    bool quit() { return quit(*m_program); }
    // Plays on the sink while the program runs: a recording from the click until `ms` have
    // been heard from the first sound on.
    Samples clickAndRecord(const QPoint &lesson, int ms);

    std::unique_ptr<LessonProgram> m_program;
};

void TestPracticeMemory::initTestCase()
{
    NEMLOR_REQUIRE_PROGRAM_ENVIRONMENT();
    QCOMPARE(qEnvironmentVariableIntValue("NEMLOR_TEST_SINK_RATE"), rate);
}

void TestPracticeMemory::cleanup()
{
    if (m_program)
        m_program->kill();
    m_program.reset();
}

Samples TestPracticeMemory::clickAndRecord(const QPoint &lesson, int ms)
{
    SinkRecorder recorder;
    if (!recorder.start(m_program->filePath(QStringLiteral("monitor.raw"))))
        return {};
    m_program->click(lesson);
    // Not heard in time: the caller finds what was heard short.
    static_cast<void>(QTest::qWaitFor([&] { return recorder.msSinceSound() >= ms; }, ms + 30000));
    return recorder.stop();
}

void TestPracticeMemory::eachLessonKeepsItsOwnSettings()
{
    m_program = std::make_unique<LessonProgram>();
    QVERIFY(m_program->isValid());
    const QByteArray a = AmrFixtures::encode(Band::Narrow, 7, false, 50); // 1 s
    const QByteArray b = AmrFixtures::encode(Band::Narrow, 5, false, 40); // 0.8 s
    QVERIFY(m_program->writeFile(QStringLiteral("TARIKH-GHERAAT.amr"), a));
    QVERIFY(m_program->writeFile(QStringLiteral("NEMLOR/01-ghavaed.amr"), b));

    // A at two plays and 0.75 times: chosen, stopped, then set from the keyboard.
    QVERIFY2(m_program->start(), "the window did not appear");
    QVERIFY(m_program->click(lessonA));
    QVERIFY(focusWindow());
    QVERIFY(keys({"ctrl+period", "ctrl+shift+r", "ctrl+minus", "ctrl+minus", "ctrl+minus",
                  "ctrl+minus", "ctrl+minus"}));
    QVERIFY(quit());
    QCOMPARE(stored(keyA).playCount, 2);
    QCOMPARE(stored(keyA).rate, 0.75);

    QVERIFY2(m_program->start(), "the window did not appear again");
    // B was never touched: three plays as decoded, then nothing.
    {
        const Samples rec = clickAndRecord(lessonB, 800 * 3 + 500);
        const Samples want = expected(b, 3);
        const qint64 at = firstSound(rec) - firstSound(want);
        QVERIFY2(at > 0, "nothing was heard of B");
        const qint64 miss = firstMismatch(rec, at, want);
        QVERIFY2(miss < 0,
                 qPrintable(QStringLiteral("B differs at %1 s").arg(miss / double(rate))));
        QVERIFY2(silent(rec, at + qint64(want.size()), qint64(rec.size())), "B played on");
    }
    // A as it was left: two plays, each 1 / 0.75 as long.
    {
        const Samples rec = clickAndRecord(lessonA, int(2 * 1000 / 0.75) + 500);
        const double seconds = heardSeconds(rec);
        qDebug("A heard for %.3f s (two plays of 1 s at 0.75: %.3f s)", seconds, 2 / 0.75);
        QVERIFY(qAbs(seconds - 2 / 0.75) < 0.02 + 2 / 0.75 * 0.01);
    }
    // Back to normal: three plays as decoded again, and nothing of its own is left to keep.
    QVERIFY(focusWindow());
    QVERIFY(keys({"ctrl+n"}));
    QTRY_VERIFY_WITH_TIMEOUT(!stored(keyA).hasOwnSettings(), 5000);
    {
        const Samples rec = clickAndRecord(lessonA, 1000 * 3 + 500);
        const Samples want = expected(a, 3);
        const qint64 at = firstSound(rec) - firstSound(want);
        QVERIFY2(at > 0, "nothing was heard of A");
        const qint64 miss = firstMismatch(rec, at, want);
        QVERIFY2(miss < 0,
                 qPrintable(QStringLiteral("A differs at %1 s").arg(miss / double(rate))));
        QVERIFY2(silent(rec, at + qint64(want.size()), qint64(rec.size())), "A played on");
    }
    // Heard to the end: B once, A twice (at 0.75 and after back to normal), all today.
    QTRY_COMPARE_WITH_TIMEOUT(stored(keyA).wholePlays, 2, 5000);
    QCOMPARE(stored(QStringLiteral("Option136")).wholePlays, 1);
    QCOMPARE(stored(keyA).lastWholePlay, QDate::currentDate());
}

void TestPracticeMemory::continuesWhereItWasStopped()
{
    m_program = std::make_unique<LessonProgram>();
    QVERIFY(m_program->isValid());
    const QByteArray lesson = AmrFixtures::encode(Band::Narrow, 7, false, 80 * 50); // 80 s
    QVERIFY(m_program->writeFile(QStringLiteral("TARIKH-GHERAAT.amr"), lesson));
    const Samples once = expected(lesson, 1);

    // Stopped at about 62 s: a place within the first minute is the beginning.
    QVERIFY2(m_program->start(), "the window did not appear");
    qint64 stoppedAt = -1; // the first sample of the recording not heard
    {
        SinkRecorder recorder;
        QVERIFY(recorder.start(m_program->filePath(QStringLiteral("monitor.raw"))));
        QVERIFY(m_program->click(lessonA));
        QVERIFY(focusWindow());
        QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound() >= 62000, 90000);
        QVERIFY(keys({"ctrl+period"}));
        QTest::qWait(500); // a wait about time: the sink heard on, silent after the stop
        const Samples rec = recorder.stop();
        const qint64 at = firstSound(rec) - firstSound(once);
        QVERIFY2(at >= 0, "nothing was heard");
        qint64 end = -1;
        stoppedAt = heardOf(rec, at, once, end);
        QVERIFY2(stoppedAt > 60 * rate && stoppedAt < 75 * rate,
                 qPrintable(QStringLiteral("heard up to %1 s").arg(stoppedAt / double(rate))));
        QVERIFY(silent(rec, end + frameSamples, qint64(rec.size())));
    }
    QVERIFY(quit());
    QVERIFY(stored(keyA).resumeMs > 0);
    qDebug("heard up to %.3f s; kept %.3f s", stoppedAt / double(rate),
           stored(keyA).resumeMs / 1000.0);

    // Started again, chosen (from the beginning, as any click), and continued.
    QVERIFY2(m_program->start(), "the window did not appear again");
    SinkRecorder recorder;
    QVERIFY(recorder.start(m_program->filePath(QStringLiteral("monitor.raw"))));
    QVERIFY(m_program->click(lessonA));
    QVERIFY(focusWindow());
    QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound() >= 1000, 30000);
    QVERIFY(keys({"ctrl+shift+p"}));
    // Two seconds from the key on (the lesson plays throughout).
    const qint64 continuedAt = recorder.size();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound(continuedAt) >= 2000, 30000);
    const Samples rec = recorder.stop();

    const qint64 at = firstSound(rec) - firstSound(once);
    QVERIFY2(at >= 0, "the click was not heard");
    const qint64 jump = at + firstMismatch(rec, at, once); // where the beginning gave way
    QVERIFY2(jump > at, "the click's play did not give way");
    // Which frame it went on from: the one whose sound, as the player makes it when it starts
    // there, follows in the recording.
    // Looked for from a frame before the jump: the first samples of the continued stretch may
    // pass for the beginning's, and the jump is then found a sample or two late.
    qint64 from = -1;
    const qint64 heard = firstSound(rec, jump);
    for (qint64 frame = stoppedAt / frameSamples - 25; frame <= stoppedAt / frameSamples + 25;
         ++frame) {
        const Samples want = SoundMatch::atVolume88(SoundMatch::decoded(lesson, frame, 50));
        const qint64 found = locate(rec, want, jump - frameSamples, heard + 2 * frameSamples);
        if (found >= 0 && firstMismatch(rec, found, want) < 0) {
            from = frame;
            break;
        }
    }
    QVERIFY2(from >= 0, "what followed is no stretch of the lesson near where it stopped");
    qDebug("went on from %.3f s, stopped at %.3f s", from * 0.02, stoppedAt / double(rate));
    QVERIFY(qAbs(from * frameSamples - stoppedAt) <= frameSamples);
}

void TestPracticeMemory::twoCopiesKeepEachOthersLessons()
{
    // Both copies start with the same (empty) store; each changes its own lesson and quits.
    LessonProgram first, second;
    QVERIFY(first.isValid() && second.isValid());
    second.setDataHome(first.filePath(QStringLiteral("data")));
    const QByteArray lesson = AmrFixtures::encode(Band::Narrow, 7, false, 50);
    for (LessonProgram *p : {&first, &second}) {
        QVERIFY(p->writeFile(QStringLiteral("TARIKH-GHERAAT.amr"), lesson));
        QVERIFY(p->writeFile(QStringLiteral("NEMLOR/01-ghavaed.amr"), lesson));
    }
    QVERIFY(first.start());
    QVERIFY(second.start());
    // With no window manager the window mapped last is on top and takes the clicks and keys.
    const auto setUp = [this](LessonProgram &p, const QPoint &lesson, const QStringList &k) {
        return p.click(lesson) &&
               LessonProgram::run(QStringLiteral("xdotool"),
                                  {"windowfocus", "--sync", p.window()}) &&
               keys(QStringList{"ctrl+period"} + k);
    };
    QVERIFY(setUp(second, lessonB, {"ctrl+r", "ctrl+r"}));
    QVERIFY(quit(second));
    QVERIFY(setUp(first, lessonA, {"ctrl+equal"}));
    QVERIFY(quit(first));

    const PracticeStore store(first.dataFolder());
    QCOMPARE(store.notice(), QString());
    QCOMPARE(store.lesson(keyA).rate, 1.05);
    QCOMPARE(store.lesson(keyA).playCount, 3);
    QCOMPARE(store.lesson(QStringLiteral("Option136")).playCount, 5);
    QCOMPARE(store.lesson(QStringLiteral("Option136")).rate, 1.0);
}

QTEST_GUILESS_MAIN(TestPracticeMemory)
#include "tst_practicememory.moc"
