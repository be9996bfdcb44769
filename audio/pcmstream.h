#pragma once

#include "audio/amrdecoder.h"
#include "audio/sampleconverter.h"

#include <QIODevice>
#include <vector>

// The sound of one loaded recording as the output pulls it: frames decoded as they are asked
// for, `playCount` plays back to back, the volume applied, then enough silence for the last
// sample to be heard, then the end. Opened unbuffered, so that a stop or a seek acts on the very
// next read instead of on what Qt would have read ahead.
class PcmStream : public QIODevice
{
    Q_OBJECT

public:
    explicit PcmStream(AmrFile &file, QObject *parent = nullptr);

    static QAudioFormat nativeFormat(AmrFormat::Band band);
    void setOutputFormat(const QAudioFormat &format);
    void setPlayCount(int count) { m_playCount = qMax(1, count); }
    void setGain(int volume, bool mute);
    void setDrainMs(int ms) { m_drainMs = ms; }

    // Back to the first play, at `frame`.
    void restart(qint64 frame);
    // Within the current play.
    void seekToFrame(qint64 frame);
    qint64 frame() const { return m_frame; }
    int playsDone() const { return m_playsDone; }
    bool soundEnded() const { return m_phase != Phase::Sound; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

signals:
    // The last play and its silence were handed to the output.
    void finished();

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    enum class Phase { Sound, Drain, Done };
    bool produce();
    void decodeFrame(const AmrFile::Frame &frame);

    AmrFile &m_file;
    AmrDecoder m_decoder;
    SampleConverter m_converter;
    QAudioFormat m_format;
    std::vector<qint16> m_pcm;
    QByteArray m_pending;
    qsizetype m_pendingPos = 0;
    Phase m_phase = Phase::Sound;
    qint64 m_frame = 0;
    int m_playCount = 1;
    int m_playsDone = 0;
    int m_gain = 100; // percent
    int m_drainMs = 0;
    qint64 m_drainLeft = 0; // bytes
};
