/*
 * Creates and releases the libpulse handles that the clients share. The loop comes first and goes
 * last: a context is connected on it with the lock held, and contexts and streams are released
 * under that lock before the loop's thread is stopped.
 */
#include "audio/outputs/pulseloop.h"

#include <QCoreApplication>

namespace Pulse
{

void LoopDeleter::operator()(pa_threaded_mainloop *loop) const
{
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

void ContextDeleter::operator()(pa_context *context) const
{
    // Cleared first, because disconnecting changes the state and would otherwise report a loss to
    // the client that is letting go.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
}

void StreamDeleter::operator()(pa_stream *stream) const
{
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

LoopPtr startLoop()
{
    pa_threaded_mainloop *loop = pa_threaded_mainloop_new();
    // No thread runs here, so the loop is freed without the stop that LoopDeleter would make.
    if (loop && pa_threaded_mainloop_start(loop) < 0) {
        pa_threaded_mainloop_free(loop);
        return nullptr;
    }
    return LoopPtr(loop);
}

// Runs on the loop's thread; the signal wakes waitFor(), which then sees `passed` and gives up.
void onDeadline(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *deadline)
{
    auto *d = static_cast<Deadline *>(deadline);
    d->passed = true;
    pa_threaded_mainloop_signal(d->loop, 0);
}

ContextPtr connect(pa_threaded_mainloop *loop, pa_context_notify_cb_t onState, void *self,
                   int timeoutMs, QString &error)
{
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
    // Owned from the start, so each early return releases the context while the loop is still
    // locked.
    ContextPtr owned(pa_context_new(api, qPrintable(QCoreApplication::applicationName())));
    pa_context *context = owned.get();
    if (!context) {
        error = QStringLiteral("PulseAudio: no context");
        return nullptr;
    }
    pa_context_set_state_callback(context, onState, self);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
        return nullptr;
    }
    const auto settled = [context] {
        const pa_context_state_t state = pa_context_get_state(context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    waitFor(loop, settled, timeoutMs);
    if (pa_context_get_state(context) == PA_CONTEXT_READY)
        return owned;
    // Still unsettled means that the time ran out, and libpulse has no error to give for that.
    error = settled() ? QString::fromUtf8(pa_strerror(pa_context_errno(context)))
                      : QStringLiteral("PulseAudio: the server did not answer");
    return nullptr;
}

} // namespace Pulse
