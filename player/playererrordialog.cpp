#include "player/playererrordialog.h"

#include <QFileInfo>
#include <QPushButton>

PlayerErrorDialog::PlayerErrorDialog(const PlaybackFailure &failure, const QString &text,
                                     QWidget *parent)
    : QMessageBox(
          QMessageBox::Warning, QStringLiteral("خطاي پخش"),
          QStringLiteral("فايل «%1» پخش نشد.\n\n%2").arg(QFileInfo(failure.path).fileName(), text),
          QMessageBox::Ok, parent)
{
    setObjectName(QStringLiteral("playerErrorDialog"));
    setLayoutDirection(Qt::RightToLeft);
    setAttribute(Qt::WA_DeleteOnClose);
    setInformativeText(failure.detail.isEmpty() ? failure.path
                                                : failure.path + u'\n' + failure.detail);
    button(QMessageBox::Ok)->setText(QStringLiteral("باشه"));
}
