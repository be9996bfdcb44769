#include "audio/outputs/pcmfeed.h"

#include <QIODevice>
#include <cmath>

PcmFeed::PcmFeed(Room room, Write write) : m_room(std::move(room)), m_write(std::move(write)) {}

void PcmFeed::start(QIODevice *stream, int frameBytes, Conversion conversion)
{
    stop();
    m_stream = stream;
    m_frameBytes = qMax(1, frameBytes);
    m_conversion = std::move(conversion);
    if (m_conversion.deviceFrameBytes <= 0)
        m_conversion.deviceFrameBytes = m_frameBytes;
}

void PcmFeed::stop()
{
    m_stream = nullptr;
    m_paused = false;
    m_pending.clear();
    m_pendingPos = 0;
}

void PcmFeed::run()
{
    while (m_stream && !m_paused) {
        qint64 room = m_room();
        room -= room % m_conversion.deviceFrameBytes;
        if (room <= 0 || (m_pendingPos == m_pending.size() && !refill(room)))
            return;
        const qint64 offered = qMin<qint64>(room, m_pending.size() - m_pendingPos);
        const qint64 taken = m_write(m_pending.constData() + m_pendingPos, offered);
        // The write met a failure and the output stopped the feed: the pending sound is gone.
        if (!m_stream || taken <= 0)
            return;
        m_pendingPos += taken;
        if (taken < offered)
            return;
    }
}

// Reads about what fills `room` once converted; at least one frame, so that a conversion that
// holds some sound back (a resampler's filter) is always given more.
bool PcmFeed::refill(qint64 room)
{
    m_pending.clear();
    m_pendingPos = 0;
    static constexpr qint64 mostBytes = 64 * 1024;
    qint64 want = m_conversion.convert
                      ? qint64(std::ceil(double(room) / m_conversion.deviceBytesPerByte))
                      : room;
    want = qBound<qint64>(m_frameBytes, want, mostBytes);
    want -= want % m_frameBytes;
    while (m_pending.isEmpty()) {
        QByteArray &into = m_conversion.convert ? m_read : m_pending;
        into.resize(want);
        const qint64 n = m_stream->read(into.data(), want);
        into.resize(qMax<qint64>(n, 0));
        if (n <= 0)
            return false;
        if (m_conversion.convert)
            m_conversion.convert(m_read.constData(), n, m_pending);
    }
    return true;
}

bool PcmFeed::atEnd() const
{
    return !m_stream || (pendingBytes() == 0 && m_stream->atEnd());
}
