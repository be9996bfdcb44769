#pragma once

#include "audio/audiooutput.h"

#include <memory>
#include <vector>

class QLibrary;

// The program's output, from the sound module (audio/outputs/), which is loaded the first time
// it is needed: after the first paint through prepare(), or at the first play.
namespace DefaultAudioOutput
{
// Never null: without the module, an output whose every play fails with the reason.
std::unique_ptr<AudioOutput> make();
// Once the window is up: loads the module and reaches the sound server, so that the first
// click does not wait for either.
void prepare();
// One channel of `samples` at `fromRate` made `toRate`, by the module's resampler, so that the
// program itself does not load the library; empty without the module.
std::vector<qint16> resampled(const std::vector<qint16> &samples, int fromRate, int toRate);
// Loads the module into `library`, from beside the executable, as installed and as built, or
// from NEMLOR_SOUND_MODULE_DIR (tests and tools that run from folders of their own); false with
// the reason in library.errorString().
bool loadModule(QLibrary &library);
} // namespace DefaultAudioOutput
