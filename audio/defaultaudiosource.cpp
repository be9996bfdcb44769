#include "audio/defaultaudiosource.h"

#include "audio/defaultaudiooutput.h"
#include "audio/nosound.h"

#include <QLibrary>

std::unique_ptr<AudioSource> DefaultAudioSource::make()
{
    // The same module the outputs come from; loading it again only counts one more user.
    QLibrary library;
    if (!DefaultAudioOutput::loadModule(library))
        return NoSound::source(library.errorString());
    auto make = reinterpret_cast<AudioSource *(*)()>(library.resolve("nemlorSoundSource"));
    if (AudioSource *source = make ? make() : nullptr)
        return std::unique_ptr<AudioSource>(source);
    return NoSound::source(library.errorString());
}
