#include "audio/outputs/outputchoice.h"

#include "audio/outputs/outputlog.h"
#include "audio/outputs/qtaudiooutput.h"

#include <QCoreApplication>
#include <QPointer>

#ifdef NEMLOR_HAVE_PULSE
#include "audio/outputs/pulseaudiooutput.h"
#endif

namespace
{

// Made by prepare(), handed to the first make(); a child of the application until then, so that
// an unused one goes with it.
QPointer<AudioOutput> spare;

// The output, and whether it has reached the sound server already. With `ahead`, a connected
// output also opens the stream for the lessons' own format (AMR-NB: 8 kHz, one channel).
std::unique_ptr<AudioOutput> choose(bool &connected, bool ahead)
{
    connected = false;
#ifdef NEMLOR_HAVE_PULSE
    const QByteArray forced = qgetenv("NEMLOR_AUDIO_OUTPUT");
    if (forced == "qt") {
        qCInfo(lcPulse, "output: Qt's audio sink, as NEMLOR_AUDIO_OUTPUT asks");
        return std::make_unique<QtAudioOutput>();
    }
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
#else
    Q_UNUSED(ahead);
    qCInfo(lcPulse, "output: Qt's audio sink");
    return std::make_unique<QtAudioOutput>();
#endif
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
#ifdef NEMLOR_HAVE_PULSE
    if (spare || !QCoreApplication::instance())
        return;
    bool connected;
    std::unique_ptr<AudioOutput> output = choose(connected, true);
    // Without a server now, the first play chooses afresh: the server may be there by then.
    if (!connected)
        return;
    output->setParent(QCoreApplication::instance());
    spare = output.release();
#else
    // Qt's device lookup connects to the sound server.
    QtAudioOutput::prepareDevices();
#endif
}
