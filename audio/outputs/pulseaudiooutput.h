#pragma once

#include "audio/audiooutput.h"
#include "audio/outputs/pcmfeed.h"
#include "audio/outputs/pulseloop.h"

#include <atomic>

// The sound server straight through libpulse. Qt 6.4's own backend gives up on a server that is
// away for more than a few seconds; this one connects afresh at the next play instead. The
// feed runs on the server's thread, whenever the server has room, so that the sound never
// waits for the GUI thread (the source is thread-safe: PcmStream takes its own lock).
// One stream serves every play: a stop corks and flushes it, the next start writes into it and
// uncorks it, so that a later click waits no more than the first for a stream to be set up.
class PulseAudioOutput : public AudioOutput
{
    Q_OBJECT

public:
    explicit PulseAudioOutput(QObject *parent = nullptr);
    ~PulseAudioOutput() override;

    bool start(QIODevice *source, const PcmFormat &format, PlaybackFailure &failure) override;
    void suspend() override;
    void resume() override;
    void stop() override;
    qint64 unheardMs() override;

    // Connects to the server now, if it is not connected yet; false with the reason without one.
    bool reachServer(QString &error);
    // Opens a stream of `format` now, corked and empty, for the next start() in that format: the
    // first click then does not wait for the server to set one up. Nothing happens without a
    // server, or while playing.
    void openAhead(const PcmFormat &format);
    // Streams made since this output was: one per format, and one after each loss of the server.
    int streamsOpened() const { return m_streamsOpened; }

    // Times the server found the stream empty while it played, since this output was made.
    int underruns() const { return m_underruns; }

    // What the server holds for the stream: enough that a late wake-up of the client's thread on a
    // loaded machine does not run it dry (100 ms did, under two CPU hogs a core), and short
    // enough that a change of volume or speed is heard soon. A click is not delayed by it: the
    // stream starts once 20 ms are there, and a stop flushes.
    static constexpr int bufferMs = 250;
    // The same through PipeWire's pulse server, whose own thread stands between the stream and
    // the graph: under two CPU hogs a core a 250 ms stream ran dry in each of four long plays,
    // one of 500 ms in one of four.
    static constexpr int pipewireBufferMs = 500;
    // No answer by then counts as no server, so that a hung one cannot hold a click.
    static constexpr int connectTimeoutMs = 2000;

protected:
    // The stream's buffer, which holds the sink's latency too; until the server is known, the
    // longer one, so that a stop never drops the last of a play.
    int heldMs() const override { return m_onPulseAudio ? bufferMs : pipewireBufferMs; }

private:
    friend struct Pulse::StateWatch<PulseAudioOutput>;
    void raisePriority();
    void setSuspended(bool on);
    static void onWritable(pa_stream *stream, size_t bytes, void *self);
    static void onUnderflow(pa_stream *stream, void *self);
    bool connectContext(QString &error);
    void dropContext();
    void dropStream();
    void corkAndFlush();
    void openStream(const PcmFormat &format, bool corked, QString &error);
    bool streamReady() const;
    void onLost(quint64 generation);

    Pulse::LoopPtr m_loop;
    Pulse::ContextPtr m_context;
    Pulse::StreamPtr m_stream;
    // Which play the server's thread speaks of; written with the loop locked.
    quint64 m_generation = 0;
    std::atomic<int> m_underruns{0};
    // Run, started and stopped with the loop locked; the engine stops the output before it
    // destroys the source.
    PcmFeed m_feed;
    // The format of m_stream. Between plays it stays open, corked and flushed, for the next.
    PcmFormat m_streamFormat;
    int m_streamsOpened = 0;
    // The server answered and is PulseAudio itself, not PipeWire's pulse server.
    bool m_onPulseAudio = false;
};
