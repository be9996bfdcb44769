#include "ui/x11frameswitcher.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>

#ifdef NEMLOR_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <xcb/sync.h>
#include <xcb/xcb.h>
// last: its macros would clash with Qt's names
#include <X11/Xlib.h>

// A connection of the server clock's own: an Await holds back every later request of its
// connection, and Qt's requests must keep flowing.
struct X11FrameSwitcher::Clock {
    ~Clock() { xcb_disconnect(connection); }
    xcb_connection_t *connection = nullptr;
    xcb_sync_counter_t counter = 0; // SERVERTIME, in milliseconds
    quint32 handle = 0;             // a resource of the connection, to have the server drop it by
    qint64 offsetMs = 0;            // server time minus the time line
};
#else
struct X11FrameSwitcher::Clock {
};
#endif

X11FrameSwitcher::X11FrameSwitcher() = default;

X11FrameSwitcher::~X11FrameSwitcher()
{
    release();
}

#ifdef NEMLOR_HAVE_XCB

namespace
{

xcb_connection_t *connection()
{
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
    xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c, 0, window, 0, 0, 0, 0);
}

// Opens a connection to the display Qt uses and finds the server's millisecond clock.
std::unique_ptr<X11FrameSwitcher::Clock> openClockConnection(xcb_window_t window,
                                                             const QElapsedTimer &timeLine)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // the display Qt opened, which -display may have named; else $DISPLAY
    const char *display = x11 && x11->display() ? DisplayString(x11->display()) : nullptr;
    auto clock = std::make_unique<X11FrameSwitcher::Clock>();
    xcb_connection_t *c = clock->connection = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(c))
        return nullptr;
    const xcb_query_extension_reply_t *sync = xcb_get_extension_data(c, &xcb_sync_id);
    if (!sync || !sync->present)
        return nullptr;
    const auto init = xcb_sync_initialize(c, XCB_SYNC_MAJOR_VERSION, XCB_SYNC_MINOR_VERSION);
    const auto list = xcb_sync_list_system_counters(c);
    std::free(xcb_sync_initialize_reply(c, init, nullptr));
    xcb_sync_list_system_counters_reply_t *counters =
        xcb_sync_list_system_counters_reply(c, list, nullptr);
    if (!counters)
        return nullptr;
    // Read by hand: libxcb's iterator steps over these entries at the wrong alignment.
    // Each is counter (4 bytes), resolution (8), name length (2), name, padded to 4 bytes.
    const auto *entry = reinterpret_cast<const uint8_t *>(counters + 1);
    const uint8_t *end = entry + counters->length * 4;
    for (quint32 i = 0; i < counters->counters_len && end - entry >= 14; ++i) {
        quint32 counter;
        quint16 nameLength;
        std::memcpy(&counter, entry, 4);
        std::memcpy(&nameLength, entry + 12, 2);
        if (end - entry < 14 + nameLength)
            break;
        if (QByteArrayView(entry + 14, nameLength) == "SERVERTIME")
            clock->counter = counter;
        entry += (14 + nameLength + 3) & ~3;
    }
    std::free(counters);
    if (!clock->counter)
        return nullptr;

    const qint64 before = timeLine.nsecsElapsed();
    xcb_sync_query_counter_reply_t *now =
        xcb_sync_query_counter_reply(c, xcb_sync_query_counter(c, clock->counter), nullptr);
    const qint64 after = timeLine.nsecsElapsed();
    if (!now)
        return nullptr;
    const qint64 serverMs = qint64(now->counter_value.hi) << 32 | now->counter_value.lo;
    std::free(now);
    clock->offsetMs = serverMs - (before + after) / 2'000'000;

    clock->handle = xcb_generate_id(c);
    xcb_create_gc(c, clock->handle, window, 0, nullptr);
    return clock;
}

std::unique_ptr<X11FrameSwitcher::Clock> openClock(xcb_window_t window,
                                                   const QElapsedTimer &timeLine)
{
    static bool unavailable = false; // asked once: no clock now, none later
    if (unavailable)
        return nullptr;
    auto clock = openClockConnection(window, timeLine);
    unavailable = !clock;
    return clock;
}

} // namespace

bool X11FrameSwitcher::isSupported()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && connection();
}

bool X11FrameSwitcher::upload(QWidget *widget, const QList<QPixmap> &frames)
{
    release();
    xcb_connection_t *c = connection();
    if (!c || frames.isEmpty() || !widget->internalWinId())
        return false;
    const auto window = xcb_window_t(widget->internalWinId());
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry)
        return false;
    const int depth = geometry->depth;
    std::free(geometry);
    if ((depth != 24 && depth != 32) || bitsPerPixel(c, depth) != 32)
        return false;

    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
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

bool X11FrameSwitcher::queue(const QList<Change> &changes, const QElapsedTimer &timeLine)
{
    if (m_pixmaps.isEmpty())
        return false;
    if (!m_clock)
        m_clock = openClock(m_window, timeLine);
    if (!m_clock)
        return false;
    xcb_connection_t *c = m_clock->connection;
    for (const Change &change : changes) {
        if (change.frame < 0 || change.frame >= m_pixmaps.size())
            continue;
        const qint64 at = change.atMs + m_clock->offsetMs;
        xcb_sync_waitcondition_t wait{};
        wait.trigger.counter = m_clock->counter;
        wait.trigger.wait_type = XCB_SYNC_VALUETYPE_ABSOLUTE;
        wait.trigger.wait_value = {int32_t(at >> 32), uint32_t(at)};
        wait.trigger.test_type = XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON;
        wait.event_threshold = {INT32_MAX, UINT32_MAX}; // no CounterNotify when it is met
        xcb_sync_await(c, 1, &wait);
        setBackground(c, m_window, m_pixmaps.at(change.frame));
    }
    xcb_flush(c);
    // nothing here asks for an answer; an error (a window gone) is read so none piles up
    while (xcb_generic_event_t *event = xcb_poll_for_event(c))
        std::free(event);
    if (xcb_connection_has_error(c)) {
        m_clock.reset();
        return false;
    }
    return true;
}

void X11FrameSwitcher::cancel()
{
    if (!m_clock)
        return;
    auto *qt = connection();
    // Closing the connection alone may not do: a server that stops reading a connection held
    // in an Await may see the close only after the wait, and run what it holds first (a local
    // Xorg sees the hang-up at once; over TCP it reads on to the end). Dropping the client
    // discards it at once.
    // Checked, so that the answer, and an error if the client is gone already, comes to us.
    if (qt && qt == m_connection)
        std::free(xcb_request_check(qt, xcb_kill_client_checked(qt, m_clock->handle)));
    m_clock.reset();
}

void X11FrameSwitcher::release()
{
    cancel();
    if (m_pixmaps.isEmpty())
        return;
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    // only while Qt's connection lives: at exit the server frees them with the connection
    if (c == connection()) {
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

#else

bool X11FrameSwitcher::isSupported()
{
    return false;
}

bool X11FrameSwitcher::upload(QWidget *, const QList<QPixmap> &)
{
    return false;
}

void X11FrameSwitcher::show(int) {}

bool X11FrameSwitcher::queue(const QList<Change> &, const QElapsedTimer &)
{
    return false;
}

void X11FrameSwitcher::cancel() {}

void X11FrameSwitcher::release()
{
    m_pixmaps.clear();
}

#endif
