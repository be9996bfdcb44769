#pragma once

#include "audio/amrscanner.h"
#include "audio/playbackfailure.h"

#include <QIODevice>
#include <memory>

// One opened recording: its index from the header scan and frame-by-frame reading from any
// position. Frames are read from the open file as they are needed, so a file that shrinks or
// changes while it plays ends the sound early instead of faulting.
class AmrFile
{
public:
    struct Frame {
        // Room for the largest frame and the decoders' read-ahead, zero past the payload.
        quint8 bytes[64] = {};
        int size = 0;
    };

    // Opens and scans; on failure returns nothing and fills `failure`.
    static std::unique_ptr<AmrFile> open(const QString &path, PlaybackFailure &failure);
    // The same over bytes in memory (tests and the fuzz target).
    static std::unique_ptr<AmrFile> fromBytes(const QByteArray &bytes, PlaybackFailure &failure);

    ~AmrFile();

    const AmrIndex &index() const { return m_index; }
    AmrFormat::Band band() const { return m_index.band; }
    qint64 frameCount() const { return m_index.frameCount; }
    qint64 nextFrameNumber() const { return m_frameNumber; }

    bool seekToFrame(qint64 frame);
    // False at the end, or when the file no longer holds what the scan found.
    bool readFrame(Frame &frame);

private:
    AmrFile(std::unique_ptr<QIODevice> device, AmrIndex index);
    static std::unique_ptr<AmrFile> scanDevice(std::unique_ptr<QIODevice> device,
                                               PlaybackFailure &failure);
    bool readBytes(quint8 *to, int count);
    void setOffset(qint64 offset);

    std::unique_ptr<QIODevice> m_device;
    AmrIndex m_index;
    qint64 m_frameNumber = 0;
    QByteArray m_buffer;
    qint64 m_bufferOffset = 0; // file offset of m_buffer[0]
    qsizetype m_bufferPos = 0;
};
