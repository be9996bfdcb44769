#pragma once

#include <QList>
#include <QPixmap>
#include <memory>

class QElapsedTimer;
class QWidget;

// Keeps an element's finished frames on the X server and shows one by making it the
// background of the element's own X window: a frame change is two small requests, with no
// painting or image transfer on our side. Only on X11; elsewhere it is never available.
//
// The server can also make the changes itself, at their times by its own clock (queue()): the
// program then wakes once for a batch of frames instead of once a frame.
class X11FrameSwitcher
{
public:
    struct Change {
        qint64 atMs; // on the caller's time line
        int frame;
    };

    X11FrameSwitcher();
    ~X11FrameSwitcher();
    X11FrameSwitcher(const X11FrameSwitcher &) = delete;
    X11FrameSwitcher &operator=(const X11FrameSwitcher &) = delete;

    // True when the program runs on X11 and was built with XCB.
    static bool isSupported();

    // Uploads the frames for the widget's native window, replacing earlier ones. False, and
    // nothing held, when the window's depth or the server's pixel format does not fit.
    bool upload(QWidget *widget, const QList<QPixmap> &frames);
    bool isActive() const { return !m_pixmaps.isEmpty(); }
    // Shows the frame now; what is queued still follows.
    void show(int frame);
    // Has the server make these changes, in order, when its clock reaches their times on
    // timeLine. False, with nothing queued, when the server offers no clock or cannot be
    // reached; show() still works then.
    bool queue(const QList<Change> &changes, const QElapsedTimer &timeLine);
    bool hasQueue() const { return bool(m_clock); }
    // Drops every change still queued; the frame shown stays.
    void cancel();
    void release();

    struct Clock; // the server's clock, as this program reaches it

private:
    void *m_connection = nullptr;
    quint32 m_window = 0;
    QList<quint32> m_pixmaps;
    std::unique_ptr<Clock> m_clock;
};
