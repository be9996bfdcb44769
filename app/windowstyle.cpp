#include "app/windowstyle.h"

#include "core/logging.h"

#include <QGuiApplication>
#include <QRect>
#include <QWidget>
#include <QWindow>

#if NEMLOR_HAVE_XCB
#include "ui/xcbreply.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

static xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Asks the window manager to leave the window out of the taskbar. Qt keeps the states it finds
// on a window that is not mapped yet and adds its own when it maps it.
static void skipTaskbar(QWidget *window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        qCDebug(lcWindow) << "no way to stay off the taskbar on" << QGuiApplication::platformName();
        return;
    }
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t skip = internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE) {
        qCInfo(lcWindow, "the X server has no _NET_WM_STATE atoms: the window may show on the "
                         "taskbar");
        return;
    }
    xcb_change_property(c, XCB_PROP_MODE_APPEND, xcb_window_t(window->winId()), state,
                        XCB_ATOM_ATOM, 32, 1, &skip);
    xcb_flush(c);
}
#else
static void skipTaskbar(QWidget *) {}
#endif

void applyFixedDialogStyle(QWidget *window)
{
    // The form keeps the window's place apart, as only its size takes effect there.
    const QRect stored(window->property("clientPosition").toPoint(), window->size());
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint);
    window->setGeometry(stored);
    window->setFixedSize(stored.size());
    // On Windows a window owned by another has no taskbar button; main() gives it an owner.
    skipTaskbar(window);
    // Qt's own title bar on Wayland offers maximize whatever the flags say, and a compositor
    // that is then shown the fixed size ends the connection: the request is taken back at once.
    window->winId();
    QWindow *handle = window->windowHandle();
    QObject::connect(handle, &QWindow::windowStateChanged, window, [handle](Qt::WindowState) {
        const Qt::WindowStates refused = Qt::WindowMaximized | Qt::WindowFullScreen;
        if (handle->windowStates() & refused) {
            qCDebug(lcWindow) << "maximized or full screen refused:" << handle->windowStates();
            handle->setWindowStates(handle->windowStates() & ~refused);
        }
    });
}
