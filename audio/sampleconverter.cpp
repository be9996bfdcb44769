/*
 * Resamples pieces of mono samples by walking an output position through the input and writing
 * each interpolated value once per channel. setFormats must come before the first piece, and reset
 * before unrelated sound, because the position and the last input sample carry over from one
 * convert call to the next.
 */
#include "audio/sampleconverter.h"

#include <cmath>
#include <cstring>

void SampleConverter::setFormats(int inputRate, const QAudioFormat &output)
{
    m_inputRate = inputRate;
    m_output = output;
    m_passThrough = output.sampleRate() == inputRate && output.channelCount() == 1 &&
                    output.sampleFormat() == QAudioFormat::Int16;
    reset();
}

void SampleConverter::reset()
{
    m_phase = 0;
    m_previous = 0;
}

void SampleConverter::putSample(float value, QByteArray &out) const
{
    const int channels = m_output.channelCount();
    for (int c = 0; c < channels; ++c) {
        switch (m_output.sampleFormat()) {
        case QAudioFormat::UInt8: {
            const auto v = quint8(std::lrint(value / 256.0f) + 128);
            out.append(char(v));
            break;
        }
        case QAudioFormat::Int32: {
            // Rounded before scaling, so the extremes fit: 32767 gives 2147418112 and -32768 gives
            // exactly the lowest qint32.
            const qint32 v = qint32(std::lrint(value)) * 65536;
            out.append(reinterpret_cast<const char *>(&v), sizeof v);
            break;
        }
        case QAudioFormat::Float: {
            const float v = value / 32768.0f;
            out.append(reinterpret_cast<const char *>(&v), sizeof v);
            break;
        }
        default: {
            const auto v = qint16(std::lrint(value));
            out.append(reinterpret_cast<const char *>(&v), sizeof v);
            break;
        }
        }
    }
}

void SampleConverter::convert(const qint16 *in, int count, QByteArray &out)
{
    if (m_passThrough) {
        out.append(reinterpret_cast<const char *>(in), count * qsizetype(sizeof(qint16)));
        return;
    }
    // An empty piece must leave the carried state alone; in[count - 1] below would read before the
    // array.
    if (count <= 0)
        return;
    // Positions count from the last sample of the previous piece (index 0) onward.
    // In whole units of 1/outputRate of an input sample, so that no error builds up.
    const qint64 outRate = m_output.sampleRate();
    // From 8000 to 48000 Hz, one input sample gives end = 48000 and p = 0, 8000 ... 40000: six
    // outputs, with phase 0 left over.
    const qint64 end = qint64(count) * outRate;
    qint64 p = m_phase;
    while (p < end) {
        const qint64 i = p / outRate;
        const float f = float(p % outRate) / float(outRate);
        // Index 0 is the carried sample, so in[i - 1] sits at position i; p < end keeps in[i]
        // inside the piece.
        const float a = i == 0 ? m_previous : in[i - 1];
        const float b = in[i];
        putSample(a + (b - a) * f, out);
        p += m_inputRate;
    }
    // The overshoot starts the next piece. From 16000 to 8000 Hz, a one-sample piece leaves 8000,
    // and the next such piece then writes nothing.
    m_phase = p - end;
    m_previous = in[count - 1];
}
