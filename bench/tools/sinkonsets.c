// Listens to a sink's monitor through PipeWire's own protocol and prints, for each quantum the
// graph hands over, when that quantum began (the graph's clock, CLOCK_MONOTONIC, in ms), its
// length in frames, and the index of its first sample louder than the threshold (-1: none).
// The graph's own clock dates each block, where parec's blocks are dated by when they arrive.
//   sinkonsets SINK RATE [THRESHOLD]
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <stdio.h>
#include <stdlib.h>

struct Listen {
    struct pw_main_loop *loop;
    struct pw_stream *stream;
    int rate;
    int threshold;
};

static void onProcess(void *data)
{
    struct Listen *l = data;
    struct pw_buffer *b = pw_stream_dequeue_buffer(l->stream);
    if (!b)
        return;
    struct spa_data *d = &b->buffer->datas[0];
    if (d->data && d->chunk) {
        const int16_t *s = (const int16_t *)((const char *)d->data + d->chunk->offset);
        const uint32_t n = d->chunk->size / sizeof(int16_t);
        struct pw_time t;
        pw_stream_get_time_n(l->stream, &t, sizeof t);
        int loud = -1;
        for (uint32_t i = 0; i < n; ++i)
            if (abs(s[i]) > l->threshold) {
                loud = (int)i;
                break;
            }
        printf("%.3f %u %d\n", t.now / 1e6, n, loud);
        fflush(stdout);
    }
    pw_stream_queue_buffer(l->stream, b);
}

static const struct pw_stream_events events = {
    PW_VERSION_STREAM_EVENTS,
    .process = onProcess,
};

int main(int argc, char *argv[])
{
    if (argc < 3) {
        fprintf(stderr, "usage: sinkonsets SINK RATE [THRESHOLD]\n");
        return 2;
    }
    pw_init(&argc, &argv);
    struct Listen l = {0};
    l.rate = atoi(argv[2]);
    l.threshold = argc > 3 ? atoi(argv[3]) : 64;
    l.loop = pw_main_loop_new(NULL);
    struct pw_properties *props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_STREAM_CAPTURE_SINK,
        "true", PW_KEY_TARGET_OBJECT, argv[1], PW_KEY_NODE_NAME, "sinkonsets", NULL);
    l.stream =
        pw_stream_new_simple(pw_main_loop_get_loop(l.loop), "sinkonsets", props, &events, &l);
    struct spa_audio_info_raw info = {0};
    info.format = SPA_AUDIO_FORMAT_S16;
    info.rate = (uint32_t)l.rate;
    info.channels = 1;
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    uint8_t space[1024];
    struct spa_pod_builder builder = SPA_POD_BUILDER_INIT(space, sizeof space);
    const struct spa_pod *params[1] = {
        spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    if (pw_stream_connect(l.stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                          PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                              PW_STREAM_FLAG_RT_PROCESS,
                          params, 1) < 0) {
        fprintf(stderr, "sinkonsets: cannot connect\n");
        return 1;
    }
    pw_main_loop_run(l.loop);
    pw_stream_destroy(l.stream);
    pw_main_loop_destroy(l.loop);
    pw_deinit();
    return 0;
}
