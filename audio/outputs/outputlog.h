#pragma once

#include <QLoggingCategory>

// nemlor.pulse: the sound outputs and sources of the sound module (libpulse, and QAudioSink
// where there is no PulseAudio), which output was chosen and why, and the sound server's
// events. Info and debug only, so that nothing shows by default (see README.md).
Q_DECLARE_LOGGING_CATEGORY(lcPulse)
