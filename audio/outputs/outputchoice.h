#pragma once

#include "audio/audiooutput.h"

#include <memory>

// Which output plays: our own PulseAudio client on Linux, which finds a server that restarted;
// Qt's QAudioSink where there is no such server but Qt has a device of its own (and on Windows).
// NEMLOR_AUDIO_OUTPUT=qt or =pulse forces one.
namespace OutputChoice {
std::unique_ptr<AudioOutput> make();
// Once the window is up: connects to the sound server and opens a stream now rather than at the
// first click, and keeps that output for the first make().
void prepare();
}
