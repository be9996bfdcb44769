#pragma once

#include "voice.h"

#include <atomic>
#include <vector>

// What the comparison knows of one voice, frame by frame (10 ms apart, 25 ms long): cepstra,
// level and pitch.
struct VoiceFeatures {
    // c1-c12 with their mean over the voice's sound taken away, then c0 likewise, halved: the
    // shape of the spectrum counts more than the loudness, and the microphone's colour drops out.
    // Stored 16 wide, the rest zero, so that the distances vectorise.
    static constexpr int dim = 16;

    int frames = 0;
    std::vector<float> features; // frames × dim, for the alignment
    std::vector<float> levelDb;  // dB below full scale
    std::vector<float> pitchHz;  // 0 where unvoiced
    float loudestDb = -100;

    bool isSound(int frame) const { return levelDb[size_t(frame)] > loudestDb - soundRangeDb; }
    static constexpr float soundRangeDb = 35;

    // Empty (0 frames) when cancelled.
    static VoiceFeatures analyse(const Voice &voice, const std::atomic_bool *cancel = nullptr);
};
