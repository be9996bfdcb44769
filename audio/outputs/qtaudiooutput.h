#pragma once

#include "audio/audiooutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QThread>

class QtAudioSinkFeed;

// The default output device through QAudioSink, with buffers small enough that a click is heard
// within a few tens of milliseconds. The sound is pushed into the sink as it has room, in the
// program's own format where the device takes it, converted to the device's own otherwise.
// One sink serves every play in a format on a device: a stop resets it (Qt drops what it holds),
// the next start starts it again. Qt makes its stream to the server afresh at each start.
//
// The sink and its feed live on a thread of their own, at the highest priority, so that a busy
// window (or a loaded machine keeping the window's thread waiting) does not leave the device
// without sound: Qt's Windows sink holds only what it was last given. Every call here waits for
// that thread to do it.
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
    QAudioFormat openedFormat() const;
    // Sinks made since this output was: one per device and format.
    int sinksMade() const;

    static constexpr int bufferMs = 100;

    // Looks up the default device, which connects to the sound server, so that the first play
    // does not wait for that. Opens no stream.
    static void prepareDevices();

protected:
    // The sink's buffer and the server's behind it.
    int heldMs() const override { return 2 * bufferMs; }

private:
    template <typename F> auto onFeedThread(F f) const;
    void onLost(quint64 play, const PlaybackFailure &failure);

    QAudioFormat m_deviceFormat;
    QThread m_thread;
    QtAudioSinkFeed *m_feed = nullptr; // lives on m_thread
    quint64 m_play = 0;                // counts starts, so that a loss told late is of its play
    bool m_started = false;
};
