#pragma once

#include <QLoggingCategory>

// The logging categories of the folders above audio/ and ui/ (those two keep their own, as they
// include nothing of core/). Nothing shows by default: what they log is info or debug, turned on
// with QT_LOGGING_RULES (see README.md).
Q_DECLARE_LOGGING_CATEGORY(lcWindow)  // nemlor.window: the window, its fonts, its clicks
Q_DECLARE_LOGGING_CATEGORY(lcFolders) // nemlor.folders: data paths and the file manager
Q_DECLARE_LOGGING_CATEGORY(lcStore)   // nemlor.store: the learner's practice file

// With NEMLOR_LOG set, every message goes there: "-" for stderr, otherwise the file named,
// appended to. Qt's own output is lost under Wine and hard to reach on Windows; without the
// variable Qt's default output stays.
void installLogHandler();
