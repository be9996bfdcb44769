#pragma once

#include "audio/playbackfailure.h"

#include <QAudioFormat>
#include <QObject>
#include <functional>

class QIODevice;

// Where the engine's PCM goes: the sound server (the outputs in audio/outputs/, loaded after the
// window is up), or a fake in tests. The output pulls from the source device at its own pace.
// Failures are told through a handler rather than a signal, so that an output built elsewhere
// needs nothing from this side but the header.
class AudioOutput : public QObject
{
public:
    using QObject::QObject;
    using FailureHandler = std::function<void(const PlaybackFailure &)>;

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
    // Sound taken from the source but not heard yet, while started: what a stop would drop.
    virtual qint64 unheardMs() { return 0; }

    // Told once per failure while started; the output is stopped by then.
    void setFailureHandler(FailureHandler handler) { m_onFailure = std::move(handler); }

protected:
    void reportFailure(const PlaybackFailure &failure)
    {
        if (m_onFailure)
            m_onFailure(failure);
    }

private:
    FailureHandler m_onFailure;
};
