#pragma once

#include "audio/playbackengine.h"
#include "takes/takerecorder.h"

#include <QString>
#include <functional>

class PracticeStore;

// What the window needs from the world outside it. main() fills in the real ones; a test hands
// its window a folder of its own and stand-ins that record what was asked of them.
struct Services {
    // The folder that the lessons' stored paths start from, without a trailing separator.
    QString dataFolder;
    // Where the player sends its sound.
    PlaybackEngine::OutputFactory makeOutput;
    // Where the learner's voice comes from, and the folder the takes are kept in, a folder for
    // each lesson in it.
    TakeRecorder::SourceFactory makeSource;
    QString takesFolder;
    // Shows a folder in the file manager; throws RuntimeError when it cannot.
    std::function<void(const QString &folder)> openFolder;
    // Ends the program with a status, after a run-time error.
    std::function<void(int status)> endProgram;
    // Each lesson's practice; it outlives the window. None: nothing is kept.
    PracticeStore *practiceStore = nullptr;
};
