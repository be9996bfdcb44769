#pragma once

#include "audio/audiooutput.h"
#include "audio/outputs/pcmfeed.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <semaphore.h>
#include <thread>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;

// PipeWire's own protocol, with no pulse server between the program and the graph. The graph's
// real-time thread asks for each quantum and takes it from a ring that a thread of the output's
// own keeps a few quanta ahead: the graph's thread never decodes and never waits for a lock that
// the window's thread holds. A start fills the ring before the stream is resumed, so that the
// click's first quantum is there when the graph first asks. The stream asks for no latency of its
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
    // The filling thread: waits to be woken, then tops the ring up from the feed.
    void fillLoop();
    void wakeFiller();
    // How far the ring is kept ahead of the graph: a few of its quanta.
    qint64 aheadBytes() const;
    // Empties the ring on the graph's thread, which may be taking from it meanwhile.
    void clearRing();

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

    // The feed runs on the filling thread (and on the window's, for a start), started and stopped
    // from the window's. The graph's thread never takes this lock.
    std::mutex m_feedLock;
    PcmFeed m_feed;
    bool m_paused = false;
    qint64 m_fillTo = 0; // bytes the feed may have in the ring now

    // One writer (whoever runs the feed, under m_feedLock) and one reader (the graph's thread):
    // counts of bytes written and taken since the stream's format was set, the ring between.
    std::unique_ptr<char[]> m_ring;
    qint64 m_ringBytes = 0; // a power of two
    std::atomic<qint64> m_written{0};
    std::atomic<qint64> m_taken{0};
    // Playing and not paused: the graph's thread takes from the ring only then, and counts an
    // underrun only then, unless the source had nothing more to give.
    std::atomic<bool> m_flowing{false};
    std::atomic<bool> m_sourceSpent{false};
    // The frames of the last quantum the graph asked for: how much to fill ahead of a start.
    std::atomic<qint64> m_lastFrames{0};

    sem_t m_wake;
    std::atomic<bool> m_quit{false};
    // Made real-time as the graph's own thread is, once a context can grant it.
    std::atomic<bool> m_fillerRealTime{false};
    std::thread m_filler;
};
