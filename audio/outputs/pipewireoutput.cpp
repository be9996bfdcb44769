/*
 * Plays PCM from a source through one PipeWire stream that is kept between plays. A start reaches
 * the daemon, reuses or opens the stream, arms the feed, has the graph's thread fill the first
 * buffer and only then activates the stream; from there the graph's thread pulls the sound through
 * the feed. Two locks divide the state: the loop's lock guards the context, core and stream, and
 * m_feedLock guards the feed, which the graph's thread enters without the loop's lock. Where both
 * are held, the loop's lock is taken first. A loss seen in a callback is queued to the object's
 * own thread, tagged with m_generation so that a stale one is ignored.
 */
#include "audio/outputs/pipewireoutput.h"

#include "audio/outputs/outputlog.h"

#include <QIODevice>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

namespace
{

// Holds the loop's lock for a scope, so that an early return gives it back too. Not copyable,
// since a copy would unlock a second time.
class Locker
{
public:
    explicit Locker(pw_thread_loop *loop) : m_loop(loop) { pw_thread_loop_lock(loop); }
    ~Locker() { pw_thread_loop_unlock(m_loop); }
    Locker(const Locker &) = delete;
    Locker &operator=(const Locker &) = delete;

private:
    pw_thread_loop *m_loop;
};

// Waits, with the loop locked, until `done` holds or `ms` passed; returns whether it held.
template <typename Done> bool waitFor(pw_thread_loop *loop, Done done, int ms)
{
    // One deadline for the whole wait: a signal meant for something else wakes the loop below but
    // does not extend the time.
    timespec until;
    pw_thread_loop_get_time(loop, &until, qint64(ms) * SPA_NSEC_PER_MSEC);
    // The timed wait gives up the lock while it sleeps, which lets the loop's thread run the
    // callbacks that make the condition true. After a timeout the condition is asked once more, as
    // it may have come to hold at the last moment.
    while (!done())
        if (pw_thread_loop_timed_wait_full(loop, &until) != 0)
            return done();
    return true;
}

} // namespace

// The hooks link these callbacks into libpipewire's own lists, so they must stay at one address
// while registered and be removed before the core or stream they listen to goes.
struct PipeWireOutput::Listeners {
    spa_hook core{};
    spa_hook stream{};

    // Runs on the loop's thread. The signal wakes a waitFor in progress to test its condition
    // again; an error other than a broken pipe on the core is only logged here.
    static void onCoreError(void *self, uint32_t id, int, int res, const char *message)
    {
        auto *output = static_cast<PipeWireOutput *>(self);
        qCInfo(lcPulse, "PipeWire: error %d on object %u: %s", res, id, message);
        pw_thread_loop_signal(output->m_loop, false);
        // The daemon went away or dropped the connection.
        if (id == PW_ID_CORE && res == -EPIPE)
            output->lostLater();
    }

    // The signal is what ends the wait in openStream. If the stream fails during that wait, a loss
    // is queued here as well, but openStream then drops the stream and so raises m_generation, and
    // onLost ignores the queued call: the failure is told once, by start.
    static void onStreamState(void *self, pw_stream_state, pw_stream_state state, const char *error)
    {
        auto *output = static_cast<PipeWireOutput *>(self);
        pw_thread_loop_signal(output->m_loop, false);
        if (state == PW_STREAM_STATE_ERROR) {
            qCInfo(lcPulse, "PipeWire: the stream failed: %s", error ? error : "");
            output->lostLater();
        } else if (state == PW_STREAM_STATE_UNCONNECTED) {
            output->lostLater();
        }
    }

    // On the graph's real-time thread, once a quantum: the feed fills it, silence the rest.
    static void onProcess(void *self) { fill(static_cast<PipeWireOutput *>(self), false); }

    // On the same thread, before the stream is resumed: the first quantum is there when the graph
    // first asks, as a pulse stream is written before it is uncorked.
    static int fillAhead(spa_loop *, bool, uint32_t, const void *, size_t, void *self)
    {
        fill(static_cast<PipeWireOutput *>(self), true);
        return 0;
    }

    // Fills one buffer of the stream, on the graph's thread. A buffer taken from the stream goes
    // back on both paths below, even unfilled, or the stream would run out of them.
    static void fill(PipeWireOutput *output, bool ahead)
    {
        pw_buffer *buffer = pw_stream_dequeue_buffer(output->m_stream);
        if (!buffer)
            return;
        spa_data &data = buffer->buffer->datas[0];
        if (!data.data) {
            pw_stream_queue_buffer(output->m_stream, buffer);
            return;
        }
        const int stride = output->m_streamFormat.bytesPerFrame();
        // The division rounds down to whole frames. A request of 0 from the graph names no amount,
        // and the whole buffer is then filled. Ahead of a first start at 48000 Hz, the amount is
        // 48000 / 50 = 960 frames, or less if the buffer is smaller.
        quint64 frames = data.maxsize / uint32_t(stride);
        // Ahead, as much as the graph asked for last, or 20 ms before it ever asked.
        const quint64 asked =
            ahead ? quint64(output->m_lastFrames > 0 ? output->m_lastFrames.load()
                                                     : output->m_streamFormat.sampleRate / 50)
                  : buffer->requested;
        if (asked)
            frames = qMin<quint64>(frames, asked);
        const qint64 bytes = qint64(frames) * stride;
        qint64 filled = 0;
        bool dry = false;
        {
            // m_into and m_room are how the feed's two callbacks see this buffer: the room shrinks
            // with each write. With 4096 bytes offered and 1000 left after the run, 3096 were
            // filled and the last 1000 become silence.
            std::lock_guard<std::mutex> lock(output->m_feedLock);
            output->m_into = static_cast<char *>(data.data);
            output->m_room = bytes;
            output->m_feed.run();
            filled = bytes - output->m_room;
            // A short fill counts as an underrun only while a play is going on: not ahead of a
            // start, not paused, and not once the source has ended.
            dry = !ahead && filled < bytes && output->m_feed.isRunning() && !output->m_paused &&
                  !output->m_feed.atEnd();
            // The buffer belongs to the stream again once queued, so no pointer to it or room in
            // it outlasts the run.
            output->m_into = nullptr;
            output->m_room = 0;
        }
        std::memset(static_cast<char *>(data.data) + filled, 0, size_t(bytes - filled));
        data.chunk->offset = 0;
        data.chunk->stride = stride;
        // The full size, silence included, so that the graph gets the whole amount asked for even
        // when the source ran short.
        data.chunk->size = uint32_t(bytes);
        if (!ahead)
            output->m_lastFrames = qint64(frames);
        pw_stream_queue_buffer(output->m_stream, buffer);
        if (dry)
            ++output->m_underruns;
    }

    static const pw_core_events &coreEvents()
    {
        // Static because libpipewire keeps a pointer to the table rather than a copy: it has to
        // outlive the listener.
        static const pw_core_events events = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.error = &onCoreError;
            return e;
        }();
        return events;
    }

    static const pw_stream_events &streamEvents()
    {
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &onStreamState;
            e.process = &onProcess;
            return e;
        }();
        return events;
    }
};

PipeWireOutput::PipeWireOutput(QObject *parent)
    : AudioOutput(parent), m_listeners(std::make_unique<Listeners>()),
      m_feed([this]() -> qint64 { return m_room; },
             [this](const char *data, qint64 size) -> qint64 {
                 // Takes no more than the room left in the buffer that fill set up, which also
                 // bounds the copy.
                 const qint64 n = qMin(size, m_room);
                 std::memcpy(m_into, data, size_t(n));
                 m_into += n;
                 m_room -= n;
                 return n;
             })
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
    m_loop = pw_thread_loop_new("nemlor-pipewire", nullptr);
    // A loop whose thread did not start is as good as none: m_loop stays null, reachServer fails
    // with a reason, and the other public calls have nothing to do.
    if (m_loop && pw_thread_loop_start(m_loop) != 0) {
        pw_thread_loop_destroy(m_loop);
        m_loop = nullptr;
    }
}

PipeWireOutput::~PipeWireOutput()
{
    stop();
    if (!m_loop)
        return;
    {
        // The core is dropped under the lock, but the lock is released before the loop is stopped:
        // stopping waits for the loop's thread, which may itself need the lock to finish.
        Locker lock(m_loop);
        dropCore();
    }
    pw_thread_loop_stop(m_loop);
    pw_thread_loop_destroy(m_loop);
}

// Called with the loop locked. On failure neither context nor core is left behind, so the next
// call starts from nothing.
bool PipeWireOutput::connectCore(QString &error)
{
    dropCore();
    // The client's configuration that makes the graph's thread in this process real-time, as
    // RealtimeKit grants it on a desktop.
    m_context = pw_context_new(pw_thread_loop_get_loop(m_loop),
                               pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (!m_context) {
        error =
            QStringLiteral("PipeWire: no context: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    m_core = pw_context_connect(m_context, nullptr, 0);
    if (!m_core) {
        error =
            QStringLiteral("PipeWire: no daemon: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        pw_context_destroy(m_context);
        m_context = nullptr;
        return false;
    }
    ++m_generation;
    pw_core_add_listener(m_core, &m_listeners->core, &Listeners::coreEvents(), this);
    qCInfo(lcPulse, "connected to the PipeWire daemon");
    return true;
}

// Called with the loop locked. Takes things down in the reverse order of their making, stream,
// core, context, as each is built on the next; parts that do not exist are skipped.
void PipeWireOutput::dropCore()
{
    dropStream();
    if (m_core) {
        ++m_generation;
        spa_hook_remove(&m_listeners->core);
        pw_core_disconnect(m_core);
        m_core = nullptr;
    }
    if (m_context) {
        pw_context_destroy(m_context);
        m_context = nullptr;
    }
}

bool PipeWireOutput::reachServer(QString &error)
{
    if (!m_loop) {
        error = QStringLiteral("PipeWire: no main loop");
        return false;
    }
    Locker lock(m_loop);
    return m_core || connectCore(error);
}

bool PipeWireOutput::servesSound()
{
    QString error;
    if (!reachServer(error))
        return false;
    Locker lock(m_loop);
    struct Asked {
        pw_thread_loop *loop;
        bool sink = false;
        bool done = false;
        int seq = 0;
    } asked{m_loop};
    pw_registry *registry = pw_core_get_registry(m_core, PW_VERSION_REGISTRY, 0);
    if (!registry)
        return false;
    pw_registry_events registryEvents{};
    registryEvents.version = PW_VERSION_REGISTRY_EVENTS;
    registryEvents.global = [](void *data, uint32_t, uint32_t, const char *type, uint32_t,
                               const spa_dict *props) {
        const char *kind = props ? spa_dict_lookup(props, PW_KEY_MEDIA_CLASS) : nullptr;
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0 && kind &&
            std::strcmp(kind, "Audio/Sink") == 0)
            static_cast<Asked *>(data)->sink = true;
    };
    pw_core_events doneEvents{};
    doneEvents.version = PW_VERSION_CORE_EVENTS;
    doneEvents.done = [](void *data, uint32_t id, int seq) {
        auto *a = static_cast<Asked *>(data);
        // The sequence number tells this answer from that of another sync. It is stored before it
        // is compared, since the loop's thread cannot deliver the answer until waitFor gives up
        // the lock.
        if (id == PW_ID_CORE && seq == a->seq) {
            a->done = true;
            pw_thread_loop_signal(a->loop, false);
        }
    };
    spa_hook registryHook{};
    spa_hook doneHook{};
    pw_registry_add_listener(registry, &registryHook, &registryEvents, &asked);
    pw_core_add_listener(m_core, &doneHook, &doneEvents, &asked);
    // Every object the daemon has is announced before the answer to this.
    asked.seq = pw_core_sync(m_core, PW_ID_CORE, 0);
    waitFor(
        m_loop, [&] { return asked.done; }, connectTimeoutMs);
    // The hooks, the event tables and the result live on this stack frame, so they are unlinked
    // before returning, after a timeout too. A timeout leaves the answer at whatever had been
    // announced by then.
    spa_hook_remove(&doneHook);
    spa_hook_remove(&registryHook);
    pw_proxy_destroy(reinterpret_cast<pw_proxy *>(registry));
    qCInfo(lcPulse, "PipeWire %s a sink", asked.sink ? "has" : "has no");
    return asked.sink;
}

// Paused counts as ready: it is the state of a stream opened ahead or kept between plays. Called
// with the loop locked.
bool PipeWireOutput::streamReady() const
{
    if (!m_stream)
        return false;
    const pw_stream_state state = pw_stream_get_state(m_stream, nullptr);
    return state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING;
}

void PipeWireOutput::dropStream()
{
    if (!m_stream)
        return;
    // Makes losses already queued for this stream stale. The hook goes before the stream, so that
    // destroying it does not come back through onStreamState as a loss.
    ++m_generation;
    spa_hook_remove(&m_listeners->stream);
    pw_stream_destroy(m_stream);
    m_stream = nullptr;
}

// Called with the loop locked and no stream present. Success leaves `error` untouched and the
// stream paused; failure sets it and leaves m_stream null, which is how the callers tell the two
// apart.
void PipeWireOutput::openStream(const PcmFormat &format, QString &error)
{
    if (!m_core && !connectCore(error))
        return;
    // Nothing about latency: the graph's quantum is the desktop's to choose.
    pw_properties *props =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                          PW_KEY_MEDIA_NAME, "Lesson", PW_KEY_NODE_NAME, "nemlor", nullptr);
    // The stream takes over the properties, so they are not freed here.
    m_stream = pw_stream_new(m_core, "Lesson", props);
    if (!m_stream) {
        error =
            QStringLiteral("PipeWire: no stream: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    ++m_generation;
    ++m_streamsOpened;
    m_streamFormat = format;
    // The last count was made for another stream, perhaps at another rate; 0 makes the next fill
    // ahead use its 20 ms.
    m_lastFrames = 0;
    pw_stream_add_listener(m_stream, &m_listeners->stream, &Listeners::streamEvents(), this);

    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_S16;
    info.rate = uint32_t(format.sampleRate);
    info.channels = uint32_t(format.channelCount);
    if (format.channelCount == 1) {
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    } else if (format.channelCount == 2) {
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
    } else {
        info.flags = SPA_AUDIO_FLAG_UNPOSITIONED;
    }
    uint8_t space[1024];
    spa_pod_builder builder;
    spa_pod_builder_init(&builder, space, sizeof space);
    const spa_pod *params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    // Inactive until the first start: linked to the sink and ready, but not asked for sound.
    const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                       PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE);
    if (pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
        error = QStringLiteral("PipeWire: the stream did not connect");
        dropStream();
        return;
    }
    // An error ends the wait as well, rather than letting it run to the full 2000 ms.
    const auto settled = [this] {
        const pw_stream_state state = pw_stream_get_state(m_stream, nullptr);
        return state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING ||
               state == PW_STREAM_STATE_ERROR;
    };
    waitFor(m_loop, settled, connectTimeoutMs);
    if (streamReady()) {
        qCInfo(lcPulse, "PipeWire stream opened: %d Hz, %d channels", format.sampleRate,
               format.channelCount);
        return;
    }
    // The text belongs to the stream, so it is copied into the message before the stream is
    // dropped.
    const char *why = nullptr;
    pw_stream_get_state(m_stream, &why);
    error = QStringLiteral("PipeWire: the stream did not open%1")
                .arg(why ? QStringLiteral(": ") + QString::fromUtf8(why) : QString());
    dropStream();
}

void PipeWireOutput::openAhead(const PcmFormat &format)
{
    if (!m_loop)
        return;
    {
        // Released before the loop's lock is taken: elsewhere the loop's lock comes first, and the
        // opposite order could deadlock. A running feed means the stream is in use, and opening
        // another would cut the play off.
        std::lock_guard<std::mutex> lock(m_feedLock);
        if (m_feed.isRunning())
            return;
    }
    Locker lock(m_loop);
    if (streamReady() && m_streamFormat == format)
        return;
    // A failure here is only logged, as start opens the stream itself if it is not ready.
    QString error;
    dropStream();
    openStream(format, error);
    if (!error.isEmpty())
        qCInfo(lcPulse) << error;
}

bool PipeWireOutput::start(QIODevice *source, const PcmFormat &format, PlaybackFailure &failure)
{
    stop();
    QString error;
    if (!reachServer(error)) {
        failure.kind = PlaybackFailure::Kind::NoDevice;
        failure.detail = error;
        return false;
    }
    Locker lock(m_loop);
    if (!format.isValid() || format.channelCount > int(SPA_AUDIO_MAX_CHANNELS)) {
        error = QStringLiteral("PipeWire: unsupported format");
    } else if (!streamReady() || !(m_streamFormat == format)) {
        // The stream of the last play, or the one opened ahead; a new one only for another
        // format, or when the daemon dropped it.
        dropStream();
        openStream(format, error);
    }
    if (!error.isEmpty()) {
        failure.kind = PlaybackFailure::Kind::DeviceFailed;
        failure.detail = error;
        return false;
    }
    {
        // This block must end before the invoke below, which waits for the graph's thread to run
        // fill: fill takes the same lock, and holding it here would leave the two threads waiting
        // for each other.
        std::lock_guard<std::mutex> feedLock(m_feedLock);
        m_feed.start(source, format.bytesPerFrame());
        m_paused = false;
    }
    // On the graph's thread, which may still be running the quantum asked before the stop.
    pw_loop_invoke(pw_data_loop_get_loop(pw_context_get_data_loop(m_context)),
                   &Listeners::fillAhead, 0, nullptr, 0, true, this);
    pw_stream_set_active(m_stream, true);
    return true;
}

void PipeWireOutput::setActive(bool on)
{
    if (!m_loop)
        return;
    Locker lock(m_loop);
    {
        std::lock_guard<std::mutex> feedLock(m_feedLock);
        // A stream kept between plays stays paused.
        if (!m_feed.isRunning())
            return;
        // Kept beside the feed's own flag so that fill can tell a paused feed from a source that
        // ran short.
        m_paused = !on;
        m_feed.setPaused(!on);
    }
    if (streamReady())
        pw_stream_set_active(m_stream, on);
}

void PipeWireOutput::suspend()
{
    setActive(false);
}

void PipeWireOutput::resume()
{
    setActive(true);
}

// Silence at once, and the stream kept for the next play: paused, so that the graph asks it for
// nothing more, and emptied, the converter's history too.
void PipeWireOutput::stop()
{
    if (!m_loop)
        return;
    Locker lock(m_loop);
    bool playing;
    {
        std::lock_guard<std::mutex> feedLock(m_feedLock);
        // Read before the feed is stopped, which clears it. Without a play the stream is already
        // paused and empty, and is left alone.
        playing = m_feed.isRunning();
        m_feed.stop();
        m_paused = false;
    }
    if (!playing || !streamReady())
        return;
    pw_stream_set_active(m_stream, false);
    pw_stream_flush(m_stream, false);
}

// For example, a delay of 960 ticks of 1/48000 s is 20000 us, and 4096 queued bytes at 4 bytes a
// frame are 1024 frames, 21333 us at 48000 Hz. If the count was taken 5000 us ago, 36333 us
// remain, returned as 36 ms.
qint64 PipeWireOutput::unheardMs()
{
    if (!m_loop)
        return 0;
    Locker lock(m_loop);
    qint64 pending = 0;
    {
        std::lock_guard<std::mutex> feedLock(m_feedLock);
        if (!m_feed.isRunning() || !streamReady())
            return 0;
        pending = m_feed.pendingBytes();
    }
    pw_time time{};
    if (pw_stream_get_time_n(m_stream, &time, sizeof time) < 0)
        return 0;
    // What a sample queued now waits for (pw_time's own sum): the device's delay in the graph's
    // ticks, and in the stream's frames what the converter holds and what is queued; less the
    // time since the graph took that count, at its last quantum. What the feed read and did not
    // hand over yet waits as well.
    const int rate = m_streamFormat.sampleRate;
    const int stride = m_streamFormat.bytesPerFrame();
    qint64 us = 0;
    if (time.rate.denom > 0 && time.delay > 0)
        us += time.delay * 1000000 * time.rate.num / time.rate.denom;
    const qint64 frames = qint64(time.buffered) + qint64(time.queued) / stride + pending / stride;
    us += frames * 1000000 / qMax(1, rate);
    // The same clock as time.now, so that the two can be subtracted.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const qint64 since = (qint64(now.tv_sec) * SPA_NSEC_PER_SEC + now.tv_nsec - time.now) / 1000;
    if (time.now > 0 && since > 0)
        us -= since;
    return qMax<qint64>(0, us) / 1000;
}

// Called from the callbacks on the loop's thread, where the core or stream in question is still in
// use. Only the generation travels with the queued call, and the teardown happens on the object's
// thread.
void PipeWireOutput::lostLater()
{
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this, [this, generation] { onLost(generation); }, Qt::QueuedConnection);
}

void PipeWireOutput::onLost(quint64 generation)
{
    bool lost = false;
    {
        Locker lock(m_loop);
        // If the loss was queued at generation 4 and the stream has since been dropped or
        // replaced, the count is 5 or more and the newer state is left untouched.
        if (generation != m_generation)
            return;
        {
            std::lock_guard<std::mutex> feedLock(m_feedLock);
            lost = m_feed.isRunning();
            m_feed.stop();
        }
        // Connected afresh at the next play.
        dropCore();
    }
    // A stream merely kept for the next play goes without a report. The report itself comes after
    // both locks are released, so whatever it sets off does not run under them.
    if (!lost)
        return;
    qCInfo(lcPulse, "the PipeWire daemon was lost while playing");
    PlaybackFailure failure;
    failure.kind = PlaybackFailure::Kind::DeviceLost;
    failure.detail = QStringLiteral("PipeWire");
    reportFailure(failure);
}
