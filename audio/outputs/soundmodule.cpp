// The entry points audio/defaultaudiooutput.cpp and audio/defaultaudiosource.cpp look up in
// this module.
#include "audio/outputs/outputchoice.h"
#include "audio/outputs/sourcechoice.h"

extern "C" Q_DECL_EXPORT AudioOutput *nemlorSoundOutput()
{
    return OutputChoice::make().release();
}

extern "C" Q_DECL_EXPORT void nemlorSoundPrepare()
{
    OutputChoice::prepare();
}

extern "C" Q_DECL_EXPORT AudioSource *nemlorSoundSource()
{
    return SourceChoice::make().release();
}
