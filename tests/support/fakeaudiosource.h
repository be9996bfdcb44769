#pragma once

#include "audio/audiosource.h"

#include <vector>

// A microphone the test speaks into: push() hands samples on while the source is started.
class FakeAudioSource : public AudioSource
{
    Q_OBJECT

public:
    using AudioSource::AudioSource;

    bool start(int sampleRate, PlaybackFailure &failure) override;
    void stop() override { m_running = false; }

    void push(const std::vector<qint16> &samples);
    // Unplugged mid-take.
    void lose();

    bool isRunning() const { return m_running; }
    int rate() const { return m_rate; }
    int starts() const { return m_starts; }
    bool noDevice = false; // what the next start meets

private:
    bool m_running = false;
    int m_rate = 0;
    int m_starts = 0;
};
