#pragma once

#include <QObject>
#include <functional>

class QWidget;

// Runs a function once, from the event loop, after a widget has first been painted: work that
// can wait does not hold up the window's first appearance.
class AfterFirstPaint : public QObject
{
public:
    AfterFirstPaint(QWidget *widget, std::function<void()> work);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_work;
};
