// The animated pictures on a real display: who runs on which page, the shared decoded copy,
// what shows through transparent pixels, and crisp pixels on a scaled screen.
#include "app/waghf0.h"
#include "testservices.h"
#include "ui/anigif.h"
#include "ui/gifpicture.h"
#include "ui/tabstrip.h"

#include <QScreen>
#include <QTabBar>
#include <QThread>
#include <QtTest>

namespace
{

const QString candle = QStringLiteral(":/pictures/candle.gif");

// On Wayland a client cannot read the screen: weston (started with --debug) takes the shot, the
// top-level window is found in it by its own corners, and the element cut out of it.
QImage onWestonScreen(QWidget *w)
{
    QWidget *top = w->window();
    // What the window drew last goes to the compositor when its event loop next runs; callers
    // read the screen again until it shows what they wait for.
    QCoreApplication::processEvents();
    QTemporaryDir dir;
    QProcess shooter;
    shooter.setWorkingDirectory(dir.path());
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(10000))
        return QImage();
    const QStringList files =
        QDir(dir.path()).entryList({QStringLiteral("wayland-screenshot-*.png")});
    if (files.isEmpty())
        return QImage();
    const QImage screen = QImage(dir.filePath(files.first())).convertToFormat(QImage::Format_RGB32);
    const QImage own = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int width = own.width(), height = own.height();
    const QPoint corners[] = {{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}};
    // Qt's title bar has the window's colour, so the corners alone match there too, and one
    // pixel off as well: of the places whose corners match, the one whose middle row and column
    // match best (all but a few pixels, where a picture may have moved on).
    auto linesMatching = [&](int x, int y) {
        int same = 0;
        for (int i = 0; i < width; ++i)
            same += screen.pixel(x + i, y + height / 2) == own.pixel(i, height / 2);
        for (int i = 0; i < height; ++i)
            same += screen.pixel(x + width / 2, y + i) == own.pixel(width / 2, i);
        return same;
    };
    int best = (width + height) * 9 / 10;
    QPoint found(-1, -1);
    for (int y = 0; y + height <= screen.height(); ++y)
        for (int x = 0; x + width <= screen.width(); ++x) {
            bool match = true;
            for (const QPoint &c : corners)
                match = match && screen.pixel(x + c.x(), y + c.y()) == own.pixel(c);
            const int same = match ? linesMatching(x, y) : 0;
            if (same > best) {
                best = same;
                found = QPoint(x, y);
            }
        }
    if (found.x() >= 0)
        return screen.copy(QRect(found + w->mapTo(top, QPoint(0, 0)), w->size()));
    return QImage();
}

QImage onScreen(QWidget *w)
{
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        return onWestonScreen(w);
    QImage shot = w->screen()->grabWindow(w->winId()).toImage();
    shot.setDevicePixelRatio(w->devicePixelRatioF());
    return shot;
}

// What the display shows of the element every 50 ms for 1.4 s (a wait about time: the
// butterfly's cycle is 1.05 s).
QList<QImage> shownForASecond(QWidget *w)
{
    QList<QImage> shots;
    for (int i = 0; i < 28; ++i) {
        shots.append(onScreen(w).convertToFormat(QImage::Format_RGB32));
        QTest::qWait(50);
    }
    return shots;
}

// Holds a picture on the frame it shows, with the event loop still running: its frame timer's
// events are eaten, so the compositor is still given what the program sends meanwhile.
class FrameHold : public QObject
{
public:
    explicit FrameHold(QObject *picture) : m_picture(picture) { picture->installEventFilter(this); }
    ~FrameHold() override { m_picture->removeEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Timer; }

private:
    QObject *m_picture;
};

// Whether the display comes to show `expected` (by default what the element paints now) within
// `boundMs`. On X11 the first shot already does: the grab goes to the X server over the
// connection the frame switch went by. A Wayland compositor shows a committed buffer only at its
// next repaint, so its screenshots are taken again until they show it; a wrong frame that stays
// fails.
bool displayComesToShow(QWidget *w, QImage expected = {}, int boundMs = 5000)
{
    if (expected.isNull())
        expected = w->grab().toImage();
    expected = expected.convertToFormat(QImage::Format_RGB32);
    QDeadlineTimer deadline(boundMs);
    do {
        if (onScreen(w).convertToFormat(QImage::Format_RGB32) == expected)
            return true;
        QTest::qWait(20); // the compositor's next repaint
    } while (!deadline.hasExpired());
    return false;
}

// mutter has no screenshooter that a client may call (GNOME Shell's is the shell's own).
bool screenReadable()
{
    return qgetenv("NEMLOR_TEST_DISPLAY") != "mutter";
}

#define REQUIRE_READABLE_SCREEN()                                                                  \
    do {                                                                                           \
        if (!screenReadable())                                                                     \
            QSKIP("the screen cannot be read on mutter");                                          \
    } while (false)

// Frames change on the server, without a repaint, only on X11.
bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QColor colorAt(const QImage &shot, QPoint p)
{
    const qreal dpr = shot.devicePixelRatio();
    return shot.pixelColor(int(p.x() * dpr), int(p.y() * dpr));
}

} // namespace

class TestAniGif : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void runsOnlyOnTheCurrentPage_data();
    void runsOnlyOnTheCurrentPage();
    void framesAdvanceWhileShown();
    void candlesShareOneDecodedCopy();
    void transparentPixels_data();
    void transparentPixels();
    void onePixelIsOneScaledSquare();
    void theDisplayShowsTheCurrentFrame();
    void everyLookIsShown();
    void aStoppedPictureStaysStill();
    void onlyThePicturesHaveWindowsOfTheirOwn();

private:
    QList<AniGif *> elements() const;
    TestServices m_services;
    std::unique_ptr<Waghf0> m_window;
};

void TestAniGif::init()
{
    // as main() sets it
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    m_window = std::make_unique<Waghf0>(m_services.services);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestAniGif::cleanup()
{
    m_window.reset();
}

QList<AniGif *> TestAniGif::elements() const
{
    QList<AniGif *> list;
    for (int i = 0; i < 6; ++i)
        list.append(m_window->findChild<AniGif *>(QStringLiteral("AniGIF1_%1").arg(i)));
    return list;
}

void TestAniGif::runsOnlyOnTheCurrentPage_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QList<int>>("running"); // element indices; the butterfly always
    QTest::newRow("page 1") << 1 << QList<int>{0, 1, 3};
    QTest::newRow("page 2") << 2 << QList<int>{3};
    QTest::newRow("page 3") << 3 << QList<int>{3, 4, 5};
    QTest::newRow("back to page 0") << 0 << QList<int>{2, 3};
}

void TestAniGif::runsOnlyOnTheCurrentPage()
{
    QFETCH(int, page);
    QFETCH(QList<int>, running);

    const QList<AniGif *> gifs = elements();
    QVERIFY(!gifs.contains(nullptr));
    for (int i = 0; i < 6; ++i)
        QCOMPARE(gifs[i]->isRunning(), i == 2 || i == 3); // page 0 is current at start

    QTabBar *bar = m_window->tabStrip()->tabBar();
    const int other = page == 0 ? 2 : 0;
    // go through another page first, so "back to page 0" really comes back
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(other).center());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
    QCOMPARE(m_window->tabStrip()->currentPage(), page);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(gifs[i]->isVisible(), running.contains(i));
        QCOMPARE(gifs[i]->isRunning(), running.contains(i));
    }
}

void TestAniGif::framesAdvanceWhileShown()
{
    AniGif *butterfly = elements().at(3);
    AniGif *hidden = elements().at(0); // page 1's candle
    const int before = hidden->currentFrame();
    QSet<int> seen;
    QTRY_VERIFY_WITH_TIMEOUT((seen.insert(butterfly->currentFrame()), seen.size() == 7), 3000);
    QCOMPARE(hidden->currentFrame(), before);
}

void TestAniGif::candlesShareOneDecodedCopy()
{
    const QList<AniGif *> gifs = elements();
    const GifPicture *shared = gifs[0]->sharedPicture();
    QVERIFY(shared);
    for (int i : {1, 2, 4, 5})
        QCOMPARE(gifs[i]->sharedPicture(), shared);
    QVERIFY(gifs[3]->sharedPicture());
    QVERIFY(gifs[3]->sharedPicture() != shared);
    QCOMPARE(GifPicture::load(candle).get(), shared);
}

void TestAniGif::transparentPixels_data()
{
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<QColor>("corner"); // where the picture is transparent
    QTest::newRow("container shows") << true << QColor(0, 160, 160);
    QTest::newRow("backColor shows") << false << QColor(0xC0, 0xC0, 0xC0);
}

void TestAniGif::transparentPixels()
{
    QFETCH(bool, transparent);
    QFETCH(QColor, corner);

    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(0, 160, 160));
    parent.setPalette(pal);
    parent.resize(40, 40);
    auto *gif = new AniGif(&parent);
    gif->setAutoPlay(false); // frame 0 only, so the colours below are known
    gif->setTransparent(transparent);
    gif->setPicture(candle);
    gif->move(5, 5);
    gif->resize(gif->sizeHint());
    QCOMPARE(gif->sizeHint(), QSize(24, 24));
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    // as the widget paints itself, and as the display shows it
    for (const bool screen : {false, true}) {
        if (screen && !screenReadable())
            break;
        auto shot = [&] { return screen ? onScreen(&parent) : parent.grab().toImage(); };
        QTRY_COMPARE(colorAt(shot(), {5, 5}), corner);
        QCOMPARE(colorAt(shot(), {5 + 11, 5 + 14}), QColor(200, 24, 28));  // the wax
        QCOMPARE(colorAt(shot(), {5 + 6, 5 + 19}), QColor(252, 220, 104)); // the brass
    }
}

void TestAniGif::onePixelIsOneScaledSquare()
{
    AniGif *butterfly = elements().at(3);
    const QImage shot = butterfly->grab().toImage();
    const int dpr = qRound(shot.devicePixelRatio());
    QCOMPARE(shot.size(), QSize(80, 60) * dpr);
    // With QT_SCALE_FACTOR=2 (the second run of this test) each picture pixel becomes a
    // uniform 2 x 2 square: no smoothing, no lost rows.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) != shot.pixel(x - x % dpr, y - y % dpr))
                QFAIL(qPrintable(QStringLiteral("blurred at (%1, %2)").arg(x).arg(y)));
}

void TestAniGif::theDisplayShowsTheCurrentFrame()
{
    REQUIRE_READABLE_SCREEN();
    AniGif *butterfly = elements().at(3);
    // the frames shown apart from the window's own buffer, on the X server or in a subsurface;
    // elsewhere (Windows) Qt paints each into the window
    if (onX11())
        QTRY_VERIFY(butterfly->switchesOnServer());
    else if (QGuiApplication::platformName() == QLatin1String("wayland"))
        QTRY_VERIFY(butterfly->hasFrameWindow());
    else
        QVERIFY(!butterfly->switchesOnServer() && !butterfly->hasFrameWindow());
    // wings rising: a frame the first one is not, held there while the display is read
    QTRY_COMPARE_WITH_TIMEOUT(butterfly->currentFrame(), 0, 3000);
    const QImage first = butterfly->grab().toImage();
    QTRY_COMPARE_WITH_TIMEOUT(butterfly->currentFrame(), 4, 3000);
    FrameHold hold(butterfly);
    QCOMPARE(butterfly->currentFrame(), 4);
    QVERIFY2(displayComesToShow(butterfly), "the display kept showing another frame than 4");
    // and the check is no formality: the first frame, which stands nowhere now, is never found
    QVERIFY(butterfly->grab().toImage() != first);
    QVERIFY(!displayComesToShow(butterfly, first, 1000));
}

void TestAniGif::everyLookIsShown()
{
    REQUIRE_READABLE_SCREEN();
    AniGif *butterfly = elements().at(3);
    auto countDistinct = [](const QList<QImage> &images) {
        QList<QImage> distinct;
        for (const QImage &image : images)
            if (!distinct.contains(image))
                distinct.append(image);
        return distinct.size();
    };
    QList<QImage> frames; // some of its seven frames look the same
    for (const GifPicture::Frame &frame : butterfly->sharedPicture()->frames())
        frames.append(frame.pixmap.toImage());
    // every look of the picture, while it runs: a compositor's screenshot can take longer than
    // a frame lasts, so the display is read until each look was seen, within some cycles
    const int looks = countDistinct(frames);
    QList<QImage> seen;
    QDeadlineTimer deadline(15000);
    while (countDistinct(seen) < looks && !deadline.hasExpired()) {
        seen.append(onScreen(butterfly).convertToFormat(QImage::Format_RGB32));
        QTest::qWait(30);
    }
    QCOMPARE(countDistinct(seen), looks);
}

void TestAniGif::aStoppedPictureStaysStill()
{
    REQUIRE_READABLE_SCREEN();
    AniGif *butterfly = elements().at(3);
    QTRY_VERIFY(butterfly->currentFrame() >= 2); // some frames on from the first
    butterfly->setAutoPlay(false);
    QVERIFY(!butterfly->isRunning());
    const QImage first = butterfly->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // the first frame reaches the display (on Wayland at the compositor's next repaint) ...
    QVERIFY(displayComesToShow(butterfly));
    // ... and nothing the server still held of the running picture shows after it
    for (const QImage &shot : shownForASecond(butterfly))
        QCOMPARE(shot, first);
}

void TestAniGif::onlyThePicturesHaveWindowsOfTheirOwn()
{
    // a native window must not drag the rest of the window's controls into native windows
    QStringList native;
    for (QWidget *w : m_window->findChildren<QWidget *>())
        if (w->internalWinId() && !qobject_cast<AniGif *>(w))
            native << w->objectName() + QLatin1Char(' ') +
                          QLatin1String(w->metaObject()->className());
    QCOMPARE(native, QStringList());
}

QTEST_MAIN(TestAniGif)
#include "tst_anigif.moc"
