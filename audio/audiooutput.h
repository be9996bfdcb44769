#pragma once

#include "audio/pcmformat.h"
#include "audio/playbackfailure.h"

#include <QObject>
#include <functional>

class QIODevice;

// Where the engine's PCM goes: the sound server (the outputs in audio/outputs/, loaded after the
// window is up), or a fake in tests. Every output takes sound in any PcmFormat and moves it to
// its device through PcmFeed as the device has room; an output that needs another rate or sample
// type converts it itself. Failures are told through a handler rather than a signal, so that an
// output built elsewhere needs nothing from this side but the header.
class AudioOutput : public QObject
{
public:
    using QObject::QObject;
    using FailureHandler = std::function<void(const PlaybackFailure &)>;

    // Plays `source`, sound in `format`; false with the reason (no device, or it refused).
    virtual bool start(QIODevice *source, const PcmFormat &format, PlaybackFailure &failure) = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // Silence at once: whatever is buffered is dropped.
    virtual void stop() = 0;
    // Sound taken from the source but not heard yet, while started: what a stop would drop.
    virtual qint64 unheardMs() { return 0; }

    // How much silence to feed after the last sample so that it is heard before stop(): all
    // that the output and the server behind it hold, and half as much again to spare.
    int drainMs() const { return heldMs() * 3 / 2; }

    // Told once per failure while started; the output is stopped by then.
    void setFailureHandler(FailureHandler handler) { m_onFailure = std::move(handler); }

protected:
    // The most sound the output and the server behind it hold at once.
    virtual int heldMs() const = 0;

    void reportFailure(const PlaybackFailure &failure)
    {
        if (m_onFailure)
            m_onFailure(failure);
    }

private:
    FailureHandler m_onFailure;
};
