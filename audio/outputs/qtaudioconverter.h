#pragma once

#include "audio/outputs/resampler.h"
#include "audio/pcmformat.h"

#include <QAudioFormat>
#include <QByteArray>
#include <memory>
#include <vector>

// The program's sound into the format a QAudioSink device was opened in, for a device that
// refuses the lesson's own: the rate by Resampler, the same sound on every channel, and the
// device's sample type. A stream: pieces join without a click.
class QtAudioConverter
{
public:
    QtAudioConverter(const PcmFormat &from, const QAudioFormat &to);

    static QAudioFormat audioFormat(const PcmFormat &format);
    bool isPassThrough() const { return m_passThrough; }
    // Device bytes for each byte of the program's sound, about.
    double bytesRatio() const;
    void convert(const char *in, qint64 size, QByteArray &out);
    // The end of the sound: what the rate conversion still holds.
    void finish(QByteArray &out);
    // Sound taken in but not given out yet.
    qint64 delayUs() const;

private:
    void put(QByteArray &out);

    PcmFormat m_from;
    QAudioFormat m_to;
    bool m_passThrough = true;
    std::unique_ptr<Resampler> m_resampler;
    std::vector<float> m_floats;
};
