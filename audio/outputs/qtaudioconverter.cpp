/*
 * Turns 16-bit PCM into a device's format in two steps. convert() makes floats at the device's
 * rate, through the resampler when the rates differ, then put() spreads them over the device's
 * channels and writes its sample type. Sound already in the right format is appended unchanged.
 * Both steps share m_floats, emptied before each piece, and append to the caller's buffer. The
 * resampler holds sound back between pieces, so finish() has to follow the last convert().
 */
#include "audio/outputs/qtaudioconverter.h"

#include <cmath>
#include <cstring>

QtAudioConverter::QtAudioConverter(const PcmFormat &from, const QAudioFormat &to)
    : m_from(from), m_to(to), m_passThrough(audioFormat(from) == to)
{
    // A difference in channels or sample type alone needs no resampler: put() settles those.
    if (from.sampleRate != to.sampleRate())
        m_resampler =
            std::make_unique<Resampler>(from.sampleRate, to.sampleRate(), from.channelCount);
}

QAudioFormat QtAudioConverter::audioFormat(const PcmFormat &format)
{
    QAudioFormat f;
    f.setSampleRate(format.sampleRate);
    f.setChannelCount(format.channelCount);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

double QtAudioConverter::bytesRatio() const
{
    const double in = double(m_from.bytesPerFrame()) * m_from.sampleRate;
    const double out = double(m_to.bytesPerFrame()) * m_to.sampleRate();
    // From 8000 Hz mono to 48000 Hz stereo float: 384000 / 16000 = 24. An empty source format
    // gives 1 instead of dividing by zero.
    return in > 0 ? out / in : 1;
}

void QtAudioConverter::convert(const char *in, qint64 size, QByteArray &out)
{
    if (m_passThrough) {
        out.append(in, size);
        return;
    }
    // Rounded down to whole frames: a trailing part of a frame is not kept for the next call.
    const auto frames = std::size_t(size / m_from.bytesPerFrame());
    // Not aligned for qint16: copied out.
    std::vector<qint16> samples(frames * std::size_t(m_from.channelCount));
    std::memcpy(samples.data(), in, samples.size() * sizeof(qint16));
    m_floats.clear();
    if (m_resampler) {
        m_resampler->process(samples.data(), frames, m_floats);
    } else {
        m_floats.reserve(samples.size());
        for (const qint16 s : samples)
            m_floats.push_back(s / 32768.0f);
    }
    put(out);
}

void QtAudioConverter::finish(QByteArray &out)
{
    if (!m_resampler)
        return;
    // m_floats still has the last piece, which put() has already written.
    m_floats.clear();
    m_resampler->finish(m_floats);
    put(out);
}

qint64 QtAudioConverter::delayUs() const
{
    return m_resampler ? qint64(m_resampler->delayFrames() * 1e6 / m_to.sampleRate()) : 0;
}

// Each device channel takes the program's channel of its number, or the only one there is.
void QtAudioConverter::put(QByteArray &out)
{
    const int inChannels = m_from.channelCount;
    const int outChannels = m_to.channelCount();
    const qsizetype frames = qsizetype(m_floats.size()) / inChannels;
    const int sampleBytes = m_to.bytesPerSample();
    const qsizetype at = out.size();
    out.resize(at + frames * outChannels * sampleBytes);
    char *p = out.data() + at;
    for (qsizetype f = 0; f < frames; ++f) {
        for (int c = 0; c < outChannels; ++c) {
            // The modulo repeats channels: mono feeds 0, 0 and stereo on four channels feeds 0, 1,
            // 0, 1.
            const float v = qBound(-1.0f, m_floats[size_t(f * inChannels + c % inChannels)], 1.0f);
            switch (m_to.sampleFormat()) {
            case QAudioFormat::UInt8: {
                // Unsigned, with silence at 128: -1 becomes 0, and 1 would become 256, so it is
                // cut to 255.
                const auto u = quint8(qBound(0L, std::lrint(v * 128.0f) + 128, 255L));
                std::memcpy(p, &u, 1);
                break;
            }
            case QAudioFormat::Int32: {
                const auto i = qint32(
                    qBound(-2147483648.0, std::nearbyint(double(v) * 2147483648.0), 2147483647.0));
                std::memcpy(p, &i, 4);
                break;
            }
            case QAudioFormat::Float:
                std::memcpy(p, &v, 4);
                break;
            default: {
                const auto i = qint16(qBound(-32768L, std::lrint(v * 32768.0f), 32767L));
                std::memcpy(p, &i, 2);
                break;
            }
            }
            p += sampleBytes;
        }
    }
}
