#pragma once

#include <QDate>
#include <QtGlobal>

// What the program remembers of one lesson: the practice settings the learner gave it, where a
// long recording was left, and how often it was heard to its end. The defaults are the lesson
// click as it always was: three plays at normal speed with no pause. The defaults are kept
// here alone; the window's form gives the player the same play count (a test holds it to this).
struct LessonPractice {
    static constexpr int defaultPlayCount = 3;
    static constexpr int defaultPauseMs = 0;
    static constexpr double defaultRate = 1.0;

    int playCount = defaultPlayCount;
    int pauseMs = defaultPauseMs; // 0, milliseconds, or -1 for as long as one play
    double rate = defaultRate;
    qint64 loopStartMs = -1; // an A-B passage, both or neither
    qint64 loopEndMs = -1;
    bool phrases = false;   // phrase by phrase
    bool ascending = false; // its blocks ascending: 1, 1-2, 1-3
    qint64 resumeMs = -1;   // where a long recording was left; -1 for none
    int phraseReached = -1; // phrase by phrase: the phrase left at, 0 for the first; -1 none
    int wholePlays = 0;
    QDate lastWholePlay;

    bool hasLoop() const { return loopStartMs >= 0 && loopEndMs > loopStartMs; }
    // Settings of its own: anything a lesson click would play differently.
    bool hasOwnSettings() const
    {
        return playCount != defaultPlayCount || pauseMs != defaultPauseMs || rate != defaultRate ||
               hasLoop() || phrases || ascending;
    }
    bool isEmpty() const
    {
        return !hasOwnSettings() && resumeMs < 0 && phraseReached < 0 && wholePlays == 0;
    }
    // Back to the defaults; what was heard stays.
    void resetSettings()
    {
        playCount = defaultPlayCount;
        pauseMs = defaultPauseMs;
        rate = defaultRate;
        loopStartMs = loopEndMs = -1;
        phrases = ascending = false;
    }
    bool operator==(const LessonPractice &) const = default;
};
