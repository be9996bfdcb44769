#pragma once

#include "player/loopmarks.h"

#include <QObject>

class PlaybackEngine;
class PlayerActions;
class TransportBar;

// The A-B loop as the player's controls set it: each mark, from an action or the seek bar's
// menu, becomes the engine's loop, and the loop buttons and the seek bar show what is set.
class LoopControl : public QObject
{
    Q_OBJECT

public:
    LoopControl(PlaybackEngine &engine, const PlayerActions &actions, TransportBar &transport,
                QObject *parent = nullptr);

    void markStart(qint64 ms);
    void markEnd(qint64 ms);
    void clear();

private:
    void play(const LoopMarks::Passage &passage);
    void show();

    PlaybackEngine &m_engine;
    const PlayerActions &m_actions;
    TransportBar &m_transport;
    LoopMarks m_marks;
};
