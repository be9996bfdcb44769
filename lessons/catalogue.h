#pragma once

#include <span>

struct Lesson {
    const char *control;   // the option button's object name
    const char *audioFile; // begins with a backslash, components separated by backslashes
};

// The 68 lessons, window first, then pages 0 to 3.
std::span<const Lesson> catalogue();
