#include "audio/outputs/pulseaudiooutput.h"

#include "audio/outputs/outputlog.h"
#include "audio/outputs/pulseloop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QIODevice>
#include <pulse/pulseaudio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using Pulse::dropOperation;
using Pulse::Locker;

PulseAudioOutput::PulseAudioOutput(QObject *parent) : AudioOutput(parent)
{
    m_loop = pa_threaded_mainloop_new();
    if (m_loop && pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }
    if (m_loop)
        raisePriority();
}

// The client's thread feeds the stream: on a busy machine it must get the CPU as soon as the
// server asks, as the server's own threads do. It takes the sound servers' own priority, nice
// -11: itself where the user may (root, or a nice limit), or else from RealtimeKit, which the
// desktop runs for PulseAudio and PipeWire. Without either it stays as it is.
void PulseAudioOutput::raisePriority()
{
    static constexpr int niceLevel = -11;
    struct Result {
        pid_t thread = 0;
        bool raised = false;
    } result;
    {
        // Asked with the loop locked, as every call from outside its thread; it runs unlocked.
        Locker lock(m_loop);
        pa_threaded_mainloop_once_unlocked(
            m_loop,
            [](pa_threaded_mainloop *loop, void *data) {
                const auto thread = pid_t(syscall(SYS_gettid));
                // On Linux this is the calling thread's own nice level.
                const bool raised = setpriority(PRIO_PROCESS, 0, niceLevel) == 0;
                Locker lock(loop);
                auto *r = static_cast<Result *>(data);
                r->thread = thread;
                r->raised = raised;
                pa_threaded_mainloop_signal(loop, 0);
            },
            &result);
        while (result.thread == 0)
            pa_threaded_mainloop_wait(m_loop);
    }
    if (result.raised) {
        qCInfo(lcPulse, "client thread at nice %d", niceLevel);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.RealtimeKit1"),
        QStringLiteral("/org/freedesktop/RealtimeKit1"),
        QStringLiteral("org.freedesktop.RealtimeKit1"), QStringLiteral("MakeThreadHighPriority"));
    call << quint64(result.thread) << qint32(niceLevel);
    // Not waited for: the answer changes nothing here.
    if (!QDBusConnection::systemBus().send(call))
        qCInfo(lcPulse, "client thread stays at its nice level: no RealtimeKit");
    else
        qCInfo(lcPulse, "client thread: nice %d asked of RealtimeKit", niceLevel);
}

PulseAudioOutput::~PulseAudioOutput()
{
    stop();
    if (!m_loop)
        return;
    {
        Locker lock(m_loop);
        dropContext();
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

void PulseAudioOutput::onContextState(pa_context *context, void *self)
{
    static_cast<PulseAudioOutput *>(self)->onState(
        PA_CONTEXT_IS_GOOD(pa_context_get_state(context)));
}

void PulseAudioOutput::onStreamState(pa_stream *stream, void *self)
{
    static_cast<PulseAudioOutput *>(self)->onState(PA_STREAM_IS_GOOD(pa_stream_get_state(stream)));
}

// On the server's thread: wakes whoever waits for the state, and reports a loss on ours.
void PulseAudioOutput::onState(bool good)
{
    pa_threaded_mainloop_signal(m_loop, 0);
    if (good)
        return;
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this, [this, generation] { onLost(generation); }, Qt::QueuedConnection);
}

// On the server's thread, as soon as the server has room: the sound never waits for the
// window's thread, however busy that is.
void PulseAudioOutput::onWritable(pa_stream *, size_t, void *self)
{
    static_cast<PulseAudioOutput *>(self)->fill();
}

// On the server's thread: the sink found the stream empty and played silence instead.
void PulseAudioOutput::onUnderflow(pa_stream *, void *self)
{
    auto *output = static_cast<PulseAudioOutput *>(self);
    const int n = ++output->m_underruns;
    qCInfo(lcPulse, "underrun %d: the stream ran dry", n);
}

bool PulseAudioOutput::connectContext(QString &error)
{
    dropContext();
    m_context =
        Pulse::connect(m_loop, &PulseAudioOutput::onContextState, this, connectTimeoutMs, error);
    if (m_context)
        qCInfo(lcPulse) << "connected to the sound server" << pa_context_get_server(m_context);
    else
        qCInfo(lcPulse) << "no sound server:" << error;
    return m_context != nullptr;
}

void PulseAudioOutput::dropContext()
{
    dropStream();
    Pulse::disconnect(m_context);
    m_context = nullptr;
}

void PulseAudioOutput::dropStream()
{
    m_aheadOpen = false;
    if (!m_stream)
        return;
    ++m_generation;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
    // Dropped at the server at once, not played out.
    if (pa_stream_get_state(m_stream) == PA_STREAM_READY)
        dropOperation(pa_stream_flush(m_stream, nullptr, nullptr));
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

QAudioFormat PulseAudioOutput::formatFor(const QAudioFormat &native, PlaybackFailure &failure)
{
    if (!m_loop) {
        failure.kind = PlaybackFailure::Kind::NoDevice;
        failure.detail = QStringLiteral("PulseAudio: no main loop");
        return QAudioFormat();
    }
    QString error;
    {
        Locker lock(m_loop);
        // A server that went away, and may be back, is looked for afresh.
        const bool live = m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
        if (m_context && !live)
            qCInfo(lcPulse, "the connection to the sound server is gone: connecting again");
        if (!live && !connectContext(error)) {
            failure.kind = PlaybackFailure::Kind::NoDevice;
            failure.detail = error;
            return QAudioFormat();
        }
    }
    // The server converts the rate and the channels itself.
    QAudioFormat format = native;
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

bool PulseAudioOutput::start(QIODevice *source, const QAudioFormat &format,
                             PlaybackFailure &failure)
{
    stop();
    QString error;
    if (!m_loop || format.sampleFormat() != QAudioFormat::Int16 || format.sampleRate() <= 0 ||
        format.channelCount() <= 0 || format.channelCount() > int(PA_CHANNELS_MAX)) {
        error = QStringLiteral("PulseAudio: unsupported format");
    } else {
        Locker lock(m_loop);
        const bool ahead = m_aheadOpen && m_aheadFormat == format && m_stream &&
                           pa_stream_get_state(m_stream) == PA_STREAM_READY;
        m_aheadOpen = false;
        if (ahead) {
            dropOperation(pa_stream_cork(m_stream, 0, nullptr, nullptr));
        } else {
            dropStream();
            openStream(format, false, error);
        }
    }
    if (!error.isEmpty()) {
        failure.kind = PlaybackFailure::Kind::DeviceFailed;
        failure.detail = error;
        return false;
    }
    Locker lock(m_loop);
    m_frameBytes = qMax(1, format.bytesPerFrame());
    m_source = source;
    m_suspended = false;
    fill();
    return true;
}

void PulseAudioOutput::openAhead(const QAudioFormat &format)
{
    if (!m_loop || m_source)
        return;
    Locker lock(m_loop);
    QString error;
    dropStream();
    openStream(format, true, error);
    if (error.isEmpty()) {
        m_aheadOpen = true;
        m_aheadFormat = format;
    }
}

void PulseAudioOutput::openStream(const QAudioFormat &format, bool corked, QString &error)
{
    if ((!m_context || pa_context_get_state(m_context) != PA_CONTEXT_READY) &&
        !connectContext(error))
        return;
    pa_sample_spec sampleFormat;
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = uint32_t(format.sampleRate());
    sampleFormat.channels = uint8_t(format.channelCount());
    m_stream = pa_stream_new(m_context, "Lesson", &sampleFormat, nullptr);
    if (!m_stream) {
        error = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
        return;
    }
    ++m_generation;
    pa_stream_set_state_callback(m_stream, &PulseAudioOutput::onStreamState, this);
    pa_stream_set_write_callback(m_stream, &PulseAudioOutput::onWritable, this);
    pa_stream_set_underflow_callback(m_stream, &PulseAudioOutput::onUnderflow, this);
    // A short buffer keeps the click close to its sound; a small prebuf starts it at the first
    // write and soon after an underrun.
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(format.bytesForDuration(bufferMs * 1000));
    attr.prebuf = uint32_t(format.bytesForDuration(20 * 1000));
    attr.minreq = uint32_t(format.bytesForDuration(10 * 1000));
    attr.fragsize = uint32_t(-1);
    // No device named: the default sink, or PULSE_SINK.
    const int flags = PA_STREAM_ADJUST_LATENCY | (corked ? PA_STREAM_START_CORKED : 0);
    if (pa_stream_connect_playback(m_stream, nullptr, &attr, pa_stream_flags_t(flags), nullptr,
                                   nullptr) < 0) {
        error = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
        dropStream();
        return;
    }
    const auto settled = [this] {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    Pulse::waitFor(m_loop, settled, connectTimeoutMs);
    if (pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        const pa_buffer_attr *got = pa_stream_get_buffer_attr(m_stream);
        qCInfo(lcPulse, "stream opened: %u Hz, buffer %u bytes, prebuffer %u, request %u",
               sampleFormat.rate, got->tlength, got->prebuf, got->minreq);
        return;
    }
    error = settled() ? QString::fromUtf8(pa_strerror(pa_context_errno(m_context)))
                      : QStringLiteral("PulseAudio: the stream did not open");
    dropStream();
}

void PulseAudioOutput::fill()
{
    if (!m_source || m_suspended || !m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
    for (;;) {
        size_t room = pa_stream_writable_size(m_stream);
        if (room == size_t(-1))
            return;
        // Never more than the server takes now: what the source hands over is gone from it.
        room -= room % size_t(m_frameBytes);
        void *buffer = nullptr;
        size_t size = room;
        if (room == 0 || pa_stream_begin_write(m_stream, &buffer, &size) < 0 || !buffer)
            return;
        size = qMin(size, room);
        size -= size % size_t(m_frameBytes);
        // The source gives whole frames: it is read in whole frames.
        const qint64 n = size ? m_source->read(static_cast<char *>(buffer), qint64(size)) : 0;
        if (n <= 0) {
            pa_stream_cancel_write(m_stream);
            return;
        }
        if (pa_stream_write(m_stream, buffer, size_t(n), nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return; // the loss is reported by the state callbacks
    }
}

void PulseAudioOutput::onLost(quint64 generation)
{
    bool lost = false;
    {
        Locker lock(m_loop);
        if (generation != m_generation)
            return;
        const bool ahead = m_aheadOpen;
        if (m_stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
            lost = true;
        if (m_context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) {
            lost = lost || m_stream;
            dropContext();
        }
        // Only a stream that was playing is a loss to report; one opened ahead just goes.
        if (ahead)
            lost = false;
        if (lost || (m_stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))))
            dropStream();
        if (lost)
            m_source = nullptr;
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
    Locker lock(m_loop);
    m_suspended = on;
    if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY)
        dropOperation(pa_stream_cork(m_stream, on ? 1 : 0, nullptr, nullptr));
    fill();
}

void PulseAudioOutput::stop()
{
    if (!m_loop)
        return;
    Locker lock(m_loop);
    m_source = nullptr;
    m_suspended = false;
    // A stream opened ahead has played nothing: it stays for the next start().
    if (!m_aheadOpen)
        dropStream();
}

qint64 PulseAudioOutput::unheardMs()
{
    if (!m_loop)
        return 0;
    Locker lock(m_loop);
    if (!m_source || !m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return 0;
    // The server's count of what it still holds, asked for now rather than guessed.
    struct Asked {
        pa_threaded_mainloop *loop;
        bool done = false;
    } asked{m_loop};
    pa_operation *op = pa_stream_update_timing_info(
        m_stream,
        [](pa_stream *, int, void *data) {
            auto *a = static_cast<Asked *>(data);
            a->done = true;
            pa_threaded_mainloop_signal(a->loop, 0);
        },
        &asked);
    if (op) {
        Pulse::waitFor(
            m_loop, [&] { return asked.done; }, 500);
        pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(m_stream, &latency, &negative) == 0 && !negative)
        return qint64(latency / 1000);
    return 0;
}

int PulseAudioOutput::drainMs() const
{
    // The stream's buffer, which holds the sink's latency too, with room to spare.
    return bufferMs + 150;
}
