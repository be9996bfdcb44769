#pragma once

#include "audio/audiosource.h"

#include <memory>

// Which source records: our own PulseAudio client on Linux, as the outputs do; QAudioSource where
// there is no PulseAudio (and on Windows). NEMLOR_AUDIO_OUTPUT=qt forces Qt's for both sides.
namespace SourceChoice
{
std::unique_ptr<AudioSource> make();
}
