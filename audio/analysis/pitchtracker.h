#pragma once

#include <vector>

// The pitch of each 10 ms analysis frame by aubio's YIN, in Hz; 0 where the voice is unvoiced
// (quiet, noisy, or outside a speaking voice's range).
class PitchTracker
{
public:
    static constexpr float minHz = 60;
    static constexpr float maxHz = 500;
    // YIN's dip must be at least this clear (aubio's confidence, 1 - the dip's depth).
    static constexpr float minConfidence = 0.75f;
    static constexpr float silenceDb = -50;

    // `frames` values, frame k centred where the cepstral window k is.
    static std::vector<float> track(const short *samples, int count, int rate, int frames);
};
