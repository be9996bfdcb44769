// A control call that fails in a lesson click ends the real process through the run-time error
// box: the box appears, and once it is closed the process ends with a non-zero status. The
// process is the window of the program over a player made to fail (failingplayerhost).
#include "lessonprogram.h"
#include "windowplaces.h"

#include <QStandardPaths>
#include <QTest>

class TestRuntimeErrorExit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void failingCallEndsTheProgram_data();
    void failingCallEndsTheProgram();
};

void TestRuntimeErrorExit::initTestCase()
{
    if (!qEnvironmentVariableIsSet("DISPLAY") ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs a display and xdotool");
}

void TestRuntimeErrorExit::failingCallEndsTheProgram_data()
{
    QTest::addColumn<int>("failAt");
    QTest::newRow("stop") << 1;
    QTest::newRow("URL") << 2;
    QTest::newRow("play") << 3;
}

void TestRuntimeErrorExit::failingCallEndsTheProgram()
{
    QFETCH(int, failAt);
    const WindowPlaces places;
    LessonProgram program(QStringLiteral(FAILING_PLAYER_HOST));
    QVERIFY(program.isValid());
    program.setArguments({QString::number(failAt)});
    QVERIFY(program.start());
    QVERIFY(program.click(places.lesson(QStringLiteral("Option94")).click));
    QTRY_COMPARE_WITH_TIMEOUT(program.windowsTitled(QStringLiteral("nemlor")).size(), 1, 10000);
    QVERIFY(program.windowsTitled(QStringLiteral("خطاي پخش")).isEmpty());
    QVERIFY(program.isRunning()); // until the box is closed
    QVERIFY(program.key(QStringLiteral("Return")));
    QVERIFY(program.process().waitForFinished(10000));
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 1);
}

QTEST_MAIN(TestRuntimeErrorExit)
#include "tst_runtimeerrorexit.moc"
