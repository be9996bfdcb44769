#include "audio/outputs/sourcechoice.h"

#include "audio/outputs/outputlog.h"
#include "audio/outputs/qtaudiosource.h"

#ifdef NEMLOR_HAVE_PULSE
#include "audio/outputs/pulseaudiosource.h"
#include "audio/outputs/pulseloop.h"

// Whether a PulseAudio server answers now; Qt's device list would ask it the same.
static bool pulseServerAnswers()
{
    const Pulse::MainloopPtr loop(pa_mainloop_new());
    if (!loop)
        return false;
    const Pulse::ContextPtr context(pa_context_new(pa_mainloop_get_api(loop.get()), "probe"));
    if (!context || pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    for (int i = 0; i < 400; ++i) {
        const pa_context_state_t state = pa_context_get_state(context.get());
        if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state))
            return state == PA_CONTEXT_READY;
        pa_mainloop_iterate(loop.get(), 1, nullptr);
    }
    return false;
}
#endif

std::unique_ptr<AudioSource> SourceChoice::make()
{
#ifdef NEMLOR_HAVE_PULSE
    const QByteArray forced = qgetenv("NEMLOR_AUDIO_OUTPUT");
    if (forced == "qt") {
        qCInfo(lcPulse, "source: Qt's audio source, as NEMLOR_AUDIO_OUTPUT asks");
        return std::make_unique<QtAudioSource>();
    }
    // No server now, but Qt has a device without one (ALSA): that one. Otherwise ours, which
    // finds the server at the next take once it is there.
    if (forced != "pulse" && !pulseServerAnswers() && QtAudioSource::hasDevice()) {
        qCInfo(lcPulse, "source: Qt's audio source, as no PulseAudio server answers");
        return std::make_unique<QtAudioSource>();
    }
    qCInfo(lcPulse, "source: PulseAudio");
    return std::make_unique<PulseAudioSource>();
#else
    qCInfo(lcPulse, "source: Qt's audio source");
    return std::make_unique<QtAudioSource>();
#endif
}
