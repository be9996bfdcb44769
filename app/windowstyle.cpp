#include "app/windowstyle.h"

#include <QRect>
#include <QWidget>

void applyFixedDialogStyle(QWidget *window)
{
    // The form keeps the window's place apart, as only its size takes effect there.
    const QRect stored(window->property("clientPosition").toPoint(), window->size());
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint);
    window->setGeometry(stored);
    window->setFixedSize(stored.size());
}
