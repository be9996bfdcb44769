#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <vector>

// What the test sound server's null sink really played, recorded from its monitor with parec at
// the sink's own rate, one channel of 16-bit samples. Each piece is stamped when it arrives, so
// that a test can tell when a sample was heard (late by parec's latency at most).
class SinkRecorder
{
public:
    using Samples = std::vector<qint16>;
    // parec, through the server's PulseAudio side (pipewire-pulse on PipeWire); or pw-record,
    // PipeWire's own capture of the sink, with no pipewire-pulse between: a second witness.
    enum class Through { Pulse, PipeWire };

    SinkRecorder();
    ~SinkRecorder();
    // True inside scripts/with-test-env with parec installed.
    static bool available();
    int rate() const { return m_rate; }

    // Another server than the test environment's, such as a SoundServer.
    void setEnvironment(const QProcessEnvironment &env) { m_parec.setProcessEnvironment(env); }
    bool start(const QString &file, Through through = Through::Pulse);
    Samples stop();
    // What has come so far, while recording.
    Samples samples() const;
    // How many samples have come so far, with what waits in the pipe: a mark for "from now on"
    // after a step that kept the event loop from reading it.
    qint64 size();
    // How much has come since the first sound (SoundMatch::firstSound) at or after sample `from`,
    // in milliseconds; -1 before any sound. A test waits on it for the point in the sound it wants
    // to act at, or for what it wants to have heard.
    qint64 msSinceSound(qint64 from = 0) const;
    // Ends a recording that is no longer wanted.
    void kill();
    // The recorder's clock, and when sample `i` had arrived on it; -1 if it never did.
    qint64 elapsedMs() const { return m_clock.elapsed(); }
    qint64 arrivalMs(qint64 i) const;

private:
    void takeOutput();

    QProcess m_parec;
    QString m_file;
    int m_rate = 8000;
    QElapsedTimer m_clock;
    QByteArray m_data;
    std::vector<std::pair<qint64, qint64>> m_arrivals; // samples so far, when
};
