#pragma once

#include <QWidget>

class PlaybackEngine;
class PlayerActions;
class QSlider;
class SeekSlider;

// The player's middle row: play and stop, the seek bar with the loop marks, mute and volume. It
// shows the engine's state on its actions as the state changes.
class TransportBar : public QWidget
{
    Q_OBJECT

public:
    TransportBar(const PlayerActions &actions, PlaybackEngine &engine, QWidget *parent = nullptr);

    // What changes while playing: the place on the seek bar.
    void showTime();
    // Loop marks in milliseconds, -1 where there is none.
    void showLoop(qint64 from, qint64 to);
    // The phrases' starts in milliseconds; none to show none.
    void showPhrases(const QList<qint64> &starts);

signals:
    // A place on the seek bar chosen from its menu.
    void loopStartChosen(qint64 ms);
    void loopEndChosen(qint64 ms);

private:
    // What changes with the state, the source, the volume or a failure.
    void showState();
    void showSeekMenu(const QPoint &pos);

    const PlayerActions &m_actions;
    PlaybackEngine &m_engine;
    SeekSlider *m_seek = nullptr;
    QSlider *m_volume = nullptr;
};
