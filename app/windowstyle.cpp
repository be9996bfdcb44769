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

namespace
{

// Holds a fixed window to its size in the normal state. A Wayland compositor that maximizes a
// window expects the size it configured, whatever the window's limits, and ends the connection
// otherwise; Qt's own title bar there offers maximize on every window. So while maximized the
// window takes that size, the content stays as designed in its middle, the rest plain, and the
// maximize is taken back; the size is fixed again once the compositor has given it back.
class FixedSizeKeeper : public QObject
{
public:
    FixedSizeKeeper(QWidget *window, QSize size) : QObject(window), m_window(window), m_size(size)
    {
        window->installEventFilter(this);
        m_handle = window->windowHandle();
        connect(m_handle, &QWindow::windowStateChanged, this, &FixedSizeKeeper::stateChanged);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Resize)
            sizeChanged();
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr Qt::WindowStates refused = Qt::WindowMaximized | Qt::WindowFullScreen;

    void stateChanged()
    {
        if (!(m_handle->windowStates() & refused))
            return;
        qCDebug(lcWindow) << "maximized or full screen refused:" << m_handle->windowStates();
        if (QGuiApplication::platformName() != QLatin1String("wayland")) {
            m_handle->setWindowStates(m_handle->windowStates() & ~refused);
            return;
        }
        // Before the compositor answers: the size it configures is the one to commit.
        m_window->setMinimumSize(0, 0);
        m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }

    void sizeChanged()
    {
        centre();
        if (m_window->size() == m_size) {
            if (m_window->minimumSize() != m_size || m_window->maximumSize() != m_size)
                m_window->setFixedSize(m_size);
            return;
        }
        // Asked once the compositor's state is applied, so that Qt sends the request at all.
        if (m_handle->windowStates() & refused)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_handle->windowStates() & refused)
                        m_handle->setWindowStates(m_handle->windowStates() & ~refused);
                },
                Qt::QueuedConnection);
    }

    // Moves the controls by the difference, as the form places them from the top left.
    void centre()
    {
        const QSize extra = (m_window->size() - m_size).expandedTo(QSize(0, 0));
        const QPoint offset(extra.width() / 2, extra.height() / 2);
        const QPoint by = offset - m_offset;
        if (by.isNull())
            return;
        for (QWidget *child : m_window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow())
                child->move(child->pos() + by);
        m_offset = offset;
    }

    QWidget *m_window;
    QWindow *m_handle = nullptr;
    QSize m_size;
    QPoint m_offset;
};

} // namespace

void applyFixedDialogStyle(QWidget *window)
{
    // The form keeps the window's place apart, as only its size takes effect there.
    const QRect stored(window->property("clientPosition").toPoint(), window->size());
#ifdef Q_OS_WIN
    const Qt::WindowFlags type = Qt::Dialog;
#else
    // Elsewhere a plain window with these hints gets the same frame. A dialog would not do on
    // X11: Qt makes a dialog without a parent transient for its hidden leader window, which
    // mutter warns of, and mutter shows such a dialog on the taskbar whatever it asks.
    const Qt::WindowFlags type = Qt::Window;
#endif
    window->setWindowFlags(type | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint);
    window->setGeometry(stored);
    window->setFixedSize(stored.size());
    // On Windows a window owned by another has no taskbar button; main() gives it an owner.
    skipTaskbar(window);
    window->winId();
    new FixedSizeKeeper(window, stored.size());
}
