#pragma once

#include <QAudioFormat>
#include <QByteArray>

// 16-bit mono PCM at the decoder's rate into whatever format the output device takes: linear
// interpolation for the rate, the same sample on every channel, and the device's sample type.
// It keeps its phase between calls, so pieces join without a click.
class SampleConverter
{
public:
    void setFormats(int inputRate, const QAudioFormat &output);
    bool isPassThrough() const { return m_passThrough; }
    void convert(const qint16 *in, int count, QByteArray &out);
    void reset();

private:
    void putSample(float value, QByteArray &out) const;

    QAudioFormat m_output;
    int m_inputRate = 8000;
    qint64 m_phase = 0;
    qint16 m_previous = 0;
    bool m_passThrough = true;
};
