#pragma once

#include "audio/audiooutput.h"
#include "audio/audiosource.h"

#include <QString>
#include <memory>

// An output and a microphone that are not there: every play or take fails with `reason`. A part
// that was handed no means of sound has these, so that only main() reaches the real ones; the
// sound module's loader gives them too when the module cannot be loaded.
namespace NoSound
{
std::unique_ptr<AudioOutput> output(const QString &reason = QString());
std::unique_ptr<AudioSource> source(const QString &reason = QString());
} // namespace NoSound
