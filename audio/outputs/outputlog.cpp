#include "audio/outputs/outputlog.h"

// Warnings and worse would show by default; this category logs nothing of that kind.
Q_LOGGING_CATEGORY(lcPulse, "nemlor.pulse", QtWarningMsg)
