/*
 * Walks a recording from frame header to frame header and builds its index from input cut
 * anywhere. feed() matches the magic through takeMagic(), then steps over the frames, and
 * frameDone() counts each one once its payload has passed. finish() decides what the end of input
 * means and moves the index out, so it is called once, after the last feed().
 */
#include "audio/amrscanner.h"

#include <algorithm>

using namespace AmrFormat;

namespace
{
struct Magic {
    QByteArrayView text;
    AmrIndex::Status status;
    Band band;
};
// Longest first among those sharing a prefix does not matter: each ends in '\n'.
const Magic magics[] = {
    {narrowMagic, AmrIndex::Status::Ok, Band::Narrow},
    {wideMagic, AmrIndex::Status::Ok, Band::Wide},
    {narrowMultiMagic, AmrIndex::Status::Multichannel, Band::Narrow},
    {wideMultiMagic, AmrIndex::Status::Multichannel, Band::Wide},
};
} // namespace

// Goes byte by byte because the magic may be split between pieces, and shrinks the caller's view
// so that the rest begins at the first frame. True means settled, as a match or as a refusal, so
// feed() still checks the phase; false means the bytes ran out undecided.
bool AmrScanner::takeMagic(QByteArrayView &bytes)
{
    while (!bytes.isEmpty()) {
        m_head.append(bytes.front());
        bytes = bytes.sliced(1);
        ++m_offset;
        bool couldStillMatch = false;
        for (const Magic &m : magics) {
            if (m_head == m.text) {
                m_index.status = m.status;
                m_index.band = m.band;
                m_index.headerSize = m_head.size();
                m_index.endOffset = m_offset;
                m_phase = m.status == AmrIndex::Status::Ok ? Phase::Frames : Phase::Stopped;
                return true;
            }
            couldStillMatch = couldStillMatch || m.text.startsWith(m_head);
        }
        if (!couldStillMatch) {
            m_index.status = AmrIndex::Status::NotAmr;
            m_phase = Phase::Stopped;
            return true;
        }
    }
    return false;
}

void AmrScanner::feed(QByteArrayView bytes)
{
    if (m_phase == Phase::Magic && !takeMagic(bytes))
        return;
    if (m_phase != Phase::Frames)
        return;
    const Band band = m_index.band;
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    // Hot for long files: one step a frame, the payload skipped, not walked.
    while (p < end) {
        if (m_inFrame) {
            // With 31 payload bytes due and 10 left in this piece, 21 stay pending for the next
            // feed().
            const int take = int(std::min<qsizetype>(m_pending, end - p));
            p += take;
            m_offset += take;
            m_pending -= take;
            if (m_pending == 0)
                frameDone();
            continue;
        }
        const auto header = quint8(*p);
        if (!isValidHeader(header)) {
            // The offset stays on the bad byte, and the frames before it still count.
            m_index.junkOffset = m_offset;
            m_phase = Phase::Stopped;
            return;
        }
        // Noted before the frame is complete, so entry n is where frame 50 * n starts; finish()
        // takes it back if that frame is cut short.
        if (m_index.frameCount % AmrIndex::checkpointInterval == 0)
            m_index.checkpoints.push_back(m_offset);
        m_frameStart = m_offset;
        m_frameType = frameType(header);
        m_pending = payloadSize(band, m_frameType);
        m_inFrame = true;
        ++p;
        ++m_offset;
        // A frame without payload is complete already; left open, it would pass for a truncated
        // one at the end of input.
        if (m_pending == 0)
            frameDone();
    }
}

void AmrScanner::frameDone()
{
    m_inFrame = false;
    ++m_index.frameCount;
    if (m_frameType <= silenceType(m_index.band))
        ++m_index.soundFrames;
    m_index.endOffset = m_offset;
}

AmrIndex AmrScanner::finish()
{
    AmrIndex index = std::move(m_index);
    m_index = AmrIndex();
    if (m_phase == Phase::Magic)
        index.status = m_head.isEmpty() ? AmrIndex::Status::Empty : AmrIndex::Status::NotAmr;
    if (index.status != AmrIndex::Status::Ok)
        return index;
    if (m_inFrame) {
        index.truncated = true;
        // The checkpoint of a frame that never completed points at nothing.
        if (index.frameCount % AmrIndex::checkpointInterval == 0 && !index.checkpoints.empty())
            index.checkpoints.pop_back();
    }
    // Frames without sound alone are nothing to play. A bare narrow magic, 6 bytes, ends here with
    // damagedAt 6.
    if (index.soundFrames == 0) {
        index.status = AmrIndex::Status::Damaged;
        index.damagedAt = index.junkOffset >= 0 ? index.junkOffset
                          : m_inFrame           ? m_frameStart
                                                : m_offset;
        index.frameCount = 0;
        index.checkpoints.clear();
    }
    return index;
}

AmrIndex AmrScanner::scan(QByteArrayView bytes)
{
    AmrScanner scanner;
    scanner.feed(bytes);
    return scanner.finish();
}
