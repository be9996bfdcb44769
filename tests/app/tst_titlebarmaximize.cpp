// The maximize button of the title bar that Qt draws on Wayland, pressed with a real pointer: the
// program on weston (scripts/with-test-env --display weston-x11), whose pointer is the X
// display's. Weston configures a maximized window to the whole screen and ends the connection of
// a client that keeps another size. The window must survive, come back to its size, and a lesson
// clicked afterwards must be heard three times.
#include "amrfixtures.h"
#include "lessonprogram.h"
#include "sinkrecorder.h"
#include "soundmatch.h"
#include "windowplaces.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

using namespace AmrFormat;
using namespace Qt::StringLiterals;
using Samples = SoundMatch::Samples;

namespace
{

// weston.ini's background in scripts/with-test-env.
const QRgb desktop = qRgb(0x40, 0x40, 0x40);
// The window as Qt's title bar frames it: 3 px at the sides and foot, 30 px of title above.
const QSize framed(609 + 6, 519 + 33);
const QPoint clientOrigin(3, 30);
// The title bar's maximize button (18 px square, its right edge 31 px from the frame's).
const QPoint maximizeButton(framed.width() - 40, 15);

// The window on the screen: the rows and columns that are mostly not the desktop, so that the
// pointer's small picture does not count.
QRect windowOnScreen(const QImage &screen)
{
    QRect found;
    for (int y = 0; y < screen.height(); ++y) {
        int covered = 0;
        for (int x = 0; x < screen.width(); ++x)
            covered += screen.pixel(x, y) != desktop;
        if (covered >= 300)
            found |= QRect(0, y, 1, 1);
    }
    if (found.isEmpty())
        return {};
    int left = -1, right = -1;
    for (int x = 0; x < screen.width(); ++x) {
        int covered = 0;
        for (int y = found.top(); y <= found.bottom(); ++y)
            covered += screen.pixel(x, y) != desktop;
        if (covered >= 300) {
            if (left < 0)
                left = x;
            right = x;
        }
    }
    return left < 0 ? QRect() : QRect(QPoint(left, found.top()), QPoint(right, found.bottom()));
}

QRect windowNow()
{
    return windowOnScreen(QGuiApplication::primaryScreen()->grabWindow(0).toImage());
}

bool pointerClick(const QPoint &onScreen)
{
    return LessonProgram::run(u"xdotool"_s, {u"mousemove"_s, QString::number(onScreen.x()),
                                             QString::number(onScreen.y()), u"click"_s, u"1"_s});
}

} // namespace

class TestTitleBarMaximize : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void maximizeButtonKeepsTheWindow();
};

void TestTitleBarMaximize::initTestCase()
{
    if (qgetenv("NEMLOR_TEST_DISPLAY") != "weston-x11" || !SinkRecorder::available()) {
        if (qgetenv("CI") == "true")
            QFAIL("run inside scripts/with-test-env --display weston-x11");
        QSKIP("needs scripts/with-test-env --display weston-x11");
    }
}

void TestTitleBarMaximize::maximizeButtonKeepsTheWindow()
{
    // Before the program: it is still read from when the program is ended, at the end.
    QByteArray protocol;
    LessonProgram program;
    QVERIFY(program.isValid());
    const QByteArray lesson = AmrFixtures::encode(Band::Narrow, 7, false, 100); // 2 s
    QVERIFY(program.writeFile(u"TARIKH-GHERAAT.amr"_s, lesson));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"wayland"_s);
    // What the program asks of the compositor, on its stderr.
    env.insert(u"WAYLAND_DEBUG"_s, u"client"_s);
    program.setEnvironment(env);
    program.process().setProcessChannelMode(QProcess::SeparateChannels);
    connect(&program.process(), &QProcess::readyReadStandardError, this,
            [&] { protocol += program.process().readAllStandardError(); });

    // Away from where the window may come, so that the pointer enters it only to click.
    QVERIFY(LessonProgram::run(u"xdotool"_s, {u"mousemove"_s, u"0"_s, u"0"_s}));
    QVERIFY(program.startUnseen());
    QRect shown;
    QTRY_VERIFY_WITH_TIMEOUT((shown = windowNow()).size() == framed, 30000);
    // Painted whole: two screens in a row the same.
    QImage before;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QImage now = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            const bool same = now == before;
            before = now;
            return same;
        },
        10000));

    QVERIFY(pointerClick(shown.topLeft() + maximizeButton));
    QTRY_VERIFY_WITH_TIMEOUT(protocol.contains(".set_maximized("), 10000);
    // Taken back: the compositor's maximized size taken first, then given back.
    QTRY_VERIFY_WITH_TIMEOUT(protocol.contains(".unset_maximized("), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!program.isRunning() || windowNow().size() == framed, 10000);
    QTest::qWait(500); // a wait about time: the program outlives the compositor's answer
    QVERIFY2(program.isRunning(), protocol.right(2000).constData());
    QVERIFY(!protocol.contains("error"));
    QCOMPARE(windowNow().size(), framed);
    shown = windowNow();

    SinkRecorder recorder;
    QVERIFY(recorder.start(program.filePath(u"monitor.raw"_s)));
    WindowPlaces places;
    QVERIFY(pointerClick(shown.topLeft() + clientOrigin + places.lesson(u"Option94"_s).click));
    const Samples want = SoundMatch::expected(lesson, 3);
    // the three plays heard, and half a second after them
    const qint64 wantMs = qint64(want.size()) * 1000 / recorder.rate();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound() >= wantMs + 500, int(wantMs) + 10000);
    const Samples rec = recorder.stop();
    QVERIFY(program.isRunning());
    const qint64 first = SoundMatch::firstSound(rec);
    QVERIFY2(first >= 0, "nothing was heard");
    const qint64 at = SoundMatch::locate(rec, want, first - 800, first + 800);
    QVERIFY2(at >= 0, "what was heard does not begin like the lesson");
    NEMLOR_VERIFY_HEARD(rec, at, want);
}

int main(int argc, char *argv[])
{
    // The test reads the X screen that weston draws into and moves the X pointer.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestTitleBarMaximize test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_titlebarmaximize.moc"
