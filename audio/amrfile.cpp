/*
 * Reads AMR recordings from a file or from memory in two passes over one device: a scan that
 * checks and indexes the frames, and a buffered reader that fetches them. Opening scans only until
 * it has enough bytes and a first frame with sound; the rest is scanned later, by scanMore() or
 * when readFrame() catches up. Each pass keeps its own offset and seeks to it before reading, so
 * the two can alternate.
 */
#include "audio/amrfile.h"

#include "audio/audiolog.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

using namespace AmrFormat;

static constexpr qint64 chunkSize = 64 * 1024;

AmrFile::AmrFile(std::unique_ptr<QIODevice> device) : m_device(std::move(device)) {}

AmrFile::~AmrFile() = default;

std::unique_ptr<AmrFile> AmrFile::open(const QString &path, PlaybackFailure &failure)
{
    // Cleared first, so that nothing from an earlier attempt remains. The path is filled in even
    // when opening succeeds.
    failure = PlaybackFailure();
    failure.path = path;
    const QFileInfo info(path);
    if (!info.exists()) {
        failure.kind = PlaybackFailure::Kind::NotFound;
        return nullptr;
    }
    auto file = std::make_unique<QFile>(path);
    if (info.isDir() || !file->open(QIODevice::ReadOnly)) {
        failure.kind = PlaybackFailure::Kind::NotReadable;
        // For a folder open() was never tried, so the file has no error to tell.
        failure.detail = info.isDir() ? QString() : file->errorString();
        return nullptr;
    }
    return scanDevice(std::move(file), failure, firstScanBytes);
}

std::unique_ptr<AmrFile> AmrFile::fromBytes(const QByteArray &bytes, PlaybackFailure &failure,
                                            qint64 firstScan)
{
    failure = PlaybackFailure();
    auto buffer = std::make_unique<QBuffer>();
    // QBuffer takes new data only while it is closed, so this comes before open().
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return scanDevice(std::move(buffer), failure, firstScan);
}

std::unique_ptr<AmrFile> AmrFile::scanDevice(std::unique_ptr<QIODevice> device,
                                             PlaybackFailure &failure, qint64 firstScan)
{
    std::unique_ptr<AmrFile> file(new AmrFile(std::move(device)));
    // At least as far as the first sound, so that a file without any is reported at once.
    while (!file->m_scanned &&
           (file->m_scanOffset < firstScan || file->m_scanner.progress().soundFrames == 0)) {
        // At least one byte a round: with a firstScan of 0 the loop would ask for nothing and
        // never end.
        if (!file->scanBytes(qMax<qint64>(1, firstScan))) {
            // A read error this early fails the opening. Once the file is open, an error only ends
            // the recording at that place.
            failure.kind = PlaybackFailure::Kind::NotReadable;
            failure.detail = file->m_device->errorString();
            return nullptr;
        }
    }
    const AmrIndex &index = file->index();
    switch (index.status) {
    case AmrIndex::Status::Ok:
        file->setOffset(index.headerSize);
        return file;
    case AmrIndex::Status::Empty:
        failure.kind = PlaybackFailure::Kind::Empty;
        break;
    case AmrIndex::Status::NotAmr:
        failure.kind = PlaybackFailure::Kind::NotAmr;
        break;
    case AmrIndex::Status::Multichannel:
        failure.kind = PlaybackFailure::Kind::Multichannel;
        break;
    case AmrIndex::Status::Damaged:
        failure.kind = PlaybackFailure::Kind::Damaged;
        failure.byteOffset = index.damagedAt;
        break;
    }
    return nullptr;
}

// False on a read error; the scan then ends where it got to.
bool AmrFile::scanBytes(qint64 count)
{
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    if (!m_device->seek(m_scanOffset)) {
        finishScan();
        return false;
    }
    while (count > 0 && !m_scanned) {
        // A count of 150000 is read as 65536, 65536 and 18928 bytes when the device gives all it
        // is asked for.
        const qint64 n = m_device->read(chunk.data(), qMin(chunkSize, count));
        if (n <= 0) {
            if (n < 0)
                qCInfo(lcAudio) << "read error at" << m_scanOffset << m_device->errorString()
                                << ": the recording ends there";
            // The end of the data and a read error both close the scan, so it is not tried again;
            // only the error returns false.
            finishScan();
            return n == 0;
        }
        m_scanner.feed(QByteArrayView(chunk.constData(), n));
        m_scanOffset += n;
        count -= n;
        if (m_scanner.stopped())
            finishScan();
    }
    return true;
}

void AmrFile::finishScan()
{
    m_index = m_scanner.finish();
    m_scanned = true;
}

bool AmrFile::scanMore(qint64 bytes)
{
    if (!m_scanned)
        scanBytes(bytes);
    // False means that the scan is over, though this last call may still have added frames.
    // readFrame() therefore looks at the count again before it gives up.
    return !m_scanned;
}

// Does not touch the device: the emptied buffer makes the next readBytes() seek to the new offset.
void AmrFile::setOffset(qint64 offset)
{
    m_buffer.clear();
    m_bufferPos = 0;
    m_bufferOffset = offset;
}

bool AmrFile::readBytes(quint8 *to, int count)
{
    while (count > 0) {
        if (m_bufferPos == m_buffer.size()) {
            // m_bufferOffset is the place of the buffer's first byte, so a used-up buffer moves it
            // on by its length: from 6, after 4096 bytes, to 4102.
            m_bufferOffset += m_buffer.size();
            m_bufferPos = 0;
            m_buffer.resize(4096);
            if (!m_device->seek(m_bufferOffset)) {
                m_buffer.clear();
                return false;
            }
            const qint64 n = m_device->read(m_buffer.data(), m_buffer.size());
            m_buffer.resize(n > 0 ? n : 0);
            if (n <= 0)
                return false;
        }
        // A frame may straddle two fills: with 10 bytes left and 31 wanted, 10 are copied now and
        // 21 after the refill.
        const int take = int(std::min<qsizetype>(count, m_buffer.size() - m_bufferPos));
        memcpy(to, m_buffer.constData() + m_bufferPos, take);
        m_bufferPos += take;
        to += take;
        count -= take;
    }
    return true;
}

bool AmrFile::seekToFrame(qint64 frame)
{
    const AmrIndex &scanned = index();
    // The frame count itself is allowed and means the end. A seek does not scan further, so a
    // frame beyond the index is refused.
    if (frame < 0 || frame > scanned.frameCount)
        return false;
    // Rounds down to a checkpoint, and the frames after it are read and dropped. Were the interval
    // 50, frame 120 would start from checkpoint 2, at frame 100, and skip 20.
    const qint64 checkpoint = frame / AmrIndex::checkpointInterval;
    if (checkpoint >= qint64(scanned.checkpoints.size())) {
        // Only the end itself lies past the last checkpoint's reach.
        setOffset(scanned.endOffset);
        m_frameNumber = scanned.frameCount;
        return frame == scanned.frameCount;
    }
    setOffset(scanned.checkpoints[checkpoint]);
    m_frameNumber = checkpoint * AmrIndex::checkpointInterval;
    Frame skipped;
    while (m_frameNumber < frame)
        if (!readFrame(skipped))
            return false;
    return true;
}

bool AmrFile::readFrame(Frame &frame)
{
    // Playback may run ahead of the scan.
    while (m_frameNumber >= frameCount())
        if (!scanMore(chunkSize) && m_frameNumber >= frameCount())
            return false;
    if (!readBytes(frame.bytes, 1) || !isValidHeader(frame.bytes[0]))
        return false;
    const int payload = payloadSize(band(), frameType(frame.bytes[0]));
    if (!readBytes(frame.bytes + 1, payload))
        return false;
    // Clears what a longer frame left when the same Frame is used again, as seekToFrame() does.
    memset(frame.bytes + 1 + payload, 0, sizeof frame.bytes - 1 - payload);
    frame.size = 1 + payload;
    // Counted only once the whole frame is read; a failure above leaves the number as it was.
    ++m_frameNumber;
    return true;
}
