#pragma once

#include "audio/audiooutput.h"

#include <QByteArray>
#include <QIODevice>
#include <QPointer>

// An output that pulls only when the test says so, and keeps every byte it pulled.
class FakeAudioOutput : public AudioOutput
{
    Q_OBJECT

public:
    using AudioOutput::AudioOutput;

    bool start(QIODevice *source, const PcmFormat &format, PlaybackFailure &failure) override;
    void suspend() override { m_suspended = true; }
    void resume() override { m_suspended = false; }
    void stop() override;

    // Pulls up to `ms` of sound, as a sink would in periods of `periodMs`; returns the bytes.
    QByteArray pull(int ms, int periodMs = 20);
    // The sound server going away under a running stream.
    void lose();

    bool isRunning() const { return m_source != nullptr; }
    bool isSuspended() const { return m_suspended; }
    PcmFormat format() const { return m_format; }
    int starts() const { return m_starts; }
    QByteArray recorded; // everything pulled since the fake was made

    // What the next calls meet.
    bool noDevice = false;
    bool refuseStart = false;
    bool spinsEventLoop = false; // as Qt's PulseAudio plugin does while reconnecting
    int held = 0;                // ms the device would hold: drainMs() follows from it

protected:
    int heldMs() const override { return held; }

private:
    QPointer<QIODevice> m_source;
    PcmFormat m_format;
    bool m_suspended = false;
    int m_starts = 0;
};
