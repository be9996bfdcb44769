#include "ui/linecontrol.h"

#include <QPainter>

LineControl::LineControl(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void LineControl::place()
{
    // Twips to pixels at 15 twips a pixel; the pen's width grows down and to the right.
    const QPoint a(m_x1 / 15, m_y1 / 15), b(m_x2 / 15, m_y2 / 15);
    const QRect r = QRect(a, b).normalized();
    setGeometry(r.x(), r.y(), r.width() + m_width - 1, r.height() + m_width - 1);
    update();
}

void LineControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPoint a(m_x1 / 15 - x(), m_y1 / 15 - y()), b(m_x2 / 15 - x(), m_y2 / 15 - y());
    if (a.x() == b.x() || a.y() == b.y()) {
        // Whole pixels, so the line stays crisp and in place at any screen scale.
        p.fillRect(QRect(a, b).normalized().adjusted(0, 0, m_width - 1, m_width - 1), m_color);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_color, m_width));
    p.drawLine(a, b);
}
