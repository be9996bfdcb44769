/*
 * Turns A and B marks into the engine's loop. markStart() and markEnd() pass the mark and the
 * engine's loop to m_marks, which answers with the passage to play; play() sets or clears the
 * loop, and show() redraws the controls from the engine and the marks. An A without a B exists
 * only in m_marks, as the engine holds whole loops.
 */
#include "player/loopcontrol.h"

#include "audio/playbackengine.h"
#include "player/playeractions.h"
#include "player/transportbar.h"

#include <QAction>

LoopControl::LoopControl(PlaybackEngine &engine, const PlayerActions &actions,
                         TransportBar &transport, QObject *parent)
    : QObject(parent), m_engine(engine), m_actions(actions), m_transport(transport)
{
    connect(&engine, &PlaybackEngine::stateChanged, this, &LoopControl::show);
    connect(&engine, &PlaybackEngine::practiceChanged, this, &LoopControl::show);
    // A mark belongs to the recording it was set in.
    connect(&engine, &PlaybackEngine::sourceChanged, this, [this] {
        m_marks.clear();
        show();
    });
    connect(&transport, &TransportBar::loopStartChosen, this, &LoopControl::markStart);
    connect(&transport, &TransportBar::loopEndChosen, this, &LoopControl::markEnd);
    show();
}

void LoopControl::markStart(qint64 ms)
{
    // With a loop of 5000 to 9000, A at 7000 gives 7000 to 9000; A at 9500 gives an unset passage,
    // which clears the loop while the mark waits for its B.
    if (m_engine.isLoaded())
        play(m_marks.markStart(ms, {m_engine.loopStart(), m_engine.loopEnd()}));
}

void LoopControl::markEnd(qint64 ms)
{
    if (!m_engine.isLoaded())
        return;
    // No value means that B was refused: loop, marks and controls stay as they are.
    if (const auto passage = m_marks.markEnd(ms, {m_engine.loopStart(), m_engine.loopEnd()}))
        play(*passage);
}

void LoopControl::clear()
{
    m_marks.clear();
    // A default passage has start -1, so this goes the clearLoop() way.
    play({});
}

void LoopControl::play(const LoopMarks::Passage &passage)
{
    if (passage.isSet())
        m_engine.setLoop(passage.start, passage.end);
    else
        m_engine.clearLoop();
    show(); // the A mark shows even where the engine's loop did not change
}

void LoopControl::show()
{
    const bool loaded = m_engine.isLoaded();
    m_actions[PlayerAction::LoopStart]->setEnabled(loaded);
    m_actions[PlayerAction::LoopEnd]->setEnabled(loaded);
    // A lone A mark can be cleared too, before there is a loop.
    m_actions[PlayerAction::ClearLoop]->setEnabled(m_engine.hasLoop() || m_marks.start() >= 0);
    if (m_engine.hasLoop())
        m_transport.showLoop(m_engine.loopStart(), m_engine.loopEnd());
    else
        m_transport.showLoop(m_marks.start(), -1);
}
