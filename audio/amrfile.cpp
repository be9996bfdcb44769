#include "audio/amrfile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

using namespace AmrFormat;

static constexpr qint64 chunkSize = 64 * 1024;

AmrFile::AmrFile(std::unique_ptr<QIODevice> device, AmrIndex index)
    : m_device(std::move(device)), m_index(std::move(index))
{
    setOffset(m_index.headerSize);
}

AmrFile::~AmrFile() = default;

std::unique_ptr<AmrFile> AmrFile::open(const QString &path, PlaybackFailure &failure)
{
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
        failure.detail = info.isDir() ? QString() : file->errorString();
        return nullptr;
    }
    return scanDevice(std::move(file), failure);
}

std::unique_ptr<AmrFile> AmrFile::fromBytes(const QByteArray &bytes, PlaybackFailure &failure)
{
    failure = PlaybackFailure();
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return scanDevice(std::move(buffer), failure);
}

std::unique_ptr<AmrFile> AmrFile::scanDevice(std::unique_ptr<QIODevice> device,
                                             PlaybackFailure &failure)
{
    AmrScanner scanner;
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    // A large file of another kind is not read past its first bytes.
    while (!scanner.isDone()) {
        const qint64 n = device->read(chunk.data(), chunkSize);
        if (n < 0) {
            failure.kind = PlaybackFailure::Kind::NotReadable;
            failure.detail = device->errorString();
            return nullptr;
        }
        if (n == 0)
            break;
        scanner.feed(QByteArrayView(chunk.constData(), n));
    }
    AmrIndex index = scanner.finish();
    switch (index.status) {
    case AmrIndex::Status::Ok:
        return std::unique_ptr<AmrFile>(new AmrFile(std::move(device), std::move(index)));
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
    if (frame < 0 || frame > m_index.frameCount)
        return false;
    const qint64 checkpoint = frame / AmrIndex::checkpointInterval;
    if (checkpoint >= qint64(m_index.checkpoints.size())) {
        // Only the end itself lies past the last checkpoint's reach.
        setOffset(m_index.endOffset);
        m_frameNumber = m_index.frameCount;
        return frame == m_index.frameCount;
    }
    setOffset(m_index.checkpoints[checkpoint]);
    m_frameNumber = checkpoint * AmrIndex::checkpointInterval;
    Frame skipped;
    while (m_frameNumber < frame)
        if (!readFrame(skipped))
            return false;
    return true;
}

bool AmrFile::readFrame(Frame &frame)
{
    if (m_frameNumber >= m_index.frameCount)
        return false;
    if (!readBytes(frame.bytes, 1) || !isValidHeader(frame.bytes[0]))
        return false;
    const int payload = payloadSize(band(), frameType(frame.bytes[0]));
    if (!readBytes(frame.bytes + 1, payload))
        return false;
    memset(frame.bytes + 1 + payload, 0, sizeof frame.bytes - 1 - payload);
    frame.size = 1 + payload;
    ++m_frameNumber;
    return true;
}
