#pragma once

#include "audio/audiooutput.h"
#include "audio/outputs/pcmfeed.h"
#include "audio/outputs/qtaudioconverter.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QTimer>
#include <memory>

// The default output device through QAudioSink, with buffers small enough that a click is heard
// within a few tens of milliseconds. The sound is pushed into the sink as it has room, in the
// program's own format where the device takes it, converted to the device's own otherwise.
// One sink serves every play in a format on a device: a stop resets it (Qt drops what it holds),
// the next start starts it again. Qt makes its stream to the server afresh at each start.
class QtAudioOutput : public AudioOutput
{
    Q_OBJECT

public:
    explicit QtAudioOutput(QObject *parent = nullptr);
    ~QtAudioOutput() override;

    bool start(QIODevice *source, const PcmFormat &format, PlaybackFailure &failure) override;
    void suspend() override;
    void resume() override;
    void stop() override;
    qint64 unheardMs() override;

    // The device opened in `format` whatever it would take (invalid: as it takes), as a device
    // that refuses the lesson's rate is opened.
    void setDeviceFormat(const QAudioFormat &format) { m_deviceFormat = format; }
    // The format the device was opened in, while started.
    QAudioFormat openedFormat() const { return m_sinkInput ? m_sink->format() : QAudioFormat(); }
    // Sinks made since this output was: one per device and format.
    int sinksMade() const { return m_sinksMade; }

    static constexpr int bufferMs = 100;

    // Looks up the default device, which connects to the sound server, so that the first play
    // does not wait for that. Opens no stream.
    static void prepareDevices();

protected:
    // The sink's buffer and the server's behind it.
    int heldMs() const override { return 2 * bufferMs; }

private:
    QAudioFormat chooseFormat(const PcmFormat &format) const;
    void onStateChanged(QAudio::State state);

    bool makeSink(const QAudioFormat &device);

    QAudioDevice m_device;
    QAudioFormat m_deviceFormat;
    // Kept between plays, reset, for the next play on the same device in the same format.
    std::unique_ptr<QAudioSink> m_sink;
    QAudioDevice m_sinkDevice;
    int m_sinksMade = 0;
    QIODevice *m_sinkInput = nullptr; // the sink's own, while started
    std::unique_ptr<QtAudioConverter> m_converter;
    PcmFeed m_feed;
    QTimer m_feedTimer;
    bool m_starting = false;
};
