/*
 * Measures how fast a window answers by sending it _NET_WM_PING over an X connection of its own
 * and timing the reply. ping() does this once; start() repeats it on a second thread until stop().
 * That thread writes m_times and m_lost without a lock, so they may be read only after stop() has
 * joined it.
 */
#include "guipinger.h"

#include "testtime.h"
#include "ui/xcbreply.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <xcb/xcb.h>

static unsigned internAtom(xcb_connection_t *c, const char *name)
{
    const XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : 0;
}

GuiPinger::GuiPinger(unsigned window) : m_window(window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        // xcb_connect returns an object even on failure, and it has to be released. ping() then
        // returns -1 each time.
        xcb_disconnect(c);
        return;
    }
    m_connection = c;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    m_protocols = internAtom(c, "WM_PROTOCOLS");
    m_ping = internAtom(c, "_NET_WM_PING");
    m_delete = internAtom(c, "WM_DELETE_WINDOW");
    // Qt sends the answer to the root window for its structure listeners.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
}

GuiPinger::~GuiPinger()
{
    // The thread uses the connection, so it must end before the disconnect.
    if (m_running)
        stop();
    if (m_connection)
        xcb_disconnect(m_connection);
}

double GuiPinger::ping(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    if (!m_connection)
        return -1;
    // A new number for each ping keeps a late answer to one that timed out from being taken for
    // this one.
    const unsigned id = ++m_serial;
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = m_window;
    message.type = m_protocols;
    message.data.data32[0] = m_ping;
    message.data.data32[1] = id; // stands in for the time stamp: it comes back unchanged
    message.data.data32[2] = m_window;
    const auto sent = Clock::now();
    xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(m_connection);
    const auto deadline = sent + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Events are drained before waiting, because xcb may already have read some into its own
        // queue, where poll() on the socket would not see them.
        while (const XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)}) {
            bool answered = false;
            // The top bit marks events sent by another client, as this answer is, and must be
            // masked off.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *reply = reinterpret_cast<xcb_client_message_event_t *>(event.get());
                answered = reply->type == m_protocols && reply->data.data32[0] == m_ping &&
                           reply->data.data32[1] == id;
            }
            if (answered)
                return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        }
        if (xcb_connection_has_error(m_connection))
            return -1;
        // Worked out afresh each round, so unrelated events cannot stretch the timeout.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return -1;
        pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        poll(&fd, 1, int(left.count()));
    }
}

// Sends what a window manager sends for its close button: a request that the program itself
// carries out or declines.
void GuiPinger::requestClose()
{
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = m_window;
    message.type = m_protocols;
    message.data.data32[0] = m_delete;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&message));
    // A round trip: the server has sent the message on before this pinger may disconnect.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

double GuiPinger::bound(double ms)
{
    // Stretches a time limit by the factor for the current test run.
    return ms * testTimeScale();
}

void GuiPinger::start(int intervalMs)
{
    m_times.clear();
    m_lost = 0;
    m_running = true;
    m_thread = std::thread([this, intervalMs] {
        while (m_running) {
            const double ms = ping(int(bound(10000)));
            if (ms < 0)
                ++m_lost;
            else
                m_times.push_back(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs)); // the pace
        }
    });
}

GuiPinger::Stats GuiPinger::stop()
{
    // The thread looks at this flag only between rounds, so the join may wait for one ping and one
    // pause.
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    Stats s;
    s.count = int(m_times.size());
    s.lost = m_lost;
    if (!m_times.empty()) {
        std::vector<double> sorted = m_times;
        std::sort(sorted.begin(), sorted.end());
        s.maxMs = sorted.back();
        // With an even count this is the upper of the two middle values: of 4 times, the third.
        s.medianMs = sorted[sorted.size() / 2];
    }
    return s;
}
