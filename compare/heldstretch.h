#pragma once

#include <cmath>

// A voiced stretch of the teacher's passage at least VoiceComparison::minStretchMs long, and
// what the take made of it: its start and end found in the take's own voicing, near where the
// alignment puts them.
struct HeldStretch {
    // NotMeasured: the take's boundaries could not be told apart with confidence.
    enum class Verdict { Fine, TooShort, TooLong, NotMeasured };

    double teacherFromMs = 0;
    double teacherToMs = 0;
    double takeFromMs = 0;
    double takeToMs = 0;
    double pitchDifference = NAN; // semitones, the take above the teacher; NAN when unknown
    // How far the take's length may be off, in milliseconds, and a confidence 0..1 made of it.
    double uncertaintyMs = 0;
    double confidence = 1;
    Verdict verdict = Verdict::Fine;

    bool isMeasured() const { return verdict != Verdict::NotMeasured; }
    double teacherMs() const { return teacherToMs - teacherFromMs; }
    double takeMs() const { return takeToMs - takeFromMs; }
    double ratio() const { return teacherMs() > 0 ? takeMs() / teacherMs() : 0; }
};
