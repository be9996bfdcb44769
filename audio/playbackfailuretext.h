#pragma once

#include "audio/playbackfailure.h"

#include <QString>

// The player's own words for a failure, in Persian, for its dialog and its display. Empty for
// no failure.
QString playbackFailureText(const PlaybackFailure &failure);
