#include "audio/outputs/pulseaudiooutput.h"

#include "audio/outputs/outputlog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QIODevice>
#include <cstring>
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using Pulse::dropOperation;
using Pulse::Locker;

PulseAudioOutput::PulseAudioOutput(QObject *parent)
    : AudioOutput(parent), m_loop(Pulse::startLoop()),
      m_feed(
          [this]() -> qint64 {
              const size_t room = pa_stream_writable_size(m_stream.get());
              return room == size_t(-1) ? 0 : qint64(room);
          },
          [this](const char *data, qint64 size) -> qint64 {
              // Copied by the server's library; a failure is reported by the state callbacks.
              return pa_stream_write(m_stream.get(), data, size_t(size), nullptr, 0,
                                     PA_SEEK_RELATIVE) < 0
                         ? -1
                         : size;
          })
{
    if (m_loop)
        raisePriority();
}

// The client's thread feeds the stream: on a busy machine it must get the CPU as soon as the
// server asks, as the server's own threads do. Round-robin real-time at the lowest priority puts
// it ahead of every ordinary thread (nice -11 alone still let it starve now and then under two
// CPU hogs a core) and below the servers' own. Its work per wake-up is short: at most the
// server's buffer of decoded sound. Where the user may not (no real-time limit), it takes the
// servers' nice level itself, and asks RealtimeKit, which the desktop runs for PulseAudio and
// PipeWire, for both. Without any of them it stays as it is.
void PulseAudioOutput::raisePriority()
{
    static constexpr int niceLevel = -11;
    static constexpr int realtimePriority = 1;
    enum class Raised { Not, Nice, Realtime };
    struct Result {
        pid_t thread = 0;
        Raised raised = Raised::Not;
    } result;
    {
        // Asked with the loop locked, as every call from outside its thread; it runs unlocked.
        Locker lock(m_loop.get());
        pa_threaded_mainloop_once_unlocked(
            m_loop.get(),
            [](pa_threaded_mainloop *loop, void *data) {
                const auto thread = pid_t(syscall(SYS_gettid));
                // On Linux both act on the calling thread alone; a child process starts ordinary.
                sched_param param{};
                param.sched_priority = realtimePriority;
                Raised raised = Raised::Not;
                if (sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0)
                    raised = Raised::Realtime;
                else if (setpriority(PRIO_PROCESS, 0, niceLevel) == 0)
                    raised = Raised::Nice;
                Locker lock(loop);
                auto *r = static_cast<Result *>(data);
                r->thread = thread;
                r->raised = raised;
                pa_threaded_mainloop_signal(loop, 0);
            },
            &result);
        while (result.thread == 0)
            pa_threaded_mainloop_wait(m_loop.get());
    }
    if (result.raised == Raised::Realtime) {
        qCInfo(lcPulse, "client thread real-time (round-robin, priority %d)", realtimePriority);
        return;
    }
    if (result.raised == Raised::Nice)
        qCInfo(lcPulse, "client thread at nice %d", niceLevel);
    // RealtimeKit grants real-time only to a process that bounds its real-time CPU time: a
    // thread that spun would get SIGXCPU rather than hold a core. 200 ms is its own limit.
    const rlimit bound{200000, 200000};
    const bool bounded = setrlimit(RLIMIT_RTTIME, &bound) == 0;
    const auto ask = [&](const char *method, qint32 level) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.RealtimeKit1"),
            QStringLiteral("/org/freedesktop/RealtimeKit1"),
            QStringLiteral("org.freedesktop.RealtimeKit1"), QString::fromLatin1(method));
        call << quint64(result.thread) << level;
        // Not waited for: the answer changes nothing here.
        return QDBusConnection::systemBus().send(call);
    };
    if (result.raised == Raised::Not && !ask("MakeThreadHighPriority", niceLevel)) {
        qCInfo(lcPulse, "client thread stays at its nice level: no RealtimeKit");
        return;
    }
    if (bounded && ask("MakeThreadRealtime", realtimePriority))
        qCInfo(lcPulse, "client thread: real-time asked of RealtimeKit");
}

PulseAudioOutput::~PulseAudioOutput()
{
    stop();
    if (!m_loop)
        return;
    {
        Locker lock(m_loop.get());
        dropContext();
    }
    m_loop.reset();
}

// On the server's thread, as soon as the server has room: the sound never waits for the
// window's thread, however busy that is.
void PulseAudioOutput::onWritable(pa_stream *, size_t, void *self)
{
    auto *output = static_cast<PulseAudioOutput *>(self);
    if (output->streamReady())
        output->m_feed.run();
}

// On the server's thread: the sink found the stream empty and played silence instead. A source
// that has given all it has was played to its end: that is no dropout.
void PulseAudioOutput::onUnderflow(pa_stream *, void *self)
{
    auto *output = static_cast<PulseAudioOutput *>(self);
    if (output->m_feed.atEnd())
        return;
    const int n = ++output->m_underruns;
    qCInfo(lcPulse, "underrun %d: the stream ran dry", n);
}

bool PulseAudioOutput::connectContext(QString &error)
{
    dropContext();
    m_context = Pulse::connect(m_loop.get(), &Pulse::StateWatch<PulseAudioOutput>::onContext, this,
                               connectTimeoutMs, error);
    if (!m_context) {
        qCInfo(lcPulse) << "no sound server:" << error;
        return false;
    }
    qCInfo(lcPulse) << "connected to the sound server" << pa_context_get_server(m_context.get());
    // PipeWire's pulse server calls itself "PulseAudio (on PipeWire 0.3.65)".
    struct Asked {
        pa_threaded_mainloop *loop;
        bool done = false;
        bool pipeWire = false;
    } asked{m_loop.get()};
    const Pulse::OperationPtr op(pa_context_get_server_info(
        m_context.get(),
        [](pa_context *, const pa_server_info *info, void *data) {
            auto *a = static_cast<Asked *>(data);
            a->pipeWire = info && info->server_name && strstr(info->server_name, "PipeWire");
            a->done = true;
            pa_threaded_mainloop_signal(a->loop, 0);
        },
        &asked));
    if (op) {
        Pulse::waitFor(
            m_loop.get(), [&] { return asked.done; }, connectTimeoutMs);
        pa_operation_cancel(op.get());
    }
    m_onPulseAudio = asked.done && !asked.pipeWire;
    return true;
}

void PulseAudioOutput::dropContext()
{
    dropStream();
    m_context.reset();
}

bool PulseAudioOutput::streamReady() const
{
    return m_stream && pa_stream_get_state(m_stream.get()) == PA_STREAM_READY;
}

void PulseAudioOutput::dropStream()
{
    if (!m_stream)
        return;
    ++m_generation;
    // Dropped at the server at once, not played out.
    if (streamReady())
        dropOperation(pa_stream_flush(m_stream.get(), nullptr, nullptr));
    m_stream.reset();
}

// Silence at once, and the stream kept for the next play: corked first, so that the sink takes
// nothing more from it, then emptied. The server then counts the stream's write index from its
// read index again, so that the latency asked later holds only what the next play writes.
void PulseAudioOutput::corkAndFlush()
{
    if (!streamReady())
        return;
    dropOperation(pa_stream_cork(m_stream.get(), 1, nullptr, nullptr));
    dropOperation(pa_stream_flush(m_stream.get(), nullptr, nullptr));
}

bool PulseAudioOutput::reachServer(QString &error)
{
    if (!m_loop) {
        error = QStringLiteral("PulseAudio: no main loop");
        return false;
    }
    Locker lock(m_loop.get());
    // A server that went away, and may be back, is looked for afresh.
    const bool live = m_context && pa_context_get_state(m_context.get()) == PA_CONTEXT_READY;
    if (m_context && !live)
        qCInfo(lcPulse, "the connection to the sound server is gone: connecting again");
    return live || connectContext(error);
}

bool PulseAudioOutput::start(QIODevice *source, const PcmFormat &format, PlaybackFailure &failure)
{
    stop();
    // The server converts the rate and the channels itself.
    QString error;
    if (!reachServer(error)) {
        failure.kind = PlaybackFailure::Kind::NoDevice;
        failure.detail = error;
        return false;
    }
    if (!format.isValid() || format.channelCount > int(PA_CHANNELS_MAX)) {
        error = QStringLiteral("PulseAudio: unsupported format");
    } else {
        Locker lock(m_loop.get());
        // The stream of the last play, or the one opened ahead: corked and empty. A new one only
        // for another format, or when the server dropped it.
        if (!streamReady() || !(m_streamFormat == format)) {
            dropStream();
            openStream(format, true, error);
        }
    }
    if (!error.isEmpty()) {
        failure.kind = PlaybackFailure::Kind::DeviceFailed;
        failure.detail = error;
        return false;
    }
    Locker lock(m_loop.get());
    m_feed.start(source, format.bytesPerFrame());
    // Written while corked, and uncorked after: the sink's first read of the stream finds the
    // play's first samples there. The server takes the commands in the order sent.
    if (streamReady()) {
        m_feed.run();
        dropOperation(pa_stream_cork(m_stream.get(), 0, nullptr, nullptr));
    }
    return true;
}

void PulseAudioOutput::openAhead(const PcmFormat &format)
{
    if (!m_loop || m_feed.isRunning())
        return;
    Locker lock(m_loop.get());
    if (streamReady() && m_streamFormat == format)
        return;
    QString error;
    dropStream();
    openStream(format, true, error);
}

void PulseAudioOutput::openStream(const PcmFormat &format, bool corked, QString &error)
{
    if ((!m_context || pa_context_get_state(m_context.get()) != PA_CONTEXT_READY) &&
        !connectContext(error))
        return;
    pa_sample_spec sampleFormat;
    sampleFormat.format = PA_SAMPLE_S16NE;
    sampleFormat.rate = uint32_t(format.sampleRate);
    sampleFormat.channels = uint8_t(format.channelCount);
    m_stream.reset(pa_stream_new(m_context.get(), "Lesson", &sampleFormat, nullptr));
    if (!m_stream) {
        error = QString::fromUtf8(pa_strerror(pa_context_errno(m_context.get())));
        return;
    }
    ++m_generation;
    ++m_streamsOpened;
    m_streamFormat = format;
    pa_stream *stream = m_stream.get();
    pa_stream_set_state_callback(stream, &Pulse::StateWatch<PulseAudioOutput>::onStream, this);
    pa_stream_set_write_callback(stream, &PulseAudioOutput::onWritable, this);
    pa_stream_set_underflow_callback(stream, &PulseAudioOutput::onUnderflow, this);
    // A short buffer keeps the click close to its sound; a small prebuf starts it at the first
    // write and soon after an underrun.
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(format.bytesForDuration(heldMs() * 1000));
    attr.prebuf = uint32_t(format.bytesForDuration(20 * 1000));
    attr.minreq = uint32_t(format.bytesForDuration(10 * 1000));
    attr.fragsize = uint32_t(-1);
    // No device named: the default sink, or PULSE_SINK.
    const int flags = PA_STREAM_ADJUST_LATENCY | (corked ? PA_STREAM_START_CORKED : 0);
    if (pa_stream_connect_playback(stream, nullptr, &attr, pa_stream_flags_t(flags), nullptr,
                                   nullptr) < 0) {
        error = QString::fromUtf8(pa_strerror(pa_context_errno(m_context.get())));
        dropStream();
        return;
    }
    const auto settled = [stream] {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    Pulse::waitFor(m_loop.get(), settled, connectTimeoutMs);
    if (streamReady()) {
        const pa_buffer_attr *got = pa_stream_get_buffer_attr(stream);
        qCInfo(lcPulse, "stream opened: %u Hz, buffer %u bytes, prebuffer %u, request %u",
               sampleFormat.rate, got->tlength, got->prebuf, got->minreq);
        return;
    }
    error = settled() ? QString::fromUtf8(pa_strerror(pa_context_errno(m_context.get())))
                      : QStringLiteral("PulseAudio: the stream did not open");
    dropStream();
}

void PulseAudioOutput::onLost(quint64 generation)
{
    bool lost = false;
    {
        Locker lock(m_loop.get());
        if (generation != m_generation)
            return;
        const bool bad = (m_stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream.get()))) ||
                         (m_context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get())));
        if (!bad)
            return;
        // Only a stream that was playing is a loss to report; one kept between plays just goes.
        lost = m_stream && m_feed.isRunning();
        if (m_context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get())))
            dropContext();
        dropStream();
        if (lost)
            m_feed.stop();
    }
    if (!lost)
        return;
    qCInfo(lcPulse, "the sound server was lost while playing");
    PlaybackFailure failure;
    failure.kind = PlaybackFailure::Kind::DeviceLost;
    failure.detail = QStringLiteral("PulseAudio");
    reportFailure(failure);
}

void PulseAudioOutput::suspend()
{
    setSuspended(true);
}

void PulseAudioOutput::resume()
{
    setSuspended(false);
}

// Corks or uncorks the stream, if there is one.
void PulseAudioOutput::setSuspended(bool on)
{
    if (!m_loop)
        return;
    Locker lock(m_loop.get());
    // A stream kept between plays stays corked.
    if (!m_feed.isRunning())
        return;
    m_feed.setPaused(on);
    if (!streamReady())
        return;
    dropOperation(pa_stream_cork(m_stream.get(), on ? 1 : 0, nullptr, nullptr));
    m_feed.run();
}

void PulseAudioOutput::stop()
{
    if (!m_loop)
        return;
    Locker lock(m_loop.get());
    const bool playing = m_feed.isRunning();
    m_feed.stop();
    if (playing)
        corkAndFlush();
}

qint64 PulseAudioOutput::unheardMs()
{
    if (!m_loop)
        return 0;
    Locker lock(m_loop.get());
    if (!m_feed.isRunning() || !streamReady())
        return 0;
    // The server's count of what it still holds, asked for now rather than guessed.
    struct Asked {
        pa_threaded_mainloop *loop;
        bool done = false;
    } asked{m_loop.get()};
    const Pulse::OperationPtr op(pa_stream_update_timing_info(
        m_stream.get(),
        [](pa_stream *, int, void *data) {
            auto *a = static_cast<Asked *>(data);
            a->done = true;
            pa_threaded_mainloop_signal(a->loop, 0);
        },
        &asked));
    if (op) {
        Pulse::waitFor(
            m_loop.get(), [&] { return asked.done; }, 500);
        pa_operation_cancel(op.get());
    }
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(m_stream.get(), &latency, &negative) == 0 && !negative)
        return qint64(latency / 1000);
    return 0;
}
