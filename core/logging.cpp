#include "core/logging.h"

// Warnings and worse would show by default; these categories log nothing of that kind.
Q_LOGGING_CATEGORY(lcWindow, "nemlor.window", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFolders, "nemlor.folders", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStore, "nemlor.store", QtWarningMsg)
