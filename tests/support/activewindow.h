#pragma once

#include <QTest>
#include <QWidget>

// Shows `window` and makes it the active one, as a learner's window is, so that its keys reach it;
// false if the display never showed or activated it.
inline bool showActive(QWidget &window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}
