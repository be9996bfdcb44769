/*
 * Passes the test's samples on only between start() and stop() or lose().
 */
#include "fakeaudiosource.h"

bool FakeAudioSource::start(int sampleRate, PlaybackFailure &failure)
{
    if (noDevice) {
        failure.kind = PlaybackFailure::Kind::NoDevice;
        return false;
    }
    m_running = true;
    m_rate = sampleRate;
    ++m_starts;
    return true;
}

void FakeAudioSource::push(const std::vector<qint16> &samples)
{
    if (m_running && !samples.empty())
        deliver(samples.data(), qsizetype(samples.size()));
}

void FakeAudioSource::lose()
{
    if (!m_running)
        return;
    // Cleared before the report, so a handler that starts the source again is not undone
    // afterwards.
    m_running = false;
    PlaybackFailure failure;
    failure.kind = PlaybackFailure::Kind::DeviceLost;
    reportFailure(failure);
}
