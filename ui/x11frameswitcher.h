#pragma once

#include <QList>
#include <QPixmap>

class QWidget;

// Keeps an element's finished frames on the X server and shows one by making it the
// background of the element's own X window: a frame change is two small requests, with no
// painting or image transfer on our side. Only on X11; elsewhere it is never available.
class X11FrameSwitcher
{
public:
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
    void show(int frame);
    void release();

private:
    void *m_connection = nullptr;
    quint32 m_window = 0;
    QList<quint32> m_pixmaps;
};
