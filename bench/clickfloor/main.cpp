// The click floor: the fastest a click can be heard through the sound server. A libpulse stream
// is open before the click, corked and empty, with the program's buffer; a button's click writes
// sound into it and uncorks it. After each sound the stream is corked and flushed again, for the
// next click, as the program keeps its own.
//   nemlor_clickfloor [LESSON VOLUME]   a window filled by one button
// With a lesson, the sound is its first 400 ms as the program plays it (decoded, at the player's
// volume), decoded before the click: the codec's own lead-in then counts on both sides. Without,
// a loud 400 Hz tone from its first sample.
#include "audio/amrfile.h"
#include "audio/outputs/pulseaudiooutput.h"
#include "audio/pcmstream.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <cstring>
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

bool open(Floor &f, int rate)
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
    // PipeWire's pulse server calls itself "PulseAudio (on PipeWire 0.3.65)".
    bool onPipeWire = false;
    if (ok) {
        struct Asked {
            pa_threaded_mainloop *loop;
            bool *pipeWire;
            bool done = false;
        } asked{f.loop, &onPipeWire};
        pa_operation *op = pa_context_get_server_info(
            f.context,
            [](pa_context *, const pa_server_info *info, void *data) {
                auto *a = static_cast<Asked *>(data);
                *a->pipeWire = info && info->server_name && strstr(info->server_name, "PipeWire");
                a->done = true;
                pa_threaded_mainloop_signal(a->loop, 0);
            },
            &asked);
        while (op && !asked.done)
            pa_threaded_mainloop_wait(f.loop);
        if (op)
            pa_operation_unref(op);
    }
    if (ok) {
        const pa_sample_spec format{PA_SAMPLE_S16NE, uint32_t(rate), 1};
        f.stream = pa_stream_new(f.context, "floor", &format, nullptr);
        pa_stream_set_state_callback(
            f.stream, [](pa_stream *, void *loop) { signal(loop); }, f.loop);
        // The program's own buffer attributes, on either server.
        const int heldMs =
            onPipeWire ? PulseAudioOutput::pipewireBufferMs : PulseAudioOutput::bufferMs;
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(heldMs) * 1000, &format));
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

// What the stream takes now of the sound, then uncorked.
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

// The first 400 ms of `path` as the program's engine hands them to its output.
QByteArray lessonStart(const QString &path, int volume, int &rate)
{
    PlaybackFailure failure;
    const std::unique_ptr<AmrFile> file = AmrFile::open(path, failure);
    if (!file)
        return {};
    PcmStream stream(*file);
    stream.setGain(volume, false);
    stream.restart(0);
    rate = stream.format().sampleRate;
    QByteArray sound(qsizetype(stream.format().bytesForDuration(400 * 1000)), '\0');
    stream.read(sound.data(), sound.size());
    return sound;
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int rate = 8000;
    QByteArray tone;
    if (argc > 2) {
        tone = lessonStart(QString::fromLocal8Bit(argv[1]), atoi(argv[2]), rate);
        if (tone.isEmpty()) {
            qWarning("clickfloor: cannot decode %s", argv[1]);
            return 1;
        }
    } else {
        tone = QByteArray(rate / 5 * 2, Qt::Uninitialized); // 200 ms
        auto *samples = reinterpret_cast<qint16 *>(tone.data());
        for (int i = 0; i < tone.size() / 2; ++i)
            samples[i] = qint16(12000 * std::sin(2 * M_PI * 400 * i / double(rate)));
    }
    Floor floor;
    if (!open(floor, rate)) {
        qWarning("clickfloor: no sound server");
        return 1;
    }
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
