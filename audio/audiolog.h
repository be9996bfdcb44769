#pragma once

#include "audio/playbackfailure.h"

#include <QLoggingCategory>

// nemlor.audio: the playback engine and the reading of lessons. Info and debug only, so that
// nothing shows by default (see README.md).
Q_DECLARE_LOGGING_CATEGORY(lcAudio)

// A failure's kind as the log names it.
const char *failureName(PlaybackFailure::Kind kind);
