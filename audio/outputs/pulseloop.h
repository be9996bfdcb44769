#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <pulse/pulseaudio.h>

// What the PulseAudio output and source share: owners of libpulse's handles, the threaded loop's
// lock, a bounded wait on it, and a context connected to the server.
namespace Pulse
{

// Stops the loop's thread, then frees it: never with the loop locked.
struct LoopDeleter {
    void operator()(pa_threaded_mainloop *loop) const;
};
// With the loop locked: no more callbacks, disconnected, the reference dropped.
struct ContextDeleter {
    void operator()(pa_context *context) const;
};
struct StreamDeleter {
    void operator()(pa_stream *stream) const;
};
struct OperationDeleter {
    void operator()(pa_operation *operation) const { pa_operation_unref(operation); }
};
struct MainloopDeleter {
    void operator()(pa_mainloop *loop) const { pa_mainloop_free(loop); }
};
using LoopPtr = std::unique_ptr<pa_threaded_mainloop, LoopDeleter>;
using ContextPtr = std::unique_ptr<pa_context, ContextDeleter>;
using StreamPtr = std::unique_ptr<pa_stream, StreamDeleter>;
using OperationPtr = std::unique_ptr<pa_operation, OperationDeleter>;
using MainloopPtr = std::unique_ptr<pa_mainloop, MainloopDeleter>;

// A threaded loop whose thread runs; null when libpulse could not make or start one.
LoopPtr startLoop();

class Locker
{
public:
    explicit Locker(pa_threaded_mainloop *loop) : m_loop(loop) { pa_threaded_mainloop_lock(loop); }
    ~Locker() { pa_threaded_mainloop_unlock(m_loop); }
    Locker(const Locker &) = delete;
    Locker &operator=(const Locker &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

struct Deadline {
    pa_threaded_mainloop *loop;
    bool passed = false;
};
void onDeadline(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *deadline);

// Returns whether `done` held before `ms` passed; the loop is locked throughout.
template <typename Done> bool waitFor(pa_threaded_mainloop *loop, Done done, int ms)
{
    Deadline deadline{loop};
    struct timeval when;
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
    pa_time_event *event =
        api->time_new(api, pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(ms) * PA_USEC_PER_MSEC),
                      onDeadline, &deadline);
    while (!done() && !deadline.passed)
        pa_threaded_mainloop_wait(loop);
    api->time_free(event);
    return done();
}

// A context on the server named by PULSE_SERVER or the usual one, never a server of our own,
// ready within `timeoutMs`; null with `error` set otherwise. The loop is locked.
ContextPtr connect(pa_threaded_mainloop *loop, pa_context_notify_cb_t onState, void *self,
                   int timeoutMs, QString &error);
// For an operation whose end nobody waits for.
inline void dropOperation(pa_operation *operation)
{
    OperationPtr dropped(operation);
}

// The state callbacks of the output and the source, registered with the client as `self`. On
// the server's thread they wake whoever waits for a state; when the context or the stream went
// bad, the client's onLost(generation) runs on its own thread, with the generation of then.
template <class Client> struct StateWatch {
    static void onContext(pa_context *context, void *self)
    {
        report(self, PA_CONTEXT_IS_GOOD(pa_context_get_state(context)));
    }
    static void onStream(pa_stream *stream, void *self)
    {
        report(self, PA_STREAM_IS_GOOD(pa_stream_get_state(stream)));
    }
    static void report(void *self, bool good)
    {
        auto *client = static_cast<Client *>(self);
        pa_threaded_mainloop_signal(client->m_loop.get(), 0);
        if (good)
            return;
        const quint64 generation = client->m_generation;
        QMetaObject::invokeMethod(
            client, [client, generation] { client->onLost(generation); }, Qt::QueuedConnection);
    }
};

} // namespace Pulse
