#include "ui/framewindow.h"

#include <QGuiApplication>
#include <QPainter>

bool FrameWindow::isSupported()
{
    return QGuiApplication::platformName() == QLatin1String("wayland");
}

FrameWindow::FrameWindow(QWindow *topLevel, const QList<QPixmap> &frames, int frame,
                         const QRect &area)
    : QWindow(topLevel), m_store(this), m_frames(frames), m_frame(frame)
{
    setSurfaceType(QSurface::RasterSurface);
    // Clicks and the pointer go to the controls below, as if the window were not there.
    setFlag(Qt::WindowTransparentForInput);
    setGeometry(area);
}

void FrameWindow::showFrame(int frame, const QRect &changed)
{
    if (frame == m_frame || frame < 0 || frame >= m_frames.size())
        return;
    m_frame = frame;
    // Drawn and sent at once, not on a later update request.
    if (isExposed())
        draw(changed.isEmpty() ? QRect(QPoint(0, 0), size()) : changed);
}

void FrameWindow::exposeEvent(QExposeEvent *)
{
    if (isExposed())
        draw(QRect(QPoint(0, 0), size()));
}

void FrameWindow::resizeEvent(QResizeEvent *)
{
    m_store.resize(size());
}

void FrameWindow::draw(const QRect &area)
{
    if (m_store.size() != size())
        m_store.resize(size());
    const QRect whole(QPoint(0, 0), size());
    m_store.beginPaint(whole);
    QPainter painter(m_store.paintDevice());
    if (m_frame < m_frames.size())
        painter.drawPixmap(0, 0, m_frames.at(m_frame));
    painter.end();
    m_store.endPaint();
    m_store.flush(area);
}
