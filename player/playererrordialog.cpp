#include "player/playererrordialog.h"

#include "audio/audiolog.h"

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
    // The file's name is in the text; its folder and what the system said go to the log.
    qCInfo(lcAudio) << "cannot play" << failure.path << failure.detail;
    button(QMessageBox::Ok)->setText(QStringLiteral("باشه"));
}
