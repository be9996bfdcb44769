#pragma once

#include <cmath>

// A voiced stretch of the teacher's passage longer than VoiceComparison::minStretchMs, and what
// the take made of it.
struct HeldStretch {
    enum class Verdict { Fine, TooShort, TooLong };

    double teacherFromMs = 0;
    double teacherToMs = 0;
    double takeFromMs = 0;
    double takeToMs = 0;
    double pitchDifference = NAN; // semitones, the take above the teacher; NAN when unknown
    Verdict verdict = Verdict::Fine;

    double teacherMs() const { return teacherToMs - teacherFromMs; }
    double takeMs() const { return takeToMs - takeFromMs; }
    double ratio() const { return teacherMs() > 0 ? takeMs() / teacherMs() : 0; }
};
