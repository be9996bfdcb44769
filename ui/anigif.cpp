#include "ui/anigif.h"

#include "ui/gifpicture.h"

#include <QBackingStore>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPaintEngine>
#include <QPainter>

namespace {

// One time line for every element: elements of the same picture change frames at the same
// instant, so their repaints merge into one pass.
qint64 timeLineMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

AniGif::AniGif(QWidget *parent) : QWidget(parent) {}

AniGif::~AniGif() = default;

void AniGif::setPicture(const QString &path)
{
    m_picture = path;
    m_gif = GifPicture::load(path);
    m_frame = 0;
    dropComposed();
    updateGeometry();
    update();
    updateRunning();
}

void AniGif::setBackColor(const QColor &color)
{
    m_backColor = color;
    dropComposed();
    update();
}

void AniGif::setTransparent(bool on)
{
    m_transparent = on;
    dropComposed();
    update();
}

void AniGif::setAutoPlay(bool on)
{
    m_autoPlay = on;
    if (!on)
        m_frame = 0;
    update();
    updateRunning();
}

QSize AniGif::sizeHint() const
{
    return m_gif ? m_gif->size() : QSize(0, 0);
}

void AniGif::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    if (m_composed.isEmpty() && !composeOnBackground(painter, event->region())) {
        if (!m_transparent)
            painter.fillRect(area, m_backColor);
        if (!m_gif)
            return;
        // One image pixel to one device-independent pixel; no smoothing, so a scaled screen
        // shows crisp square pixels.
        const QPixmap &pixmap = m_gif->frames().at(m_frame).pixmap;
        painter.drawPixmap(area.topLeft(), pixmap, area);
        return;
    }
    const QPixmap &composed = m_composed.at(m_frame);
    const qreal dpr = composed.devicePixelRatio();
    const QRectF source(area.x() * dpr, area.y() * dpr, area.width() * dpr, area.height() * dpr);
    painter.drawPixmap(QRectF(area), composed, source);
}

bool AniGif::composeOnBackground(QPainter &painter, const QRegion &painted)
{
    if (!m_gif || !m_autoPlay || m_gif->frames().size() < 2 || !painted.contains(rect()))
        return false;
    // Only on the way to the screen: there the containers have just been painted beneath us.
    QBackingStore *store = window()->backingStore();
    QPaintDevice *device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    if (!store || device != store->paintDevice() || device->devType() != QInternal::Image)
        return false;
    const QImage &screen = *static_cast<QImage *>(device);
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale || t.m11() != t.m22() || t.m11() <= 0)
        return false;
    const QRect deviceRect = t.mapRect(QRectF(rect())).toAlignedRect();
    if (!screen.rect().contains(deviceRect))
        return false;
    QImage background = screen.copy(deviceRect);
    background.setDevicePixelRatio(t.m11());
    if (!m_transparent)
        background.fill(m_backColor);
    for (const GifPicture::Frame &frame : m_gif->frames()) {
        QImage image = background.copy();
        image.setDevicePixelRatio(t.m11());
        QPainter p(&image);
        p.drawPixmap(0, 0, frame.pixmap);
        p.end();
        m_composed.append(QPixmap::fromImage(image));
    }
    setAttribute(Qt::WA_OpaquePaintEvent);
    const QPixmap &composed = m_composed.at(m_frame);
    painter.drawPixmap(QRectF(rect()), composed, QRectF(composed.rect()));
    return true;
}

void AniGif::dropComposed()
{
    if (m_composed.isEmpty())
        return;
    m_composed.clear();
    // The next paint shows the containers again, to be taken up afresh.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    update();
}

void AniGif::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::ParentChange)
        dropComposed();
}

void AniGif::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    dropComposed();
}

void AniGif::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    dropComposed();
}

void AniGif::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // What stands behind may have changed while hidden.
    dropComposed();
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        if (m_watchedWindow != this)
            m_watchedWindow->installEventFilter(this);
    }
    updateRunning();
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
    const bool run = m_autoPlay && m_gif && m_gif->frames().size() > 1 && isVisible()
                     && !window()->isMinimized();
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
        update();
    }
    scheduleNext();
}

void AniGif::scheduleNext()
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
        if (next)
            update(m_gif->frames().at(frame).changed);
        else
            update();
    }
    scheduleNext();
}
