// The sound server going away and coming back, under the real program: absent at start, killed
// while a lesson plays, started again at once or after a long time. The player reports each loss
// once in its own dialog and stays ready, and the GUI thread keeps answering throughout. Runs
// inside scripts/with-test-env for the display; the sound server is the test's own, so that killing
// it disturbs no other test.
#include "amrfixtures.h"
#include "guipinger.h"
#include "lessonprogram.h"
#include "sinkrecorder.h"
#include "soundmatch.h"
#include "soundserver.h"
#include "windowplaces.h"

#include <QStandardPaths>
#include <QTest>

using namespace AmrFormat;
using Samples = SoundMatch::Samples;

namespace
{
const QString lesson = QStringLiteral("Option94"); // \TARIKH-GHERAAT.amr
const QString lessonPath = QStringLiteral("TARIKH-GHERAAT.amr");
const QString playerDialog = QStringLiteral("خطاي پخش");
const QString runtimeErrorBox = QStringLiteral("nemlor");
} // namespace

class TestSoundServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void absentAtStart();
    void killedWhilePlayingThenBack();
    void awayLongThenBack();
    void restartedBeforeTheFirstClick();
    void frozenWhilePlaying();
    void withoutTheSoundModule();

private:
    // Starts the program with this environment and watches its GUI thread.
    void startWatched(const QProcessEnvironment &env);
    // Starts the program on `server` and checks that a lesson sounds there.
    void startPlaying(SoundServer &server);
    // Exactly one player dialog comes, and no second after it; then it is closed.
    void oneDialogThenClose();
    // A click on the lesson that brings exactly one player dialog, which is then closed.
    void clickForOneDialog();
    // A click on the lesson, heard three times exactly, with no dialog of either kind.
    void verifyNextClickPlays(SoundServer &server);
    void closeTheDialog();
    void verifyPlays(const Samples &rec);
    void reportPings(const char *what);

    std::unique_ptr<WindowPlaces> m_places;
    QTemporaryDir m_scratch;
    QByteArray m_lesson;
    std::unique_ptr<LessonProgram> m_program;
    std::unique_ptr<GuiPinger> m_pinger;
};

void TestSoundServer::initTestCase()
{
    if (!qEnvironmentVariableIsSet("DISPLAY") ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty() ||
        QStandardPaths::findExecutable(SoundServer::onPipeWire() ? QStringLiteral("pipewire-pulse")
                                                                 : QStringLiteral("pulseaudio"))
            .isEmpty()) {
        if (qgetenv("CI") == "true")
            QFAIL("no display or sound server: run inside scripts/with-test-env");
        QSKIP("needs scripts/with-test-env (a display, xdotool, the sound server)");
    }
    m_places = std::make_unique<WindowPlaces>();
    m_lesson = AmrFixtures::encode(Band::Narrow, 7, false, 100); // 2 s
}

void TestSoundServer::init()
{
    m_program = std::make_unique<LessonProgram>();
    QVERIFY(m_program->isValid());
    QVERIFY(m_program->writeFile(lessonPath, m_lesson));
}

void TestSoundServer::cleanup()
{
    if (m_pinger)
        m_pinger->stop();
    m_pinger.reset();
    m_program.reset();
}

void TestSoundServer::closeTheDialog()
{
    QVERIFY(m_program->key(QStringLiteral("Return")));
    QTRY_VERIFY(m_program->windowsTitled(playerDialog).isEmpty());
}

void TestSoundServer::reportPings(const char *what)
{
    const GuiPinger::Stats ping = m_pinger->stop();
    qInfo("%s: GUI thread answered %d pings, slowest %.1f ms, median %.1f ms, %d lost", what,
          ping.count, ping.maxMs, ping.medianMs, ping.lost);
    QVERIFY(ping.count > 0);
    QCOMPARE(ping.lost, 0);
    // Generous: a loaded machine. The figure itself goes in the log.
    QVERIFY2(ping.maxMs < GuiPinger::bound(2000),
             qPrintable(QStringLiteral("the window froze for %1 ms").arg(ping.maxMs)));
}

void TestSoundServer::verifyPlays(const Samples &rec)
{
    const Samples want = SoundMatch::expected(m_lesson, 3);
    QString why;
    const qint64 at = SoundMatch::atFirstSound(rec, want, &why);
    QVERIFY2(at >= 0, qPrintable(why));
    NEMLOR_VERIFY_HEARD(rec, at, want);
}

void TestSoundServer::startWatched(const QProcessEnvironment &env)
{
    m_program->setEnvironment(env);
    QVERIFY(m_program->start());
    m_pinger = std::make_unique<GuiPinger>(m_program->window().toUInt());
    m_pinger->start();
}

void TestSoundServer::oneDialogThenClose()
{
    QTRY_COMPARE_WITH_TIMEOUT(m_program->windowsTitled(playerDialog).size(), 1, 10000);
    QTest::qWait(1000); // a wait about time: a second in which no second dialog comes
    QCOMPARE(m_program->windowsTitled(playerDialog).size(), 1);
    closeTheDialog();
}

void TestSoundServer::clickForOneDialog()
{
    QVERIFY(m_program->click(m_places->lesson(lesson).click));
    oneDialogThenClose();
}

void TestSoundServer::startPlaying(SoundServer &server)
{
    startWatched(server.environment());
    if (QTest::currentTestFailed())
        return;
    {
        SinkRecorder recorder;
        recorder.setEnvironment(server.environment());
        QVERIFY(recorder.start(m_program->filePath(QStringLiteral("before.raw"))));
        QVERIFY(m_program->click(m_places->lesson(lesson).click));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound() >= 500, 10000);
        const Samples rec = recorder.stop();
        QVERIFY2(SoundMatch::firstSound(rec) >= 0, "the lesson did not play before the kill");
    }
}

void TestSoundServer::verifyNextClickPlays(SoundServer &server)
{
    SinkRecorder recorder;
    recorder.setEnvironment(server.environment());
    QVERIFY(recorder.start(m_program->filePath(QStringLiteral("after.raw"))));
    QVERIFY(m_program->click(m_places->lesson(lesson).click));
    const qint64 wantMs = qint64(SoundMatch::expected(m_lesson, 3).size()) / 8;
    QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound() >= wantMs + 500, wantMs + 30000);
    const Samples rec = recorder.stop();
    QVERIFY(m_program->windowsTitled(playerDialog).isEmpty());
    QVERIFY(m_program->windowsTitled(runtimeErrorBox).isEmpty());
    QVERIFY2(m_program->isRunning(), qPrintable(QStringLiteral("the program ended with status %1")
                                                    .arg(m_program->process().exitCode())));
    verifyPlays(rec);
}

void TestSoundServer::absentAtStart()
{
    SoundServer server(m_scratch.filePath(QStringLiteral("absent")));
    startWatched(server.environment()); // its socket is not there yet
    if (QTest::currentTestFailed())
        return;

    // A clear message at the first play, not before (a wait about time: half a second without
    // one), and at once.
    QTest::qWait(500);
    QVERIFY(m_program->windowsTitled(playerDialog).isEmpty());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_program->click(m_places->lesson(lesson).click));
    QTRY_COMPARE_WITH_TIMEOUT(m_program->windowsTitled(playerDialog).size(), 1, 10000);
    qInfo("the dialog came %lld ms after the click", clock.elapsed());
    QTest::qWait(1000); // a wait about time: a second in which no second dialog comes
    QCOMPARE(m_program->windowsTitled(playerDialog).size(), 1);
    closeTheDialog();

    // Asked again, it says so again: once for each click.
    clickForOneDialog();
    QVERIFY(m_program->windowsTitled(runtimeErrorBox).isEmpty());
    QVERIFY(m_program->isRunning());
    reportPings("no server");
}

void TestSoundServer::killedWhilePlayingThenBack()
{
    SoundServer server(m_scratch.filePath(QStringLiteral("killed")));
    QVERIFY(server.start());
    startPlaying(server);
    if (QTest::currentTestFailed())
        return;

    // Killed while the lesson plays, and back a moment later, as a restarted server is: one
    // report. Qt's sound backend tries once to connect again, 3 s after the loss; a server
    // away for longer than that it never finds again (Qt 6.4).
    server.kill();
    QTRY_COMPARE_WITH_TIMEOUT(m_program->windowsTitled(playerDialog).size(), 1, 10000);
    QVERIFY(server.start());
    QTest::qWait(1500); // a wait about time: no second report for the server's return
    QCOMPARE(m_program->windowsTitled(playerDialog).size(), 1);
    QVERIFY(m_program->windowsTitled(runtimeErrorBox).isEmpty());
    QVERIFY(m_program->isRunning());
    closeTheDialog();

    // Back again: the next click plays, all three times.
    verifyNextClickPlays(server);
    if (QTest::currentTestFailed())
        return;
    reportPings("server killed and started again");
}

void TestSoundServer::awayLongThenBack()
{
    SoundServer server(m_scratch.filePath(QStringLiteral("away")));
    QVERIFY(server.start());
    startPlaying(server);
    if (QTest::currentTestFailed())
        return;

    // Lost while playing: one report.
    server.kill();
    oneDialogThenClose();

    // Still away: a click says so, once.
    clickForOneDialog();

    // Away for longer than Qt 6.4's backend ever looks for it again (a wait about time: 6 s
    // away), then back: the next click plays, all three times.
    QTest::qWait(6000);
    QVERIFY(server.start());
    verifyNextClickPlays(server);
    if (QTest::currentTestFailed())
        return;
    reportPings("server away for 7 s and started again");
}

void TestSoundServer::restartedBeforeTheFirstClick()
{
    // The program reaches the server and opens a stream for the first lesson as soon as its
    // window is up. A server that goes and comes back before that lesson is no loss to report,
    // and the first click plays on the new server.
    SoundServer server(m_scratch.filePath(QStringLiteral("restarted")));
    QVERIFY(server.start());
    startWatched(server.environment());
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(server.lessonStreams() == 1, 10000); // the stream opened ahead
    server.kill();
    QTest::qWait(1500); // a wait about time: the loss noticed, and no dialog for it
    QVERIFY(m_program->windowsTitled(playerDialog).isEmpty());
    QVERIFY(server.start());
    verifyNextClickPlays(server);
    if (QTest::currentTestFailed())
        return;
    reportPings("server restarted before the first click");
}

void TestSoundServer::frozenWhilePlaying()
{
    // A server that keeps the connection and answers nothing (stopped by SIGSTOP): clicks cost
    // the window no more than the player's own bounded waits (2 s to open a stream), and once
    // the server answers again, a click plays.
    SoundServer server(m_scratch.filePath(QStringLiteral("frozen")));
    QVERIFY(server.start());
    startPlaying(server);
    if (QTest::currentTestFailed())
        return;
    server.freeze();
    QVERIFY(m_program->click(m_places->lesson(lesson).click));
    QTest::qWait(4000); // a wait about time: the window watched while the server is frozen
    QVERIFY(m_program->isRunning());
    QVERIFY(m_program->windowsTitled(runtimeErrorBox).isEmpty());
    const GuiPinger::Stats frozen = m_pinger->stop();
    qInfo("server frozen: GUI thread answered %d pings, slowest %.1f ms, median %.1f ms, %d lost",
          frozen.count, frozen.maxMs, frozen.medianMs, frozen.lost);
    QCOMPARE(frozen.lost, 0);
    QVERIFY2(frozen.maxMs < GuiPinger::bound(2000 + 1500),
             qPrintable(QStringLiteral("the window froze for %1 ms").arg(frozen.maxMs)));

    server.thaw();
    m_pinger->start();
    // The player may have said, once, that the server did not answer: dialogs looked for until
    // none has come for 1.5 s (a wait about time).
    int dialogs = 0;
    for (QElapsedTimer quiet; !quiet.isValid() || quiet.elapsed() < 1500;) {
        QTest::qWait(100);
        if (m_program->windowsTitled(playerDialog).isEmpty()) {
            if (!quiet.isValid())
                quiet.start();
            continue;
        }
        QVERIFY2(++dialogs <= 1, "more than one player dialog for the click");
        closeTheDialog();
        if (QTest::currentTestFailed())
            return;
        quiet.invalidate();
    }
    qInfo("%d player dialog for the click", dialogs);
    verifyNextClickPlays(server);
    if (QTest::currentTestFailed())
        return;
    reportPings("server frozen, then answering again");
}

void TestSoundServer::withoutTheSoundModule()
{
    // A broken installation: the outputs' module is not beside the program. The window comes
    // up as ever; each click says in the player's dialog that no sound can play.
    QVERIFY(m_program->removeSoundModule());
    startWatched(QProcessEnvironment::systemEnvironment());
    if (QTest::currentTestFailed())
        return;
    QTest::qWait(500); // a wait about time: half a second without a dialog before any click
    QVERIFY(m_program->windowsTitled(playerDialog).isEmpty());
    for (int click = 0; click < 2; ++click) {
        clickForOneDialog();
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY(m_program->windowsTitled(runtimeErrorBox).isEmpty());
    QVERIFY(m_program->isRunning());
    reportPings("no sound module");
}

QTEST_MAIN(TestSoundServer)
#include "tst_soundserver.moc"
