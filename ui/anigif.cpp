#include "ui/anigif.h"

#include "ui/gifpicture.h"

#include <QCoreApplication>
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

// While the server times the frames, the program wakes every refillMs (at the same instants
// for every element) and queues up to queueAheadMs ahead, so that a busy moment of ours never
// leaves the server without the next change.
constexpr qint64 refillMs = 2000;
constexpr qint64 queueAheadMs = 2 * refillMs;

} // namespace

AniGif::AniGif(QWidget *parent) : QWidget(parent)
{
    // An X window of its own, so that frames can change on the server (see composeFrames).
    if (X11FrameSwitcher::isSupported()) {
        // This element alone: otherwise Qt makes its containers, and every sibling of each of
        // them, native windows too.
        QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
        setAttribute(Qt::WA_DontCreateNativeAncestors);
        setAttribute(Qt::WA_NativeWindow);
    }
}

AniGif::~AniGif() = default;

void AniGif::setPicture(const QString &path)
{
    m_picture = path;
    m_gif = GifPicture::load(path);
    m_frame = 0;
    m_composed.clear();
    m_switcher.release();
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
        stopServerQueue();
        m_frame = 0;
        m_switcher.show(0);
    }
    update();
    updateRunning();
}

int AniGif::currentFrame() const
{
    return m_switcher.hasQueue() ? m_gif->frameAt(timeLineMs(), nullptr) : m_frame;
}

QSize AniGif::sizeHint() const
{
    return m_gif ? m_gif->size() : QSize(0, 0);
}

void AniGif::paintEvent(QPaintEvent *event)
{
    if (m_grabbing)
        return; // the background is being taken: leave it bare
    m_painted = true;
    QPainter painter(this);
    const int frame = currentFrame();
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
    m_composePending = true;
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
    m_composePending = false;
    stopServerQueue();
    m_composed.clear();
    m_switcher.release();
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
    if (X11FrameSwitcher::isSupported() && m_switcher.upload(this, m_composed))
        m_switcher.show(m_frame);
    update();
}

void AniGif::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateRunning();
}

bool AniGif::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange)
        updateRunning();
    return QWidget::eventFilter(watched, event);
}

void AniGif::updateRunning()
{
    const bool run = m_autoPlay && m_gif && m_gif->frames().size() > 1 && isVisible() &&
                     !window()->isMinimized();
    if (!run) {
        stopServerQueue();
        m_timer.stop();
        return;
    }
    if (m_timer.isActive())
        return;
    // Back in view: show where the time line stands now, not where it stood when hidden.
    const int frame = m_gif->frameAt(timeLineMs(), nullptr);
    if (frame != m_frame) {
        m_frame = frame;
        m_switcher.show(frame);
        update();
    }
    scheduleNext();
}

void AniGif::scheduleNext()
{
    // Only once the element is painted: the server's clock takes a connection of its own, not
    // worth a later first paint.
    if (!m_composePending && m_painted && queueOnServer())
        return;
    scheduleFrame();
}

void AniGif::scheduleFrame()
{
    int msLeft = 0;
    m_gif->frameAt(timeLineMs(), &msLeft);
    m_timer.start(std::max(1, msLeft), Qt::PreciseTimer, this);
}

// Queues the frame changes up to the next refill and a margin on the server, and wakes for
// the refill; false where the server cannot time them.
bool AniGif::queueOnServer()
{
    if (!m_switcher.isActive())
        return false;
    const qint64 now = timeLineMs();
    QList<X11FrameSwitcher::Change> changes;
    if (!m_switcher.hasQueue()) {
        changes.append({now, m_gif->frameAt(now, nullptr)}); // at once: ours may be stale
        m_queuedUntil = now + 1;
    }
    const qint64 nextRefill = (now / refillMs + 1) * refillMs;
    const qint64 until = nextRefill + queueAheadMs - refillMs;
    // every frame start from m_queuedUntil on, before until
    for (qint64 t = m_queuedUntil - 1;;) {
        int msLeft = 0;
        m_gif->frameAt(t, &msLeft);
        t += std::max(1, msLeft);
        if (t >= until)
            break;
        changes.append({t, m_gif->frameAt(t, nullptr)});
    }
    if (!m_switcher.queue(changes, timeLine()))
        return false;
    m_queuedUntil = until;
    m_timer.start(int(nextRefill - now), Qt::CoarseTimer, this);
    return true;
}

void AniGif::stopServerQueue()
{
    if (!m_switcher.hasQueue())
        return;
    m_frame = currentFrame(); // about where the server stands
    m_switcher.cancel();
    if (m_timer.isActive())
        scheduleFrame(); // our own timer, until a frame change queues again
}

void AniGif::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    if (m_switcher.hasQueue()) {
        scheduleNext();
        return;
    }
    const int frame = m_gif->frameAt(timeLineMs(), nullptr);
    if (frame != m_frame) {
        const int count = int(m_gif->frames().size());
        const bool next = frame == (m_frame + 1) % count;
        m_frame = frame;
        // Only what this frame changes is repainted; a late timer that skipped frames repaints all.
        if (m_switcher.isActive())
            m_switcher.show(frame); // Qt's copy is stale until it repaints, which draws m_frame
        else
            update(next ? m_gif->frames().at(frame).changed : rect());
    }
    scheduleNext();
}
