#pragma once

#include "audio/audiooutput.h"

#include <memory>

// The program's output: our own PulseAudio client on Linux, which finds a server that restarted;
// Qt's QAudioSink where there is no such server but Qt has a device of its own (and on Windows).
// NEMLOR_AUDIO_OUTPUT=qt or =pulse forces one.
namespace DefaultAudioOutput {
std::unique_ptr<AudioOutput> make();
// Work that can be done before the first play, once the window is up: Qt's device lookup, which
// connects to the sound server. Our PulseAudio client connects at the first play in a few ms.
void prepare();
}
