/*
 * Paints the frame in order: background, border, then the caption over the top border. Colours are
 * resolved against the palette at each paint, and the caption is measured and drawn in its own
 * font, not the widget's.
 */
#include "ui/xpframe.h"

#include "ui/colorvalue.h"

#include <QPainter>
#include <QPainterPath>

XPFrame::XPFrame(QWidget *parent) : QFrame(parent) {}

void XPFrame::setBackcolor(const QVariant &color)
{
    m_backcolor = color;
    update();
}

void XPFrame::setCaptionFont(const QFont &font)
{
    m_captionFont = font;
    update();
}

QColor XPFrame::effectiveBackColor() const
{
    // Default: the button face, as the window around the frame.
    return m_backcolor.isValid() ? colorValue(m_backcolor, palette())
                                 : palette().color(QPalette::Button);
}

void XPFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor back = effectiveBackColor();
    const QColor border(0xd0, 0xd0, 0xbf); // the XP group box border
    const QFontMetrics fm(m_captionFont);
    const int captionHeight = m_caption.isEmpty() ? 0 : fm.height();
    // The half-pixel inset centres the one-pixel pen on pixels. The top edge runs through the
    // caption's middle: a height of 17 puts it at 8.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5 + captionHeight / 2, -0.5, -0.5);
    if (m_style == 2) {
        QPainterPath path;
        path.addRoundedRect(box, 4, 4);
        p.setRenderHint(QPainter::Antialiasing);
        // Filling the path leaves the area outside the rounded corners unpainted.
        p.fillPath(path, back);
        p.setPen(border);
        p.drawPath(path);
        p.setRenderHint(QPainter::Antialiasing, false);
    } else {
        p.fillRect(rect(), back);
        p.setPen(border);
        p.drawRect(box);
    }
    if (!m_caption.isEmpty()) {
        // 0 left, 1 right, 2 centre.
        const int w = fm.horizontalAdvance(m_caption) + 8;
        // Other alignment values stay left. In a 200-pixel frame with w at 60, x is 8 left, 132
        // right or 70 centred.
        int x = 8;
        if (m_captionAlignment == 1)
            x = width() - w - 8;
        else if (m_captionAlignment == 2)
            x = (width() - w) / 2;
        const QRect r(x, 0, w, captionHeight);
        // Covers the border behind the text, so it must follow the border and precede the text.
        p.fillRect(r, back);
        p.setFont(m_captionFont);
        p.setPen(colorValue(m_forecolor, palette()));
        p.drawText(r, Qt::AlignCenter, m_caption);
    }
}
