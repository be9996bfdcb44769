#pragma once

#include "audio/amrformat.h"

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

// What a scan of the frame headers learns about a recording. Frames are numbered from 0; every
// frame, no-data included, is 20 ms.
struct AmrIndex {
    enum class Status { Ok, Empty, NotAmr, Multichannel, Damaged };
    static constexpr int checkpointInterval = 50;

    Status status = Status::Empty;
    AmrFormat::Band band = AmrFormat::Band::Narrow;
    qint64 headerSize = 0;
    qint64 frameCount = 0;           // frames that play
    qint64 soundFrames = 0;          // speech and silence-descriptor frames among them
    qint64 endOffset = 0;            // the byte after the last frame that plays
    qint64 junkOffset = -1;          // where bytes that are no frame begin, if anywhere
    bool truncated = false;          // a last frame cut short, dropped
    qint64 damagedAt = -1;           // for Damaged: where the first sound frame was expected
    std::vector<qint64> checkpoints; // offset of every checkpointInterval-th frame

    qint64 durationMs() const { return frameCount * AmrFormat::frameMs; }
};

// Reads the frame headers of RFC 4867 storage in pieces of any size, so that a file is scanned
// without holding it and the same code runs over a plain byte buffer.
class AmrScanner
{
public:
    void feed(QByteArrayView bytes);
    // Nothing more to learn: the rest of the input cannot change the outcome.
    bool isDone() const { return m_phase == Phase::Stopped; }
    AmrIndex finish();
    // The frames complete so far, while the scan goes on.
    const AmrIndex &progress() const { return m_index; }
    // Nothing more fed will change the result.
    bool stopped() const { return m_phase == Phase::Stopped; }

    static AmrIndex scan(QByteArrayView bytes);

private:
    enum class Phase { Magic, Frames, Stopped };
    bool takeMagic(QByteArrayView &bytes);
    void frameDone();

    Phase m_phase = Phase::Magic;
    QByteArray m_head;
    AmrIndex m_index;
    qint64 m_offset = 0;
    qint64 m_frameStart = 0;
    int m_frameType = 0;
    int m_pending = 0; // payload bytes of the current frame still to come
    bool m_inFrame = false;
};
