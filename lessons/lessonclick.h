#pragma once

#include <QString>

class QAbstractButton;
class AutoSizeLabel;
class MediaPlayer;

// What every lesson click does, in this order: the button's caption into the now-playing label,
// stop the player, give it the recording (program folder + audio file text), play. A failing
// call throws RuntimeError and the steps after it do not run.
void runLessonClick(const QAbstractButton &button, const QString &audioFile, AutoSizeLabel &label,
                    MediaPlayer &player, const QString &programFolder);
