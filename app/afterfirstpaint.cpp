/*
 * Filters a widget's events until its first paint, then removes itself as a filter and leaves a
 * zero timer to run the stored function and delete the object.
 */
#include "app/afterfirstpaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

AfterFirstPaint::AfterFirstPaint(QWidget *widget, std::function<void()> work)
    : QObject(widget), m_work(std::move(work))
{
    widget->installEventFilter(this);
}

bool AfterFirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        // Queued, so that the painted window reaches the screen first.
        QTimer::singleShot(0, this, [this] {
            m_work();
            deleteLater();
        });
    }
    // False lets the paint go on to the widget.
    return false;
}
