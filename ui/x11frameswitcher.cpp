/*
 * Copies frames into pixmaps on the X server through Qt's own connection, then switches between
 * them by replacing a window's background. A successful upload() records the connection, window
 * and pixmap ids that show() and release() work from. An empty pixmap list means inactive, and
 * both then return without sending anything.
 */
#include "ui/x11frameswitcher.h"

#include "ui/xcbreply.h"

#include <QGuiApplication>
#include <QImage>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

X11FrameSwitcher::X11FrameSwitcher() = default;

X11FrameSwitcher::~X11FrameSwitcher()
{
    release();
}

namespace
{

xcb_connection_t *connection()
{
    // Null while no application object exists, and on platforms that lack this interface.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Bits a pixel of ZPixmap images at this depth, or 0 if the server has no such format.
int bitsPerPixel(xcb_connection_t *c, int depth)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return 0; // QImage's 32-bit pixels would need swapping
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            return it.data->bits_per_pixel;
    return 0;
}

// Makes the pixmap the window's background and shows it (no Expose: nothing to repaint).
void setBackground(xcb_connection_t *c, xcb_window_t window, xcb_pixmap_t pixmap)
{
    // Changing the attribute alone leaves the screen as it was; the clear below paints the new
    // background. Its zero width and height reach to the window's far edges.
    xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c, 0, window, 0, 0, 0, 0);
}

} // namespace

bool X11FrameSwitcher::isSupported()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && connection();
}

bool X11FrameSwitcher::upload(QWidget *widget, const QList<QPixmap> &frames)
{
    // Runs before the checks, so a failed upload also drops the earlier frames, and while m_window
    // still names their window.
    release();
    xcb_connection_t *c = connection();
    // internalWinId() is 0 for a widget without a native window, whereas winId() would create one.
    if (!c || frames.isEmpty() || !widget->internalWinId())
        return false;
    const auto window = xcb_window_t(widget->internalWinId());
    const XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry)
        return false;
    // X requires a background pixmap to have the window's depth, so this depth also decides the
    // pixmap and image formats below.
    const int depth = geometry->depth;
    if ((depth != 24 && depth != 32) || bitsPerPixel(c, depth) != 32)
        return false;

    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    // The limit counts 4-byte units, and 64 bytes are kept back for the request header. With 65535
    // units, 262076 bytes remain; a 1920-pixel row takes 7680, so 34 rows fit and a 1080-row frame
    // goes out in 32 requests, the last with 26 rows.
    const quint32 maxBytes = xcb_get_maximum_request_length(c) * 4 - 64;
    for (const QPixmap &frame : frames) {
        const QImage image = frame.toImage().convertToFormat(
            depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        const int rowsPerRequest = std::max(1, int(maxBytes / image.bytesPerLine()));
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, depth, pixmap, window, image.width(), image.height());
        for (int y = 0; y < image.height(); y += rowsPerRequest) {
            const int rows = std::min(rowsPerRequest, image.height() - y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, image.width(), rows, 0, y, 0,
                          depth, rows * image.bytesPerLine(), image.constScanLine(y));
        }
        m_pixmaps.append(pixmap);
    }
    xcb_free_gc(c, gc);
    xcb_flush(c);
    m_connection = c;
    m_window = window;
    return true;
}

void X11FrameSwitcher::show(int frame)
{
    if (frame < 0 || frame >= m_pixmaps.size())
        return;
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    setBackground(c, m_window, m_pixmaps.at(frame));
    xcb_flush(c);
}

void X11FrameSwitcher::release()
{
    if (m_pixmaps.isEmpty())
        return;
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    // only while Qt's connection lives: at exit the server frees them with the connection
    if (c == connection()) {
        // The window's reference would keep the current pixmap's storage alive after its id is
        // freed, so the background is detached first.
        const quint32 none = XCB_BACK_PIXMAP_NONE;
        xcb_change_window_attributes(c, m_window, XCB_CW_BACK_PIXMAP, &none);
        for (quint32 pixmap : std::as_const(m_pixmaps))
            xcb_free_pixmap(c, pixmap);
        xcb_flush(c);
    }
    m_pixmaps.clear();
    m_connection = nullptr;
    m_window = 0;
}
