// What the window shows: labels, lines and coloured boxes, checked on the drawn pixels where a
// picture says more than a property.
#include "app/fontsetup.h"
#include "app/waghf0.h"
#include "player/mediaplayer.h"
#include "screenshots.h"
#include "testservices.h"
#include "ui/autosizelabel.h"
#include "ui/tabstrip.h"

#include <QRadioButton>
#include <QtTest>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace
{

class SilentPlayer : public MediaPlayer, public PlayerControls
{
public:
    PlayerControls &controls() override { return *this; }
    void stop() override {}
    void play() override {}
    void pause() override {}
    void setURL(const QString &path) override { m_url = path; }
    QString URL() const override { return m_url; }
    void chooseLesson(const QString &, const QString &) override {}

private:
    QString m_url;
};

struct LabelLook {
    const char *name;
    Qt::Alignment alignment;
    bool opaque;
};

const LabelLook labels[] = {
    {"Label8", Qt::AlignLeft, false},     {"Label1", Qt::AlignHCenter, false},
    {"Label2", Qt::AlignHCenter, true},   {"Label15", Qt::AlignHCenter, true},
    {"Label14", Qt::AlignHCenter, false}, {"Label16_0", Qt::AlignLeft, false},
    {"Label16_2", Qt::AlignLeft, false},
};

// A point in a control, in window pixels.
QPoint at(QWidget *window, const char *control, QPoint inside)
{
    return window->findChild<QWidget *>(QLatin1String(control))->mapTo(window, inside);
}

} // namespace

class TestLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setupFontSubstitutions();
        m_window = std::make_unique<Waghf0>(m_services.services);
        m_window->setPlayer(&m_player);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_scale = qEnvironmentVariableIntValue("QT_SCALE_FACTOR");
        if (m_scale < 1)
            m_scale = 1;
    }

    void labelSettings_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(labels)); ++i)
            QTest::newRow(labels[i].name) << i;
    }

    void labelSettings()
    {
        QFETCH(int, row);
        const LabelLook &l = labels[row];
        auto *label = m_window->findChild<AutoSizeLabel *>(QLatin1String(l.name));
        QVERIFY(label);
        QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, l.alignment);
        QCOMPARE(label->autoFillBackground(), l.opaque);
        QVERIFY(label->autoSize());
        QVERIFY(!label->wordWrap());
        QCOMPARE(label->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(label->frameShape(), QFrame::NoFrame);
    }

    void nowPlayingAtStart()
    {
        AutoSizeLabel *label = m_window->nowPlaying();
        QCOMPARE(label->text(), u"/"_s);
        QCOMPARE(label->geometry(), QRect(280, 488, 7, 30));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        // Red is what is drawn. The stroke is one pixel wide and smoothed, its pixels red over
        // the grey in part: Windows' font smoothing (Wine's GDI here) blends them lighter than
        // FreeType does, so a pixel counts when it is red and at least about a third covered.
        const QImage shot = grabWindow();
        int red = 0;
        for (int y = 488; y < 518; ++y)
            for (int x = 280; x < 287; ++x) {
                const QColor c = px(shot, x, y);
                red += c.red() > 200 && c.green() < 170 && c.blue() < 170 &&
                       std::abs(c.green() - c.blue()) < 16;
            }
        QVERIFY(red > 3);
    }

    // The label takes each title's size, one line high and exactly as wide as the text; its
    // left and top edges stay.
    void nowPlayingFollowsTheTitle_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("page");
        QTest::newRow("leading blank") << u"Option94"_s << -1;
        QTest::newRow("short") << u"Option149"_s << 0;
        QTest::newRow("trailing blank, wider than the room") << u"Option29"_s << 3;
        QTest::newRow("fatha") << u"Option12"_s << 3;
    }

    void nowPlayingFollowsTheTitle()
    {
        QFETCH(QString, button);
        QFETCH(int, page);
        if (page >= 0)
            m_window->tabStrip()->setCurrentPage(page);
        auto *b = m_window->findChild<QRadioButton *>(button);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() - 6, b->height() / 2));
        AutoSizeLabel *label = m_window->nowPlaying();
        const QString title = b->text();
        QCOMPARE(label->text(), title);
        const QFontMetrics fm(label->font());
        QCOMPARE(label->pos(), QPoint(280, 488));
        QCOMPARE(label->size(), QSize(fm.horizontalAdvance(title), fm.height()));
        if (title != title.trimmed())
            QVERIFY(label->width() > fm.horizontalAdvance(title.trimmed()));
        // What lies past the window's right edge is cut off there.
        const int room = m_window->width() - label->x();
        QCOMPARE(label->visibleRegion().boundingRect().width(), qMin(room, label->width()));
        m_window->tabStrip()->setCurrentPage(0);
    }

    // Colours as drawn, at points inside the controls (window pixels).
    void drawnColours_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QColor>("colour");
        QWidget *w = m_window.get();
        QTest::newRow("grey rule, page 1")
            << 1 << at(w, "XPFrame1", {300, 88}) << QColor(192, 192, 192);
        QTest::newRow("grey rule to the frame's edge")
            << 1 << at(w, "XPFrame1", {591, 88}) << QColor(192, 192, 192);
        QTest::newRow("light green box, page 2")
            << 2 << at(w, "Label15", {1, 1}) << QColor(192, 255, 192);
        QTest::newRow("cyan rule, two pixels wide")
            << 2 << at(w, "XPFrame3", {300, 1}) << QColor(0, 255, 255);
        QTest::newRow("cyan rule, top row")
            << 2 << at(w, "XPFrame3", {300, 0}) << QColor(0, 255, 255);
        QTest::newRow("light cyan frame, page 3")
            << 3 << at(w, "XPFrame2", {10, 70}) << QColor(192, 255, 255);
        QTest::newRow("grey rule, page 3")
            << 3 << at(w, "XPFrame2", {300, 88}) << QColor(192, 192, 192);
        QTest::newRow("orange rule") << 3 << at(w, "XPFrame2", {300, 120}) << QColor(255, 128, 0);
        QTest::newRow("light red rule")
            << 3 << at(w, "XPFrame2", {300, 152}) << QColor(255, 128, 128);
        QTest::newRow("light green lesson, page 1")
            << 1 << at(w, "Option6", {2, 2}) << QColor(192, 255, 192);
        QTest::newRow("light green lesson, page 3")
            << 3 << at(w, "Option8", {2, 2}) << QColor(192, 255, 192);
        QTest::newRow("heading on the frame's light cyan")
            << 3 << at(w, "Label14", {0, 0}) << QColor(192, 255, 255);
    }

    void drawnColours()
    {
        QFETCH(int, page);
        QFETCH(QPoint, point);
        QFETCH(QColor, colour);
        m_window->tabStrip()->setCurrentPage(page);
        const QImage shot = grabWindow();
        keepScreenshot(shot, QStringLiteral("look-x%1-page-%2.png").arg(m_scale).arg(page));
        QCOMPARE(px(shot, point.x(), point.y()), colour);
        m_window->tabStrip()->setCurrentPage(0);
    }

    // What the display itself shows (the pictures change frames on the X server): the
    // candle's transparent corner lets the frame's light cyan through.
    void transparentCandleOverLightCyan()
    {
        if (QGuiApplication::platformName() == u"wayland"_s)
            QSKIP("a Wayland client cannot read the screen: the picture tests compare the "
                  "compositor's screenshots");
        m_window->tabStrip()->setCurrentPage(3);
        QWidget *candle = m_window->findChild<QWidget *>(u"AniGIF1_4"_s);
        QVERIFY(candle->isVisible());
        const QPoint corner = candle->mapTo(m_window.get(), QPoint(0, 0));
        QTRY_COMPARE(px(m_window->screen()
                            ->grabWindow(m_window->winId(), corner.x(), corner.y(), 24, 24)
                            .toImage(),
                        0, 0),
                     QColor(192, 255, 255));
        m_window->tabStrip()->setCurrentPage(0);
    }

    // Under a scale factor the window grows by it; drawnColours, run at that scale, finds each
    // control's colours at the scaled places.
    void scaled()
    {
        QCOMPARE(grabWindow().size(), QSize(609, 519) * m_scale);
        QCOMPARE(m_window->windowHandle()->devicePixelRatio(), qreal(m_scale));
    }

private:
    QImage grabWindow() { return m_window->grab().toImage(); }
    // The colour at a window pixel, read at the device's scale.
    QColor px(const QImage &img, int x, int y) const
    {
        return img.pixelColor(x * m_scale + m_scale / 2, y * m_scale + m_scale / 2);
    }

    SilentPlayer m_player;
    TestServices m_services;
    std::unique_ptr<Waghf0> m_window;
    int m_scale = 1;
};

QTEST_MAIN(TestLook)
#include "tst_look.moc"
