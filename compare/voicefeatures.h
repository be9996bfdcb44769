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

    float floorDb = -100; // the level of the voice's quiet parts: its room's noise

    bool isSound(int frame) const { return levelDb[size_t(frame)] > loudestDb - soundRangeDb; }
    static constexpr float soundRangeDb = 35;
    // Voiced, and clear of the room's noise: what the held sounds are made of in either voice.
    bool isVoiced(int frame) const { return voiced[size_t(frame)] != 0; }
    std::vector<char> voiced;
    std::vector<float> weakHz; // the pitch of frames only weakly voiced, 0 elsewhere
    // Voiced, clearly or weakly, whatever the level.
    bool isPitched(int frame) const
    {
        return pitchHz[size_t(frame)] > 0 || weakHz[size_t(frame)] > 0;
    }
    // A far wall's echo repeats the voice a fixed lag later, fainter: the frames at least
    // echoDb fainter than the one a lag before them, with cepstra (c0 left out) nearer it than
    // echoAlike of what is usual at a lag. The lag, of echoMinLag to echoMaxLag frames, is the
    // one where such frames are nearest, and counts only where they are that near on the whole,
    // which speech alone is not (of the truth set's voices, only reverberant takes come under
    // 0.72). Echo frames are never voiced: a held sound does not go on into its echo.
    std::vector<char> echo;
    static constexpr int echoMinLag = 8;
    static constexpr int echoMaxLag = 30;
    static constexpr float echoDb = 8;
    static constexpr double echoAlike = 0.7;
    void findEcho();
    // Voiced frames must be louder than `db`.
    void setVoicedFrom(float db);
    float voicedFromDb = -100;
    // A voiced frame this far above the noise floor is speech, not the room.
    static constexpr float aboveFloorDb = 6;
    // Voiced runs [from, to) in frames, gaps of up to `bridged` frames joined where the parts
    // on either side have their loudest within bridgedRangeDb of each other.
    std::vector<std::pair<int, int>> voicedRuns(int bridged) const;
    static constexpr float bridgedRangeDb = 20;
    // Runs of the clearly voiced frames alone, without the weak ones that carry a sound on.
    std::vector<std::pair<int, int>> clearRuns() const;

    // Empty (0 frames) when cancelled. `warp` as MfccAnalyzer's.
    static VoiceFeatures analyse(const Voice &voice, const std::atomic_bool *cancel = nullptr,
                                 double warp = 1.0);
    // The features and levels alone, of every `step`-th frame: enough to weigh a warp.
    static VoiceFeatures coarse(const Voice &voice, int step, double warp);
    double warp = 1.0;
};
