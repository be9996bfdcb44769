/*
 * Records mono 16-bit samples and passes them on in two steps: the read callback appends bytes to
 * a buffer on the loop's thread, and a queued call empties that buffer on the owner's thread. The
 * loop's lock guards the context, the stream and the generation, while a mutex of its own guards
 * the buffer. Dropping a stream raises the generation, so a loss reported for an earlier take is
 * ignored. Starting reuses a connection that is still ready, and stopping gives up the stream
 * alone.
 */
#include "audio/outputs/pulseaudiosource.h"

#include "audio/outputs/outputlog.h"
#include "audio/outputs/pulseloop.h"

#include <QMutexLocker>
#include <pulse/pulseaudio.h>

using Pulse::Locker;

namespace
{

// The answer to one source query. It lives on the stack of isMonitor(), which waits on `loop`
// until `done`.
struct SourceKind {
    pa_threaded_mainloop *loop;
    bool done = false;
    bool monitor = false;
};

// On the server's thread.
void onSourceInfo(pa_context *, const pa_source_info *info, int last, void *kind)
{
    auto *k = static_cast<SourceKind *>(kind);
    // The closing call brings no info, so `monitor` keeps what an earlier call found.
    if (info)
        k->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    // Non-zero both at the end of the list (1) and on an error (-1), so an unknown index ends the
    // wait too, with `monitor` still false.
    if (last) {
        k->done = true;
        pa_threaded_mainloop_signal(k->loop, 0);
    }
}

// Whether source `index` is what a sink plays rather than a microphone; the loop is locked.
bool isMonitor(pa_threaded_mainloop *loop, pa_context *context, uint32_t index, int timeoutMs)
{
    SourceKind kind{loop};
    const Pulse::OperationPtr asked(
        pa_context_get_source_info_by_index(context, index, onSourceInfo, &kind));
    if (!asked)
        return false;
    // After a timeout the callback must not run any more, since `kind` goes out of scope. An
    // unanswered query counts as no monitor, so the take goes ahead.
    if (!Pulse::waitFor(
            loop, [&kind] { return kind.done; }, timeoutMs))
        pa_operation_cancel(asked.get());
    return kind.done && kind.monitor;
}

} // namespace

PulseAudioSource::PulseAudioSource(QObject *parent)
    : AudioSource(parent), m_loop(Pulse::startLoop())
{
}

PulseAudioSource::~PulseAudioSource()
{
    if (!m_loop)
        return;
    {
        // The context must go with the loop locked, but the loop's thread can only be joined with
        // it unlocked, hence the inner block.
        Locker lock(m_loop.get());
        dropContext();
    }
    m_loop.reset();
}

// On the server's thread.
void PulseAudioSource::onReadable(pa_stream *stream, size_t, void *self)
{
    auto *source = static_cast<PulseAudioSource *>(self);
    const void *data = nullptr;
    size_t bytes = 0;
    bool any = false;
    // Peek returns the same fragment until it is dropped, and a hole (null data, bytes above 0)
    // has to be dropped as well. Zero bytes means an empty buffer, where there is nothing to drop.
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 &&
           bytes > 0) {
        {
            QMutexLocker lock(&source->m_recordedLock);
            // A hole in what the server kept is silence in the take, so that its clock holds.
            if (data)
                source->m_recorded.append(static_cast<const char *>(data), qsizetype(bytes));
            else
                source->m_recorded.append(QByteArray(qsizetype(bytes), '\0'));
        }
        pa_stream_drop(stream);
        any = true;
    }
    // One queued call is enough for many fragments: while the flag is set, later ones just add to
    // the buffer.
    if (any && !source->m_takePosted.exchange(true))
        QMetaObject::invokeMethod(source, &PulseAudioSource::takeRecorded, Qt::QueuedConnection);
}

void PulseAudioSource::takeRecorded()
{
    // Cleared before the swap: bytes that arrive after the swap then post a call of their own.
    // Cleared afterwards, they could lie there until the next fragment.
    m_takePosted = false;
    QByteArray bytes;
    {
        QMutexLocker lock(&m_recordedLock);
        bytes.swap(m_recorded);
    }
    // A call still queued when the take ended finds no stream. Two bytes make a sample, so 320
    // bytes are delivered as 160.
    if (!m_stream || bytes.size() < 2)
        return;
    deliver(reinterpret_cast<const qint16 *>(bytes.constData()), bytes.size() / 2);
}

bool PulseAudioSource::connectContext(QString &error)
{
    dropContext();
    m_context = Pulse::connect(m_loop.get(), &Pulse::StateWatch<PulseAudioSource>::onContext, this,
                               connectTimeoutMs, error);
    return m_context != nullptr;
}

void PulseAudioSource::dropContext()
{
    // The stream goes first, while the context it belongs to is still connected.
    dropStream();
    m_context.reset();
}

void PulseAudioSource::dropStream()
{
    if (!m_stream)
        return;
    ++m_generation;
    m_stream.reset();
    // Emptied after the stream is gone, when no callback can append any more, so the next take
    // does not begin with the end of this one.
    QMutexLocker lock(&m_recordedLock);
    m_recorded.clear();
}

bool PulseAudioSource::start(int sampleRate, PlaybackFailure &failure)
{
    stop();
    QString error;
    if (!m_loop) {
        failure.kind = PlaybackFailure::Kind::NoDevice;
        failure.detail = QStringLiteral("PulseAudio: no main loop");
        return false;
    }
    Locker lock(m_loop.get());
    // A server that went away, and may be back, is looked for afresh.
    if ((!m_context || pa_context_get_state(m_context.get()) != PA_CONTEXT_READY) &&
        !connectContext(error)) {
        failure.kind = PlaybackFailure::Kind::NoDevice;
        failure.detail = error;
        return false;
    }
    pa_sample_spec sampleFormat;
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = uint32_t(sampleRate);
    sampleFormat.channels = 1;
    m_stream.reset(pa_stream_new(m_context.get(), "Take", &sampleFormat, nullptr));
    if (!m_stream) {
        failure.kind = PlaybackFailure::Kind::DeviceFailed;
        failure.detail = QString::fromUtf8(pa_strerror(pa_context_errno(m_context.get())));
        return false;
    }
    // Raised before the callbacks are set, so that whatever they report carries this take's
    // number.
    ++m_generation;
    pa_stream_set_state_callback(m_stream.get(), &Pulse::StateWatch<PulseAudioSource>::onStream,
                                 this);
    pa_stream_set_read_callback(m_stream.get(), &PulseAudioSource::onReadable, this);
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    // At 16000 Hz, 10 ms is 160 samples, or 320 bytes. The fields set to -1 leave the choice to
    // the server.
    attr.fragsize = uint32_t(pa_usec_to_bytes(fragmentMs * PA_USEC_PER_MSEC, &sampleFormat));
    // No device named: the default source, or PULSE_SOURCE. Not moved: a source that goes away
    // ends the take, rather than the server carrying on with another one (a sink's monitor,
    // say) that the learner never chose.
    if (pa_stream_connect_record(
            m_stream.get(), nullptr, &attr,
            pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0) {
        failure.kind = PlaybackFailure::Kind::NoDevice;
        failure.detail = QString::fromUtf8(pa_strerror(pa_context_errno(m_context.get())));
        dropStream();
        return false;
    }
    const auto settled = [this] {
        const pa_stream_state_t state = pa_stream_get_state(m_stream.get());
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    // The result is not needed, as the state is read again below. Connecting, opening and the
    // monitor query may each wait up to 2000 ms on the caller's thread.
    Pulse::waitFor(m_loop.get(), settled, connectTimeoutMs);
    if (pa_stream_get_state(m_stream.get()) == PA_STREAM_READY) {
        // When the last microphone is unplugged the server makes a sink's monitor the default
        // source: a take from it would hold the speakers. Unless PULSE_SOURCE names it, that is
        // no microphone.
        if (qEnvironmentVariableIsEmpty("PULSE_SOURCE") &&
            isMonitor(m_loop.get(), m_context.get(), pa_stream_get_device_index(m_stream.get()),
                      connectTimeoutMs)) {
            failure.kind = PlaybackFailure::Kind::NoDevice;
            failure.detail =
                QStringLiteral("PulseAudio: the default source, %1, is a sink's monitor")
                    .arg(QString::fromUtf8(pa_stream_get_device_name(m_stream.get())));
            qCDebug(lcPulse) << failure.detail;
            dropStream();
            return false;
        }
        qCDebug(lcPulse) << "recording from" << pa_stream_get_device_name(m_stream.get());
        return true;
    }
    // No such source (none at all, or PULSE_SOURCE names one that is not there).
    failure.kind = PlaybackFailure::Kind::NoDevice;
    failure.detail = settled() ? QString::fromUtf8(pa_strerror(pa_context_errno(m_context.get())))
                               : QStringLiteral("PulseAudio: the record stream did not open");
    // A stream that failed while opening has already queued an onLost(). The raised generation
    // makes it stale, so the failure is told once, by the return value.
    dropStream();
    return false;
}

void PulseAudioSource::prepare()
{
    if (!m_loop)
        return;
    Locker lock(m_loop.get());
    // Not passed on: start() tries again and reports the reason itself.
    QString error;
    if (!m_context || pa_context_get_state(m_context.get()) != PA_CONTEXT_READY)
        connectContext(error);
}

void PulseAudioSource::stop()
{
    if (!m_loop)
        return;
    Locker lock(m_loop.get());
    dropStream();
}

void PulseAudioSource::onLost(quint64 generation)
{
    bool lost = false;
    {
        Locker lock(m_loop.get());
        // When context and stream both fail, two reports carry the same number; handling the first
        // raises it and the second ends here. A context lost between takes ends here too, and
        // start() notices its state.
        if (generation != m_generation || !m_stream)
            return;
        lost = !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream.get())) ||
               (m_context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get())));
        if (!lost)
            return;
        // A bad context is dropped whole, so that the next take connects afresh; if only the
        // source went, the connection is kept.
        if (m_context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get())))
            dropContext();
        else
            dropStream();
    }
    qCInfo(lcPulse) << "the source went away while recording";
    PlaybackFailure failure;
    failure.kind = PlaybackFailure::Kind::DeviceLost;
    failure.detail = QStringLiteral("PulseAudio");
    // Called with the loop unlocked, so the server's thread is not held up meanwhile.
    reportFailure(failure);
}
