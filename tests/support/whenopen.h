#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

// Acts on the popup menu or modal box that the next call opens. Such a call holds the test in the
// menu's or box's own event loop until it closes; a zero timer acts in that loop, once. Whatever
// the act does to close it, the call then returns. Nothing happens if nothing opened.
class WhenOpen
{
public:
    explicit WhenOpen(std::function<void(QWidget *opened)> act) : m_act(std::move(act))
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *opened = QApplication::activePopupWidget();
            if (!opened)
                opened = QApplication::activeModalWidget();
            if (opened)
                m_act(opened);
        });
        m_timer.start(0);
    }

private:
    std::function<void(QWidget *)> m_act;
    QTimer m_timer;
};
