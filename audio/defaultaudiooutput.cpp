#include "audio/defaultaudiooutput.h"

#include "audio/qtaudiooutput.h"

#ifdef NEMLOR_HAVE_PULSE
#include "audio/pulseaudiooutput.h"

#include <QMediaDevices>
#endif

std::unique_ptr<AudioOutput> DefaultAudioOutput::make()
{
#ifdef NEMLOR_HAVE_PULSE
    const QByteArray forced = qgetenv("NEMLOR_AUDIO_OUTPUT");
    if (forced == "qt")
        return std::make_unique<QtAudioOutput>();
    auto pulse = std::make_unique<PulseAudioOutput>();
    if (forced == "pulse")
        return pulse;
    // The connection made here is kept for the first play.
    PlaybackFailure failure;
    QAudioFormat probe;
    probe.setSampleRate(8000);
    probe.setChannelCount(1);
    probe.setSampleFormat(QAudioFormat::Int16);
    if (pulse->formatFor(probe, failure).isValid())
        return pulse;
    // No server now: Qt's device if it has one without it (ALSA), else ours, which finds the
    // server once it is there.
    if (!QMediaDevices::defaultAudioOutput().isNull())
        return std::make_unique<QtAudioOutput>();
    return pulse;
#else
    return std::make_unique<QtAudioOutput>();
#endif
}

void DefaultAudioOutput::prepare()
{
#ifndef NEMLOR_HAVE_PULSE
    QtAudioOutput::prepareDevices();
#endif
}
