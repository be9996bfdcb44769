#pragma once

#include "audio/audiooutput.h"
#include "audio/outputs/pcmfeed.h"

#include <atomic>
#include <mutex>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;

// PipeWire's own protocol, with no pulse server between the program and the graph. The graph's
// real-time thread asks for each quantum and the feed fills it there and then, so that nothing
// but that one quantum waits between a click and the sink. The stream asks for no latency of its
// own: it runs at whatever quantum the desktop's graph runs. One stream serves every play: a stop
// pauses and flushes it, the next start resumes it.
class PipeWireOutput : public AudioOutput
{
    Q_OBJECT

public:
    explicit PipeWireOutput(QObject *parent = nullptr);
    ~PipeWireOutput() override;

    bool start(QIODevice *source, const PcmFormat &format, PlaybackFailure &failure) override;
    void suspend() override;
    void resume() override;
    void stop() override;
    qint64 unheardMs() override;

    // Connects to the PipeWire daemon now, if not connected yet; false with the reason without one.
    bool reachServer(QString &error);
    // Whether the daemon reached plays sound: it has a sink. One that serves only screen sharing
    // beside PulseAudio has none.
    bool servesSound();
    // Opens a stream of `format` now, paused and empty, for the next start() in that format.
    void openAhead(const PcmFormat &format);
    // Streams made since this output was: one per format, and one after each loss of the server.
    int streamsOpened() const { return m_streamsOpened; }
    // Quanta the feed could not fill while the source had more to give.
    int underruns() const { return m_underruns; }

    static constexpr int connectTimeoutMs = 2000;

protected:
    // A quantum in the graph and the sink's delay; a desktop's longest quantum (2048 frames at
    // 48 kHz, 43 ms) twice over.
    int heldMs() const override { return 100; }

private:
    // The hooks and callbacks libpipewire calls, on its threads.
    struct Listeners;
    bool connectCore(QString &error);
    void dropCore();
    void dropStream();
    void openStream(const PcmFormat &format, QString &error);
    bool streamReady() const;
    void lostLater();
    void onLost(quint64 generation);
    void setActive(bool on);

    pw_thread_loop *m_loop = nullptr;
    pw_context *m_context = nullptr;
    pw_core *m_core = nullptr;
    pw_stream *m_stream = nullptr;
    std::unique_ptr<Listeners> m_listeners;
    // Which stream and core the loop's thread speaks of; written with the loop locked.
    quint64 m_generation = 0;
    int m_streamsOpened = 0;
    PcmFormat m_streamFormat;
    std::atomic<int> m_underruns{0};

    // The feed runs on the graph's thread, started and stopped from the window's: this lock is
    // held only for the moment either takes.
    std::mutex m_feedLock;
    PcmFeed m_feed;
    bool m_paused = false;
    // The quantum being filled while the feed runs.
    char *m_into = nullptr;
    qint64 m_room = 0;
    // The frames of the last quantum the graph asked for: how much to fill ahead of a start.
    std::atomic<qint64> m_lastFrames{0};
};
