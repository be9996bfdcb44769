#pragma once

#include <QString>
#include <functional>

class QAbstractButton;
class QObject;
class AutoSizeLabel;
class MediaPlayer;

// What every lesson click does, in this order: the button's caption into the now-playing label,
// stop the player, give it the recording (program folder + audio file text), play. A failing
// call throws RuntimeError and the steps after it do not run.
void runLessonClick(const QAbstractButton &button, const QString &audioFile, AutoSizeLabel &label,
                    MediaPlayer &player, const QString &programFolder);

// Runs `routine` whenever the lesson `button` is chosen: by a click, by the keyboard, or by the
// accessibility action that screen readers use ("Toggle"), which checks the button without a
// click. A click runs it once.
void connectLessonChoice(QAbstractButton *button, QObject *context, std::function<void()> routine);
