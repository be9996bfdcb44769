// A lesson chosen as a screen reader chooses it: the AT-SPI action "Toggle" on its radio button,
// sent from another process (tests/support/atspi-choose, python3-pyatspi) to the real program.
// The lesson is heard three times, as after a click. Runs inside scripts/with-test-env --bus, on
// X11 or on Wayland: the action needs no pointer and no window system of its own.
#include "amrfixtures.h"
#include "lessonprogram.h"
#include "sinkrecorder.h"
#include "soundmatch.h"

#include <QStandardPaths>
#include <QTest>

using namespace AmrFormat;
using Samples = SoundMatch::Samples;

class TestAccessibleChoice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void toggleActionPlaysThreeTimes();
};

void TestAccessibleChoice::initTestCase()
{
    if (!SinkRecorder::available() || !qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") ||
        QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")})
            .isEmpty()) {
        if (qgetenv("CI") == "true")
            QFAIL("no session bus or sound server: run inside scripts/with-test-env --bus");
        QSKIP("needs scripts/with-test-env --bus (a session bus, a sound server, python3-pyatspi)");
    }
}

void TestAccessibleChoice::toggleActionPlaysThreeTimes()
{
    LessonProgram program;
    QVERIFY(program.isValid());
    const QByteArray lesson = AmrFixtures::encode(Band::Narrow, 7, false, 100); // 2 s
    QVERIFY(program.writeFile(QStringLiteral("TARIKH-GHERAAT.amr"), lesson));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    program.setEnvironment(env);

    SinkRecorder recorder;
    QVERIFY(recorder.start(program.filePath(QStringLiteral("monitor.raw"))));
    QVERIFY(program.startUnseen());
    // Option94, the lesson of the top row, by its caption.
    QVERIFY(LessonProgram::run(
        QStringLiteral(NEMLOR_SOURCE_DIR "/tests/support/atspi-choose"),
        {QString::number(program.pid()), QStringLiteral(" تاريخ قرائت قرآن")}, nullptr, 90000));
    const Samples want = SoundMatch::expected(lesson, 3);
    const qint64 wantMs = qint64(want.size()) * 1000 / recorder.rate();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound() >= wantMs + 500, 60000); // the three plays
    const Samples rec = recorder.stop();
    QVERIFY(program.isRunning());

    const qint64 first = SoundMatch::firstSound(rec);
    QVERIFY2(first >= 0, "nothing was heard");
    const qint64 at = SoundMatch::locate(rec, want, first - 800, first + 800);
    QVERIFY2(at >= 0, "what was heard does not begin like the lesson");
    NEMLOR_VERIFY_HEARD(rec, at, want);
}

QTEST_GUILESS_MAIN(TestAccessibleChoice)
#include "tst_accessiblechoice.moc"
