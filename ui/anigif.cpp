#include "ui/anigif.h"

#include "ui/framewindow.h"
#include "ui/gifpicture.h"

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>

namespace
{

// One time line for every element: elements of the same picture change frames at the same
// instant, so their repaints merge into one pass.
const QElapsedTimer &timeLine()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock;
}

qint64 timeLineMs()
{
    return timeLine().elapsed();
}

} // namespace

AniGif::AniGif(QWidget *parent) : QWidget(parent)
{
    // A native window of its own (an X window), so that a frame change is this small window's
    // alone and never the whole window's: on X11 the server shows the frames it holds (see
    // composeFrames). On Wayland a frame window does that instead, as Qt draws a native child
    // widget into its top-level window's buffer there.
    // This element alone: with Qt::AA_DontCreateNativeWidgetSiblings (set in main()), Qt makes
    // neither its containers nor their other children native too.
    if (!FrameWindow::isSupported()) {
        setAttribute(Qt::WA_DontCreateNativeAncestors);
        setAttribute(Qt::WA_NativeWindow);
    }
}

AniGif::~AniGif()
{
    delete m_frameWindow;
}

bool AniGif::hasFrameWindow() const
{
    return m_frameWindow && m_frameWindow->isVisible();
}

void AniGif::setPicture(const QString &path)
{
    m_picture = path;
    m_gif = GifPicture::load(path);
    m_frame = 0;
    m_composed.clear();
    m_switcher.release();
    delete m_frameWindow;
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    updateGeometry();
    update();
    updateRunning();
}

void AniGif::setBackColor(const QColor &color)
{
    m_backColor = color;
    composeFrames();
}

void AniGif::setTransparent(bool on)
{
    m_transparent = on;
    composeFrames();
}

void AniGif::setAutoPlay(bool on)
{
    m_autoPlay = on;
    if (!on) {
        m_frame = 0;
        showFrame(0, rect());
    }
    update();
    updateRunning();
}

QSize AniGif::sizeHint() const
{
    return m_gif ? m_gif->size() : QSize(0, 0);
}

void AniGif::paintEvent(QPaintEvent *event)
{
    if (m_grabbing)
        return; // the background is being taken: leave it bare
    QPainter painter(this);
    const int frame = m_frame;
    if (frame < m_composed.size()) {
        painter.drawPixmap(0, 0, m_composed.at(frame)); // clipped to the update region
        return;
    }
    const QRect area = event->rect();
    if (!m_transparent)
        painter.fillRect(area, m_backColor);
    if (!m_gif)
        return;
    // One image pixel to one device-independent pixel; no smoothing, so a scaled screen shows
    // crisp square pixels.
    const QPixmap &pixmap = m_gif->frames().at(m_frame).pixmap;
    painter.drawPixmap(area.topLeft(), pixmap, area);
}

void AniGif::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        if (m_watchedWindow != this)
            m_watchedWindow->installEventFilter(this);
    }
    // Taken once the show is over, when a page switch has hidden the page that was in front.
    QMetaObject::invokeMethod(this, &AniGif::composeFrames, Qt::QueuedConnection);
    updateRunning();
}

void AniGif::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        composeFrames();
}

void AniGif::composeFrames()
{
    m_composed.clear();
    m_switcher.release();
    delete m_frameWindow;
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (!m_gif || !isVisible() || size() != m_gif->size()) {
        update();
        return;
    }
    QPixmap background;
    if (m_transparent) {
        m_grabbing = true;
        QWidget *top = window();
        background = top->grab(QRect(mapTo(top, QPoint(0, 0)), size()));
        m_grabbing = false;
    } else {
        const qreal dpr = devicePixelRatioF();
        background = QPixmap(size() * dpr);
        background.setDevicePixelRatio(dpr);
        background.fill(m_backColor);
    }
    for (const GifPicture::Frame &frame : m_gif->frames()) {
        QPixmap composed = background;
        QPainter p(&composed);
        // no smoothing: on a scaled screen each picture pixel becomes a crisp square
        p.drawPixmap(QRect(QPoint(0, 0), size()), frame.pixmap);
        p.end();
        m_composed.append(composed);
    }
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    if (X11FrameSwitcher::isSupported() && m_switcher.upload(this, m_composed)) {
        m_switcher.show(m_frame);
    } else if (FrameWindow::isSupported()) {
        qCDebug(lcPictures) << objectName() << "frames in a small window of their own";
        placeFrameWindow();
    } else {
        qCInfo(lcPictures) << objectName()
                           << (X11FrameSwitcher::isSupported()
                                   ? "frames not kept on the X server: Qt paints them"
                                   : "frames painted by Qt into the window");
    }
    update();
}

void AniGif::placeFrameWindow()
{
    QWidget *top = window();
    QWindow *handle = top->windowHandle();
    if (top == this || !handle || m_composed.isEmpty())
        return;
    // A child made before its parent is on screen is never shown: it waits for the parent.
    if (!handle->isExposed()) {
        handle->installEventFilter(this);
        return;
    }
    const QRect area(mapTo(top, QPoint(0, 0)), size());
    if (m_frameWindow) {
        m_frameWindow->setGeometry(area);
        return;
    }
    m_frameWindow = new FrameWindow(handle, m_composed, m_frame, area);
    m_frameWindow->show();
}

void AniGif::showFrame(int frame, const QRect &changed)
{
    if (m_switcher.isActive())
        m_switcher.show(frame); // Qt's copy is stale until it repaints, which draws m_frame
    else if (hasFrameWindow())
        m_frameWindow->showFrame(frame, changed); // likewise, under the frame window
    else
        update(changed);
}

void AniGif::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_frameWindow)
        m_frameWindow->hide();
    updateRunning();
}

bool AniGif::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && watched == window()->windowHandle()) {
        watched->removeEventFilter(this);
        if (!m_frameWindow && isVisible())
            QMetaObject::invokeMethod(this, &AniGif::placeFrameWindow, Qt::QueuedConnection);
    }
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange)
        updateRunning();
    // The window's content may move inside it (centred in a maximized window).
    if (watched == m_watchedWindow && event->type() == QEvent::Resize && m_frameWindow)
        QMetaObject::invokeMethod(this, &AniGif::placeFrameWindow, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void AniGif::updateRunning()
{
    const bool run = m_autoPlay && m_gif && m_gif->frames().size() > 1 && isVisible() &&
                     !window()->isMinimized();
    if (!run) {
        m_timer.stop();
        return;
    }
    if (m_timer.isActive())
        return;
    // Back in view: show where the time line stands now, not where it stood when hidden.
    const int frame = m_gif->frameAt(timeLineMs(), nullptr);
    if (frame != m_frame) {
        m_frame = frame;
        showFrame(frame, rect());
        update();
    }
    scheduleFrame();
}

void AniGif::scheduleFrame()
{
    int msLeft = 0;
    m_gif->frameAt(timeLineMs(), &msLeft);
    m_timer.start(std::max(1, msLeft), Qt::PreciseTimer, this);
}

void AniGif::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    const int frame = m_gif->frameAt(timeLineMs(), nullptr);
    if (frame != m_frame) {
        const int count = int(m_gif->frames().size());
        const bool next = frame == (m_frame + 1) % count;
        m_frame = frame;
        // Only what this frame changes is repainted; a late timer that skipped frames repaints all.
        showFrame(frame, next ? m_gif->frames().at(frame).changed : rect());
    }
    scheduleFrame();
}
