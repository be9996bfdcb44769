#pragma once

#include "audio/playbackfailure.h"

#include <QAudioFormat>
#include <QObject>

class QIODevice;

// Where the engine's PCM goes: the sound server through QAudioSink, or a fake in tests. The
// output pulls from the source device at its own pace.
class AudioOutput : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The format to feed for sound made at `native`: `native` itself where the device takes it,
    // or the device's own format. An invalid format when there is no device; then `failure` says
    // so.
    virtual QAudioFormat formatFor(const QAudioFormat &native, PlaybackFailure &failure) = 0;
    virtual bool start(QIODevice *source, const QAudioFormat &format, PlaybackFailure &failure) = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // Silence at once: whatever is buffered is dropped.
    virtual void stop() = 0;
    // How much silence to feed after the last sample so that it is heard before stop().
    virtual int drainMs() const = 0;

signals:
    // Once per failure while started; the output is stopped by then.
    void failed(const PlaybackFailure &failure);
};
