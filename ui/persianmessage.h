#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// A message in the window's words, read right to left, its one button "باشه"; it waits for the
// learner, as QMessageBox::warning does.
void showPersianMessage(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                        const QString &text);
