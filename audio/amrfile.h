#pragma once

#include "audio/amrscanner.h"
#include "audio/playbackfailure.h"

#include <QIODevice>
#include <memory>

// One opened recording: its index from the header scan and frame-by-frame reading from any
// position. Frames are read from the open file as they are needed, so a file that shrinks or
// changes while it plays ends the sound early instead of faulting. A long file is scanned only
// as far as its first sound at opening, and the rest as it plays or by scanMore(): opening a
// recording of hours stays as quick as opening one of seconds.
class AmrFile
{
public:
    struct Frame {
        // Room for the largest frame and the decoders' read-ahead, zero past the payload.
        quint8 bytes[64] = {};
        int size = 0;
    };

    static constexpr qint64 firstScanBytes = 256 * 1024;

    // Opens and scans; on failure returns nothing and fills `failure`.
    static std::unique_ptr<AmrFile> open(const QString &path, PlaybackFailure &failure);
    // The same over bytes in memory (tests and the fuzz target).
    static std::unique_ptr<AmrFile> fromBytes(const QByteArray &bytes, PlaybackFailure &failure,
                                              qint64 firstScan = firstScanBytes);

    ~AmrFile();

    // What the scan has found so far; final once isScanned().
    const AmrIndex &index() const { return m_scanned ? m_index : m_scanner.progress(); }
    AmrFormat::Band band() const { return index().band; }
    qint64 frameCount() const { return index().frameCount; }
    qint64 nextFrameNumber() const { return m_frameNumber; }
    bool isScanned() const { return m_scanned; }
    // Scans up to `bytes` further; false once the whole file is scanned.
    bool scanMore(qint64 bytes);

    bool seekToFrame(qint64 frame);
    // False at the end, or when the file no longer holds what the scan found.
    bool readFrame(Frame &frame);

private:
    explicit AmrFile(std::unique_ptr<QIODevice> device);
    static std::unique_ptr<AmrFile> scanDevice(std::unique_ptr<QIODevice> device,
                                               PlaybackFailure &failure, qint64 firstScan);
    bool scanBytes(qint64 count);
    void finishScan();
    bool readBytes(quint8 *to, int count);
    void setOffset(qint64 offset);

    std::unique_ptr<QIODevice> m_device;
    AmrScanner m_scanner;
    AmrIndex m_index; // once scanned
    bool m_scanned = false;
    qint64 m_scanOffset = 0;
    qint64 m_frameNumber = 0;
    QByteArray m_buffer;
    qint64 m_bufferOffset = 0; // file offset of m_buffer[0]
    qsizetype m_bufferPos = 0;
};
