#pragma once

#include <atomic>
#include <thread>
#include <vector>

struct xcb_connection_t;

// Measures how quickly a program's GUI thread answers, from outside: the window manager's ping
// (_NET_WM_PING), which Qt answers from the GUI thread's event loop. A round trip that takes long
// is a window that froze for that long. It also closes the window as a window manager does.
class GuiPinger
{
public:
    struct Stats {
        int count = 0;
        int lost = 0; // not answered within the timeout
        double maxMs = 0;
        double medianMs = 0;
    };

    explicit GuiPinger(unsigned window);
    ~GuiPinger();
    bool isValid() const { return m_connection != nullptr; }

    // A bound of time on the GUI thread, stretched by testTimeScale(): the plain build holds
    // it as it stands.
    static double bound(double ms);
    // One round trip in milliseconds, or -1 when no answer came within `timeoutMs`.
    double ping(int timeoutMs);
    // Pings over and over in a thread of its own until stop().
    void start(int intervalMs = 10);
    Stats stop();
    // WM_DELETE_WINDOW: what the close button of the window's frame sends.
    void requestClose();

private:
    xcb_connection_t *m_connection = nullptr;
    unsigned m_window = 0;
    unsigned m_root = 0;
    unsigned m_protocols = 0;
    unsigned m_ping = 0;
    unsigned m_delete = 0;
    unsigned m_serial = 0;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::vector<double> m_times;
    int m_lost = 0;
};
