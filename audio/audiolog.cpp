/*
 * Defines the audio log category and turns a failure's kind into fixed English text for it. The
 * warning threshold keeps debug and info messages off until logging rules enable them.
 */
#include "audio/audiolog.h"

// Warnings and worse would show by default; this category logs nothing of that kind.
Q_LOGGING_CATEGORY(lcAudio, "nemlor.audio", QtWarningMsg)

const char *failureName(PlaybackFailure::Kind kind)
{
    using K = PlaybackFailure::Kind;
    // Without a default label the compiler can warn of a kind that has no name here.
    switch (kind) {
    case K::None:
        return "no failure";
    case K::NotFound:
        return "no such file";
    case K::NotReadable:
        return "not readable";
    case K::Empty:
        return "empty";
    case K::NotAmr:
        return "not AMR";
    case K::Multichannel:
        return "multichannel AMR";
    case K::Damaged:
        return "damaged";
    case K::NoDevice:
        return "no output device";
    case K::DeviceFailed:
        return "the device refused to open";
    case K::DeviceLost:
        return "the device was lost";
    case K::NoOutputs:
        return "no sound module";
    }
    return "unknown";
}
