/*
 * Works out the next passage from a new mark and the current one, keeping A in m_start between
 * calls.
 */
#include "player/loopmarks.h"

#include "audio/amrformat.h"

LoopMarks::Passage LoopMarks::markStart(qint64 ms, const Passage &current)
{
    m_start = ms;
    if (current.isSet() && current.end > ms)
        return {ms, current.end};
    return {};
}

std::optional<LoopMarks::Passage> LoopMarks::markEnd(qint64 ms, const Passage &current)
{
    const qint64 from = m_start >= 0 ? m_start : current.isSet() ? current.start : 0;
    // Compared in whole frames: with 20 ms frames, A at 1010 and B at 1019 both fall in frame 50
    // and make no loop.
    if (ms / AmrFormat::frameMs <= from / AmrFormat::frameMs)
        return std::nullopt;
    m_start = from;
    return Passage{from, ms};
}
