// The real program prints nothing on stderr in normal use: started, a lesson chosen and heard
// three times, closed; and with no sound server to be found, where its own dialog says so. On
// X11 the lesson is clicked (xdotool) and the window closed as a window manager closes it; on
// Wayland, where a test cannot reach the window, the lesson and the dialog's button are chosen
// through AT-SPI (tests/support/atspi-choose), and the program is ended from outside.
#include "amrfixtures.h"
#include "guipinger.h"
#include "lessonprogram.h"
#include "sinkrecorder.h"
#include "soundmatch.h"
#include "windowplaces.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace AmrFormat;

namespace
{
const QString lesson = QStringLiteral("Option94"); // \TARIKH-GHERAAT.amr
const QString playerDialog = QStringLiteral("خطاي پخش");

bool onWayland()
{
    return qgetenv("QT_QPA_PLATFORM") == "wayland";
}
} // namespace

class TestQuietRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void lessonHeardThenClosed();
    void noSoundServer();

private:
    // The test's environment without its own logging rules: the program's defaults.
    static QProcessEnvironment plainEnvironment();
    void start(const QProcessEnvironment &env);
    void chooseLesson();
    // Closes the window (X11) or ends the program (Wayland) and checks that stderr stayed empty.
    void endQuietly();
    static bool atspiChoose(qint64 pid, const QString &name, const QString &action);

    std::unique_ptr<WindowPlaces> m_places;
    std::unique_ptr<LessonProgram> m_program;
    QByteArray m_lesson;
};

void TestQuietRun::initTestCase()
{
    const bool ready = onWayland()
                           ? SinkRecorder::available() &&
                                 qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") &&
                                 !QStandardPaths::findExecutable(QStringLiteral("python3"),
                                                                 {QStringLiteral("/usr/bin")})
                                      .isEmpty()
                           : LessonProgram::environmentReady();
    if (!ready) {
        if (qgetenv("CI") == "true")
            QFAIL("no display or sound server: run inside scripts/with-test-env");
        QSKIP("needs scripts/with-test-env (on Wayland with --bus and python3-pyatspi)");
    }
    m_places = std::make_unique<WindowPlaces>();
    m_lesson = AmrFixtures::encode(Band::Narrow, 7, false, 50); // 1 s
}

void TestQuietRun::init()
{
    m_program = std::make_unique<LessonProgram>();
    QVERIFY(m_program->isValid());
    QVERIFY(m_program->writeFile(QStringLiteral("TARIKH-GHERAAT.amr"), m_lesson));
    m_program->keepErrorOutput();
}

void TestQuietRun::cleanup()
{
    m_program.reset();
}

QProcessEnvironment TestQuietRun::plainEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    if (onWayland())
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return env;
}

bool TestQuietRun::atspiChoose(qint64 pid, const QString &name, const QString &action)
{
    return LessonProgram::run(QStringLiteral(NEMLOR_SOURCE_DIR "/tests/support/atspi-choose"),
                              {QString::number(pid), name, action}, nullptr, 90000);
}

void TestQuietRun::start(const QProcessEnvironment &env)
{
    m_program->setEnvironment(env);
    QVERIFY2(onWayland() ? m_program->startUnseen() : m_program->start(),
             "the program did not start");
}

void TestQuietRun::chooseLesson()
{
    if (onWayland())
        QVERIFY(atspiChoose(m_program->pid(), m_places->lesson(lesson).caption,
                            QStringLiteral("Toggle")));
    else
        QVERIFY(m_program->click(m_places->lesson(lesson).click));
}

void TestQuietRun::endQuietly()
{
    QVERIFY(m_program->isRunning());
    if (onWayland()) {
        m_program->kill();
    } else {
        GuiPinger(m_program->window().toUInt()).requestClose();
        QVERIFY2(m_program->process().waitForFinished(30000), "the window did not close");
        QCOMPARE(m_program->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program->process().exitCode(), 0);
    }
    QCOMPARE(QString::fromLocal8Bit(m_program->errorOutput()), QString());
}

void TestQuietRun::lessonHeardThenClosed()
{
    SinkRecorder recorder;
    QVERIFY(recorder.start(m_program->filePath(QStringLiteral("monitor.raw"))));
    start(plainEnvironment());
    if (QTest::currentTestFailed())
        return;
    chooseLesson();
    if (QTest::currentTestFailed())
        return;
    // Heard from its start to its third end, and a moment of silence after.
    const qint64 length = qint64(SoundMatch::expected(m_lesson, 3).size());
    qint64 first = -1;
    QTRY_VERIFY_WITH_TIMEOUT((first = SoundMatch::firstSound(recorder.samples())) >= 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        qint64(recorder.samples().size()) >= first + length + recorder.rate() / 2, 20000);
    recorder.stop();
    endQuietly();
}

void TestQuietRun::noSoundServer()
{
    QTemporaryDir nowhere;
    QProcessEnvironment env = plainEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"),
               QStringLiteral("unix:") + nowhere.path() + QStringLiteral("/native"));
    // Nor PipeWire's daemon, which the program would speak to where it serves the sound.
    env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), nowhere.path());
    start(env);
    if (QTest::currentTestFailed())
        return;
    chooseLesson();
    if (QTest::currentTestFailed())
        return;
    // The program's own word for it, the player's dialog, closed by its button.
    if (onWayland()) {
        QVERIFY(atspiChoose(m_program->pid(), QStringLiteral("باشه"), QStringLiteral("Press")));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_program->windowsTitled(playerDialog).size(), 1, 20000);
        QVERIFY(m_program->key(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(m_program->windowsTitled(playerDialog).isEmpty(), 10000);
        // Done with it (a window blocked by the dialog refuses to close).
        QVERIFY(m_program->settle());
    }
    endQuietly();
}

QTEST_MAIN(TestQuietRun)
#include "tst_quietrun.moc"
