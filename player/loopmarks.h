#pragma once

#include <QtGlobal>
#include <optional>

// The A and B marks of the practice loop as a learner sets them, one at a time. Given the
// passage that plays now, each mark says which passage plays next. Milliseconds.
class LoopMarks
{
public:
    struct Passage {
        qint64 start = -1; // -1: no passage
        qint64 end = -1;
        bool isSet() const { return start >= 0; }
        bool operator==(const Passage &) const = default;
    };

    // A at `ms`. A new A before the current B keeps B; at or after it, B waits to be set again.
    Passage markStart(qint64 ms, const Passage &current);
    // B at `ms`, from A, or from the current passage's start, or (B alone) from the beginning.
    // Nothing, and no change, when B is not at least one frame after that.
    std::optional<Passage> markEnd(qint64 ms, const Passage &current);
    void clear() { m_start = -1; }
    // The A mark, waiting for its B or in use; -1 when there is none.
    qint64 start() const { return m_start; }

private:
    qint64 m_start = -1;
};
