#pragma once

#include "audio/audiosource.h"

#include <memory>

// The program's microphone, from the sound module (audio/outputs/), as the outputs come.
namespace DefaultAudioSource
{
// Never null: without the module, a source whose every start fails with the reason.
std::unique_ptr<AudioSource> make();
} // namespace DefaultAudioSource
