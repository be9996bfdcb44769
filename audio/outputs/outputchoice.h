#pragma once

#include "audio/audiooutput.h"

#include <memory>

// Which output plays, from a table of the kinds this build has (outputchoice.cpp), the first the
// default: on Linux PipeWire's own protocol where PipeWire serves the sound, else our own
// PulseAudio client, which finds a server that started late or restarted; Qt's QAudioSink on
// Windows. NEMLOR_AUDIO_OUTPUT names another kind of the table (pipewire, pulse: our PulseAudio
// client on PipeWire too, through pipewire-pulse; qt: QAudioSink).
namespace OutputChoice
{
std::unique_ptr<AudioOutput> make();
// Once the window is up: connects to the sound server and opens a stream now rather than at the
// first click, and keeps that output for the first make().
void prepare();
} // namespace OutputChoice
