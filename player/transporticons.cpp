/*
 * Draws the transport glyphs in code and hands each out as a shared icon. The first request for a
 * glyph fills its icon with pixmaps from draw at four sizes; later requests return that same icon.
 */
#include "player/transporticons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>

// Drawn on a 16-unit grid, at every size the icon is asked for.
static QPixmap draw(TransportIcon which, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Grid units become pixels here: at size 48 a unit is 3 pixels, so the play triangle's tip at
    // x 13 lands on pixel 39.
    p.scale(size / 16.0, size / 16.0);
    const QColor ink(0x30, 0x30, 0x30);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    QPainterPath speaker;
    switch (which) {
    case TransportIcon::Play:
        p.drawPolygon(QPolygonF({{4, 2.5}, {13, 8}, {4, 13.5}}));
        break;
    case TransportIcon::Pause:
        p.drawRect(QRectF(4, 3, 3, 10));
        p.drawRect(QRectF(9, 3, 3, 10));
        break;
    case TransportIcon::Stop:
        p.drawRect(QRectF(3.5, 3.5, 9, 9));
        break;
    case TransportIcon::Volume:
    case TransportIcon::Muted:
        speaker.addPolygon(QPolygonF({{2, 6}, {5, 6}, {9, 2.5}, {9, 13.5}, {5, 10}, {2, 10}}));
        p.drawPath(speaker);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ink, 1.3, Qt::SolidLine, Qt::RoundCap));
        if (which == TransportIcon::Volume) {
            // Arc angles are in sixteenths of a degree, from three o'clock: -60 over 120 degrees
            // bulges to the right, away from the speaker.
            p.drawArc(QRectF(7, 5, 5, 6), -60 * 16, 120 * 16);
            p.drawArc(QRectF(7, 3, 8, 10), -60 * 16, 120 * 16);
        } else {
            p.drawLine(QPointF(10.5, 5.5), QPointF(14.5, 10.5));
            p.drawLine(QPointF(14.5, 5.5), QPointF(10.5, 10.5));
        }
        break;
    }
    return pixmap;
}

const QIcon &transportIcon(TransportIcon which)
{
    // Indexed by the enumerator's value, so it needs a slot for each TransportIcon.
    static std::array<QIcon, 5> icons;
    QIcon &icon = icons[size_t(which)];
    if (icon.isNull())
        for (const int size : {16, 24, 32, 48})
            icon.addPixmap(draw(which, size));
    return icon;
}
