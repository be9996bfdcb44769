#pragma once

#include "audio/audiooutput.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QPointer>
#include <QTimer>
#include <memory>

// The default output device through QAudioSink, with buffers small enough that a click is heard
// within a few tens of milliseconds. The engine's stream is pushed into the sink as it has room.
class QtAudioOutput : public AudioOutput
{
    Q_OBJECT

public:
    explicit QtAudioOutput(QObject *parent = nullptr);
    ~QtAudioOutput() override;

    QAudioFormat formatFor(const QAudioFormat &native, PlaybackFailure &failure) override;
    bool start(QIODevice *source, const QAudioFormat &format, PlaybackFailure &failure) override;
    void suspend() override;
    void resume() override;
    void stop() override;
    int drainMs() const override;
    qint64 unheardMs() override;

    static constexpr int bufferMs = 100;

    // Looks up the default device, which connects to the sound server, so that the first play
    // does not wait for that. Opens no stream.
    static void prepareDevices();

private:
    void onStateChanged(QAudio::State state);
    void feed();

    QAudioDevice m_device;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_sinkInput = nullptr; // the sink's own, while started
    QPointer<QIODevice> m_source;
    QByteArray m_pending; // read from the source, not yet taken by the sink
    QTimer m_feedTimer;
    bool m_starting = false;
};
