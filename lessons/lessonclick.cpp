#include "lessons/lessonclick.h"

#include "core/datapath.h"
#include "player/mediaplayer.h"
#include "ui/autosizelabel.h"

#include <QAbstractButton>
#include <memory>

void runLessonClick(const QAbstractButton &button, const QString &audioFile, AutoSizeLabel &label,
                    MediaPlayer &player, const QString &programFolder)
{
    label.setCaption(button.text());
    player.controls().stop();
    player.setURL(dataPath(programFolder, audioFile));
    player.controls().play();
}

void connectLessonChoice(QAbstractButton *button, QObject *context, std::function<void()> routine)
{
    // A click checks the button (toggled) and then emits clicked, within the same call; a
    // toggle that no click follows is a choice of its own, run once the call has returned.
    auto toggledAlone = std::make_shared<bool>(false);
    QObject::connect(button, &QAbstractButton::clicked, context, [toggledAlone, routine] {
        *toggledAlone = false;
        routine();
    });
    QObject::connect(button, &QAbstractButton::toggled, context,
                     [context, toggledAlone, routine](bool checked) {
                         if (!checked)
                             return;
                         *toggledAlone = true;
                         QMetaObject::invokeMethod(
                             context,
                             [toggledAlone, routine] {
                                 if (!*toggledAlone)
                                     return;
                                 *toggledAlone = false;
                                 routine();
                             },
                             Qt::QueuedConnection);
                     });
}
