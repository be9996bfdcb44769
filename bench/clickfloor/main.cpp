// The click floor: the fastest a click can be heard through the sound server. A libpulse stream
// is open before the click, corked and empty, with the program's buffer; a button's click writes
// a loud tone into it and uncorks it. After each tone the stream is corked and flushed again, for
// the next click, as the program keeps its own.
//   nemlor_clickfloor   a window filled by one button
#include "audio/outputs/pulseaudiooutput.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <pulse/pulseaudio.h>

namespace
{

struct Floor {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
};

void signal(void *loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
}

bool open(Floor &f)
{
    f.loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(f.loop);
    pa_threaded_mainloop_lock(f.loop);
    f.context = pa_context_new(pa_threaded_mainloop_get_api(f.loop), "clickfloor");
    pa_context_set_state_callback(
        f.context, [](pa_context *, void *loop) { signal(loop); }, f.loop);
    pa_context_connect(f.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    while (PA_CONTEXT_IS_GOOD(pa_context_get_state(f.context)) &&
           pa_context_get_state(f.context) != PA_CONTEXT_READY)
        pa_threaded_mainloop_wait(f.loop);
    bool ok = pa_context_get_state(f.context) == PA_CONTEXT_READY;
    if (ok) {
        const pa_sample_spec format{PA_SAMPLE_S16NE, 8000, 1};
        f.stream = pa_stream_new(f.context, "floor", &format, nullptr);
        pa_stream_set_state_callback(
            f.stream, [](pa_stream *, void *loop) { signal(loop); }, f.loop);
        // The program's own buffer attributes.
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(PulseAudioOutput::bufferMs * 1000, &format));
        attr.prebuf = uint32_t(pa_usec_to_bytes(20 * 1000, &format));
        attr.minreq = uint32_t(pa_usec_to_bytes(10 * 1000, &format));
        attr.fragsize = uint32_t(-1);
        pa_stream_connect_playback(
            f.stream, nullptr, &attr,
            pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED), nullptr, nullptr);
        while (PA_STREAM_IS_GOOD(pa_stream_get_state(f.stream)) &&
               pa_stream_get_state(f.stream) != PA_STREAM_READY)
            pa_threaded_mainloop_wait(f.loop);
        ok = pa_stream_get_state(f.stream) == PA_STREAM_READY;
    }
    pa_threaded_mainloop_unlock(f.loop);
    return ok;
}

// What the stream takes now of a loud 400 Hz tone, then uncorked.
void play(Floor &f, const QByteArray &tone)
{
    pa_threaded_mainloop_lock(f.loop);
    const size_t room = qMin<size_t>(pa_stream_writable_size(f.stream), size_t(tone.size()));
    pa_stream_write(f.stream, tone.constData(), room, nullptr, 0, PA_SEEK_RELATIVE);
    pa_operation_unref(pa_stream_cork(f.stream, 0, nullptr, nullptr));
    pa_threaded_mainloop_unlock(f.loop);
}

void quiet(Floor &f)
{
    pa_threaded_mainloop_lock(f.loop);
    pa_operation_unref(pa_stream_cork(f.stream, 1, nullptr, nullptr));
    pa_operation_unref(pa_stream_flush(f.stream, nullptr, nullptr));
    pa_threaded_mainloop_unlock(f.loop);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Floor floor;
    if (!open(floor)) {
        qWarning("clickfloor: no sound server");
        return 1;
    }
    QByteArray tone(8000 / 5 * 2, Qt::Uninitialized); // 200 ms
    auto *samples = reinterpret_cast<qint16 *>(tone.data());
    for (int i = 0; i < tone.size() / 2; ++i)
        samples[i] = qint16(12000 * std::sin(2 * M_PI * 400 * i / 8000.0));
    QPushButton button(QStringLiteral("click"));
    button.setWindowTitle(QStringLiteral("clickfloor"));
    button.setFixedSize(200, 100);
    QTimer after;
    after.setSingleShot(true);
    after.setInterval(400);
    QObject::connect(&after, &QTimer::timeout, [&] { quiet(floor); });
    QObject::connect(&button, &QPushButton::clicked, [&] {
        play(floor, tone);
        after.start();
    });
    button.show();
    return app.exec();
}
