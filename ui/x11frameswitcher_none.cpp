// Where the program is built without XCB: frames are never kept on a server.
#include "ui/x11frameswitcher.h"

X11FrameSwitcher::X11FrameSwitcher() = default;

X11FrameSwitcher::~X11FrameSwitcher()
{
    release();
}

bool X11FrameSwitcher::isSupported()
{
    return false;
}

bool X11FrameSwitcher::upload(QWidget *, const QList<QPixmap> &)
{
    return false;
}

void X11FrameSwitcher::show(int) {}

void X11FrameSwitcher::release()
{
    m_pixmaps.clear();
}
