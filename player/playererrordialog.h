#pragma once

#include "audio/playbackfailure.h"

#include <QMessageBox>

// The player's own dialog for a recording it could not play: the file's name and the player's
// words for the failure, and the path with what the system said below them. It closes and
// deletes itself on its button.
class PlayerErrorDialog : public QMessageBox
{
    Q_OBJECT

public:
    PlayerErrorDialog(const PlaybackFailure &failure, const QString &text, QWidget *parent);
};
