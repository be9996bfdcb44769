/*
 * Carries a chosen lesson from its button to the label and player, resolving the stored path on
 * the way, before the engine is asked to play.
 */
#include "lessons/lessonclick.h"

#include "core/datapath.h"
#include "player/mediaplayer.h"
#include "ui/autosizelabel.h"

#include <QAbstractButton>

void runLessonClick(const QAbstractButton &button, const QString &audioFile, AutoSizeLabel &label,
                    MediaPlayer &player, const QString &programFolder)
{
    label.setCaption(button.text());
    player.controls().stop();
    player.setURL(dataPath(programFolder, audioFile));
    player.controls().play();
}
