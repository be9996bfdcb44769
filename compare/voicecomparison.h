#pragma once

#include "dtwaligner.h"
#include "heldstretch.h"
#include "voice.h"
#include "voicefeatures.h"

#include <atomic>
#include <functional>
#include <vector>

// The take aligned to the teacher's passage, and the teacher's held sounds measured in both.
class VoiceComparison
{
public:
    // NothingHeard: the take holds no voice at all (silence, or the room alone).
    enum class Outcome { Matching, NotMatching, NothingHeard, TooLong, Cancelled };

    static constexpr double minStretchMs = 120;
    // The take's own boundary is looked for this near where the alignment puts it.
    static constexpr int searchFrames = 8;
    // A run of the take this much fainter, against its loudest, than the held sound is in the
    // teacher's voice, against the teacher's loudest, is an echo or the room, not the sound.
    static constexpr float faintRunDb = 15;
    // The take's frames at a held sound's edge this much fainter, against its loudest there,
    // than the teacher's edge frame against the teacher's loudest there, are an echo's tail.
    static constexpr float tailDb = 6;
    // A boundary found only in the clearly voiced frames counts as this much further off.
    static constexpr int clearEdgeFrames = 3;
    // Beyond this share of the teacher's length, a held sound is not measured.
    static constexpr double maxUncertainty = 0.25;
    static constexpr double shortRatio = 0.8;
    static constexpr double longRatio = 1.25;
    // Unvoiced gaps this short inside a held sound are a tracker's slip, not a break.
    static constexpr int bridgedFrames = 2;
    // The cost is the mean feature distance along the path, over the teacher's voiced sound,
    // against that of unrelated frames of the two voices. Above this the take is not the
    // teacher's passage. Measured on a demo lesson and a recorded voice, the take's spectrum
    // warped to the teacher's: the same passage stretched, shifted by up to 4 semitones,
    // delayed, in a room's noise, or said by other voices of espeak-ng at 110-190 words a
    // minute, 0.00-0.47; another lesson in any of those voices, noise, a hum or a tune,
    // 0.607-0.73 (tests/compare/tst_voicecomparison and tst_heldsounds hold 0.05 of room on
    // either side).
    static constexpr double mismatchCost = 0.545;
    // A take quieter than this throughout holds no voice at all.
    static constexpr float silentDb = -60;
    // A take no louder than this, its loudest within this much of its floor, is a room alone.
    static constexpr float quietDb = -40;
    static constexpr float roomRangeDb = 12;

    // `progress` gets 0..1 from the thread that runs the comparison.
    static VoiceComparison compare(const Voice &teacher, const Voice &take,
                                   const std::atomic_bool *cancel = nullptr,
                                   const std::function<void(double)> &progress = {});

    Outcome outcome() const { return m_outcome; }
    bool matches() const { return m_outcome == Outcome::Matching; }
    double cost() const { return m_cost; }
    const VoiceFeatures &teacher() const { return m_teacher; }
    const VoiceFeatures &take() const { return m_take; }
    const std::vector<DtwAligner::Step> &path() const { return m_path; }
    // Only when the take matches.
    const std::vector<HeldStretch> &stretches() const { return m_stretches; }

    // The matching moment in the other voice, in milliseconds; -1 without a path.
    double takeMsAt(double teacherMs) const;
    double teacherMsAt(double takeMs) const;

private:
    void measureStretches();
    void measureInTake(HeldStretch &s, int from, int to,
                       const std::vector<std::pair<int, int>> &takeRuns,
                       const std::vector<std::pair<int, int>> &clearRuns) const;
    static double unrelatedDistance(const VoiceFeatures &teacher, const VoiceFeatures &take);
    // The warp of the take's spectrum that brings its cepstra nearest the teacher's, weighed on
    // about warpFrames frames of each: a learner's vocal tract is not the teacher's.
    static double chooseWarp(const Voice &teacher, const Voice &take);
    static constexpr int warpFrames = 400;
    static constexpr int warpSteps = 8; // quarter tones each way
    // Take frames before teacher frame `frame`, each shared among the teacher frames it matches.
    double takeFramesBefore(int frame) const;

    Outcome m_outcome = Outcome::Cancelled;
    double m_cost = 0;
    VoiceFeatures m_teacher;
    VoiceFeatures m_take;
    std::vector<DtwAligner::Step> m_path;
    std::vector<double> m_takeBefore; // takeFramesBefore for every teacher frame, and the end
    std::vector<HeldStretch> m_stretches;
    std::vector<std::pair<int, int>> m_teacherRuns; // by the teacher's own voicing
};
