// The entry points audio/defaultaudiooutput.cpp looks up in this module.
#include "audio/outputs/outputchoice.h"

extern "C" Q_DECL_EXPORT AudioOutput *nemlorSoundOutput()
{
    return OutputChoice::make().release();
}

extern "C" Q_DECL_EXPORT void nemlorSoundPrepare()
{
    OutputChoice::prepare();
}
