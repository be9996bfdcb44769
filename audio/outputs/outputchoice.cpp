#include "audio/outputs/outputchoice.h"

#include "audio/outputs/outputlog.h"
#include "audio/outputs/qtaudiooutput.h"

#include <QCoreApplication>
#include <QPointer>

#ifdef NEMLOR_HAVE_PULSE
#include "audio/outputs/pulseaudiooutput.h"
#endif
#ifdef NEMLOR_HAVE_PIPEWIRE
#include "audio/outputs/pipewireoutput.h"
#endif

namespace
{

// Made by prepare(), handed to the first make(); a child of the application until then, so that
// an unused one goes with it.
QPointer<AudioOutput> spare;

// One row a kind of output, the default first: how to make one, and whether it reached the sound
// server already. With `ahead`, a connected output also opens the stream for the lessons' own
// format (AMR-NB: 8 kHz, one channel), so that the first click does not wait for it.
struct Backend {
    const char *name; // as NEMLOR_AUDIO_OUTPUT names it
    std::unique_ptr<AudioOutput> (*make)(bool ahead, bool &connected);
    // Before the first play, for a kind whose outputs cannot be kept ahead.
    void (*prepare)();
};

#ifdef NEMLOR_HAVE_PULSE
std::unique_ptr<AudioOutput> makePulse(bool ahead, bool &connected)
{
    auto pulse = std::make_unique<PulseAudioOutput>();
    // The connection made here is kept for the first play.
    QString error;
    connected = pulse->reachServer(error);
    if (connected && ahead)
        pulse->openAhead(PcmFormat::mono(8000));
    qCInfo(lcPulse) << "output: PulseAudio,"
                    << (connected ? "the server answers" : "no server yet");
    // No server now: ours all the same, which finds the server once it is there. Qt's own
    // device lookup is not asked: built for PulseAudio, as Debian's Qt is, it has no device
    // without the server either, and says so on stderr.
    return pulse;
}
#endif

#ifdef NEMLOR_HAVE_PIPEWIRE
// PipeWire's own output, connected here unless it is already; with `ahead`, its stream opened.
std::unique_ptr<AudioOutput> readyPipeWire(std::unique_ptr<PipeWireOutput> output, bool ahead,
                                           bool &connected)
{
    QString error;
    connected = output->reachServer(error);
    if (connected && ahead)
        output->openAhead(PcmFormat::mono(8000));
    qCInfo(lcPulse) << "output: PipeWire," << (connected ? "the daemon answers" : "no daemon yet");
    return output;
}

std::unique_ptr<AudioOutput> makePipeWire(bool ahead, bool &connected)
{
    return readyPipeWire(std::make_unique<PipeWireOutput>(), ahead, connected);
}

// PipeWire's own output where PipeWire plays the sound (the daemon answers and has a sink), our
// PulseAudio client elsewhere: a PulseAudio server, or none yet.
std::unique_ptr<AudioOutput> makeEither(bool ahead, bool &connected)
{
    auto output = std::make_unique<PipeWireOutput>();
    if (output->servesSound())
        return readyPipeWire(std::move(output), ahead, connected);
    output.reset();
    return makePulse(ahead, connected);
}
#endif

std::unique_ptr<AudioOutput> makeQt(bool, bool &connected)
{
    connected = false;
    qCInfo(lcPulse, "output: Qt's audio sink");
    return std::make_unique<QtAudioOutput>();
}

const Backend backends[] = {
#ifdef NEMLOR_HAVE_PIPEWIRE
    {"", &makeEither, nullptr},
    {"pipewire", &makePipeWire, nullptr},
#endif
#ifdef NEMLOR_HAVE_PULSE
    {"pulse", &makePulse, nullptr},
#endif
    // Qt's device lookup connects to the sound server.
    {"qt", &makeQt, &QtAudioOutput::prepareDevices},
};

const Backend &chosen()
{
    const QByteArray forced = qgetenv("NEMLOR_AUDIO_OUTPUT");
    for (const Backend &b : backends)
        if (forced == b.name)
            return b;
    return backends[0];
}

std::unique_ptr<AudioOutput> choose(bool &connected, bool ahead)
{
    connected = false;
    return chosen().make(ahead, connected);
}

} // namespace

std::unique_ptr<AudioOutput> OutputChoice::make()
{
    if (spare) {
        std::unique_ptr<AudioOutput> output(spare.data());
        output->setParent(nullptr);
        spare = nullptr;
        return output;
    }
    bool connected;
    return choose(connected, false);
}

void OutputChoice::prepare()
{
    if (spare || !QCoreApplication::instance())
        return;
    if (const auto prepare = chosen().prepare) {
        prepare();
        return;
    }
    bool connected;
    std::unique_ptr<AudioOutput> output = choose(connected, true);
    // Without a server now, the first play chooses afresh: the server may be there by then.
    if (!connected)
        return;
    output->setParent(QCoreApplication::instance());
    spare = output.release();
}
