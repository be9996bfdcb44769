#include "audio/pcmstream.h"

#include <QMetaObject>
#include <cmath>
#include <cstring>

PcmStream::PcmStream(AmrFile &file, QObject *parent)
    : QIODevice(parent), m_file(file), m_decoder(file.band()),
      m_pcm(size_t(m_decoder.samplesPerFrame()))
{
    setOutputFormat(nativeFormat(file.band()));
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

QAudioFormat PcmStream::nativeFormat(AmrFormat::Band band)
{
    QAudioFormat format;
    format.setSampleRate(AmrFormat::sampleRate(band));
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

void PcmStream::setOutputFormat(const QAudioFormat &format)
{
    m_format = format;
    m_converter.setFormats(AmrFormat::sampleRate(m_file.band()), format);
}

void PcmStream::setGain(int volume, bool mute)
{
    m_gain = mute ? 0 : qBound(0, volume, 100);
}

void PcmStream::restart(qint64 frame)
{
    m_playsDone = 0;
    m_phase = Phase::Sound;
    seekToFrame(frame);
}

void PcmStream::seekToFrame(qint64 frame)
{
    frame = qBound<qint64>(0, frame, m_file.frameCount());
    m_pending.clear();
    m_pendingPos = 0;
    m_decoder.reset();
    if (!m_file.seekToFrame(frame))
        m_file.seekToFrame(m_file.frameCount());
    m_frame = m_file.nextFrameNumber();
}

qint64 PcmStream::bytesAvailable() const
{
    // Always something until the end, so that the output keeps pulling.
    return m_phase == Phase::Done ? 0 : m_format.bytesForFrames(m_decoder.samplesPerFrame());
}

void PcmStream::decodeFrame(const AmrFile::Frame &frame)
{
    m_decoder.decode(frame, m_pcm.data());
    if (m_gain != 100)
        for (qint16 &s : m_pcm)
            s = qint16(std::lrint(s * m_gain / 100.0));
    m_converter.convert(m_pcm.data(), int(m_pcm.size()), m_pending);
}

bool PcmStream::produce()
{
    m_pending.clear();
    m_pendingPos = 0;
    if (m_phase == Phase::Sound) {
        AmrFile::Frame frame;
        if (m_file.readFrame(frame)) {
            m_frame = m_file.nextFrameNumber();
            decodeFrame(frame);
            return true;
        }
        // One play ended (or the file stopped holding what the scan found): the next starts
        // with a fresh decoder, as a separate decode of the file would.
        ++m_playsDone;
        if (m_playsDone < m_playCount) {
            seekToFrame(0);
            if (m_file.readFrame(frame)) {
                m_frame = m_file.nextFrameNumber();
                decodeFrame(frame);
                return true;
            }
        }
        m_phase = Phase::Drain;
        m_drainLeft = m_format.bytesForDuration(qint64(m_drainMs) * 1000);
    }
    if (m_phase == Phase::Drain) {
        if (m_drainLeft > 0) {
            const qint64 n = qMin<qint64>(m_drainLeft, m_format.bytesForDuration(20000));
            m_pending.fill(0, n);
            if (m_format.sampleFormat() == QAudioFormat::UInt8)
                m_pending.fill(char(128), n);
            m_drainLeft -= n;
            return true;
        }
        m_phase = Phase::Done;
        // Queued: the output is still inside its read.
        QMetaObject::invokeMethod(this, &PcmStream::finished, Qt::QueuedConnection);
    }
    return false;
}

qint64 PcmStream::readData(char *data, qint64 maxSize)
{
    qint64 written = 0;
    // Whole sample frames only, so that a stereo or 32-bit output never gets half a sample.
    const int unit = qMax(1, m_format.bytesPerFrame());
    maxSize -= maxSize % unit;
    while (written < maxSize) {
        if (m_pendingPos == m_pending.size() && !produce())
            break;
        const qint64 take = qMin<qint64>(maxSize - written, m_pending.size() - m_pendingPos);
        memcpy(data + written, m_pending.constData() + m_pendingPos, size_t(take));
        m_pendingPos += take;
        written += take;
    }
    return written;
}
