#pragma once

#include "audio/playbackfailure.h"

#include <QObject>
#include <functional>

// Where the learner's voice comes from: the default microphone of the sound server (the sources
// in audio/outputs/, loaded with the outputs), or a fake in tests. It is open only between
// start() and stop(), so that the desktop shows the microphone in use only while a take runs.
class AudioSource : public QObject
{
public:
    using QObject::QObject;
    // Samples as they come, on the thread that owns the source.
    using SamplesHandler = std::function<void(const qint16 *samples, qsizetype count)>;
    using FailureHandler = std::function<void(const PlaybackFailure &)>;

    // One channel of 16-bit samples at `sampleRate`; false with the reason when there is no
    // source or it refused to open.
    virtual bool start(int sampleRate, PlaybackFailure &failure) = 0;
    virtual void stop() = 0;
    // Reaches the sound server now, opening nothing, so that the next start() is quick.
    virtual void prepare() {}

    void setSamplesHandler(SamplesHandler handler) { m_onSamples = std::move(handler); }
    // Told once when a started source goes away (unplugged, server gone); stopped by then.
    void setFailureHandler(FailureHandler handler) { m_onFailure = std::move(handler); }

protected:
    void deliver(const qint16 *samples, qsizetype count)
    {
        if (m_onSamples)
            m_onSamples(samples, count);
    }
    void reportFailure(const PlaybackFailure &failure)
    {
        if (m_onFailure)
            m_onFailure(failure);
    }

private:
    SamplesHandler m_onSamples;
    FailureHandler m_onFailure;
};
