/*
 * Builds the box on the stack, relabels its standard button and blocks in exec() until the box
 * closes.
 */
#include "ui/persianmessage.h"

#include <QAbstractButton>

void showPersianMessage(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                        const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setLayoutDirection(Qt::RightToLeft);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("باشه"));
    box.exec();
}
