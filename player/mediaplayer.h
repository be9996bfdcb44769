#pragma once

#include <QString>

// What a lesson click needs of a player, as the panel publishes it: its playback controls and a
// settable source. A call that fails throws RuntimeError; a file that cannot be played is not
// such a failure (the player reports it in its own dialog).
class PlayerControls
{
public:
    virtual ~PlayerControls() = default;
    virtual void stop() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
};

class MediaPlayer
{
public:
    virtual ~MediaPlayer() = default;
    virtual PlayerControls &controls() = 0;
    virtual void setURL(const QString &path) = 0;
    virtual QString URL() const = 0;
    // Which of the window's lessons (its button's name, and its title) the next source is: the
    // player puts back what it remembers of it.
    virtual void chooseLesson(const QString &key, const QString &title) = 0;
};
