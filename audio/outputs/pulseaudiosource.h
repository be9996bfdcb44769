#pragma once

#include "audio/audiosource.h"
#include "audio/outputs/pulseloop.h"

#include <QByteArray>
#include <QMutex>
#include <atomic>

// The default source of the sound server as a libpulse record stream, on a connection of its
// own made at the first take and kept; the stream itself exists only while a take runs. The
// server's thread copies what it records and wakes the owner's thread, which hands it on.
class PulseAudioSource : public AudioSource
{
    Q_OBJECT

public:
    explicit PulseAudioSource(QObject *parent = nullptr);
    ~PulseAudioSource() override;

    bool start(int sampleRate, PlaybackFailure &failure) override;
    void stop() override;
    void prepare() override;

    // Small pieces, so that a take begins and ends within a few milliseconds of when it should.
    static constexpr int fragmentMs = 10;
    static constexpr int connectTimeoutMs = 2000;

private:
    friend struct Pulse::StateWatch<PulseAudioSource>;
    static void onReadable(pa_stream *stream, size_t bytes, void *self);
    bool connectContext(QString &error);
    void dropContext();
    void dropStream();
    void takeRecorded();
    void onLost(quint64 generation);

    Pulse::LoopPtr m_loop;
    Pulse::ContextPtr m_context;
    Pulse::StreamPtr m_stream;
    quint64 m_generation = 0; // which take the server's thread speaks of; loop locked
    QMutex m_recordedLock;
    QByteArray m_recorded; // from the server's thread, not yet handed on
    std::atomic<bool> m_takePosted{false};
};
