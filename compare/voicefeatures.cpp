#include "voicefeatures.h"

#include "mfccanalyzer.h"
#include "pitchtracker.h"

#include <algorithm>

VoiceFeatures VoiceFeatures::analyse(const Voice &voice, const std::atomic_bool *cancel)
{
    VoiceFeatures out;
    const int count = int(voice.samples.size());
    const int frames = MfccAnalyzer::frameCount(count, voice.rate);
    if (frames <= 0)
        return out;
    MfccAnalyzer mfcc(voice.rate);
    std::vector<float> cepstra(size_t(frames) * MfccAnalyzer::coefficients);
    out.levelDb.resize(size_t(frames));
    for (int f = 0; f < frames; ++f) {
        if (cancel && f % 512 == 0 && cancel->load(std::memory_order_relaxed))
            return VoiceFeatures();
        mfcc.analyse(voice.samples.data() + qint64(f) * mfcc.hop(),
                     cepstra.data() + qint64(f) * MfccAnalyzer::coefficients,
                     out.levelDb[size_t(f)]);
    }
    out.frames = frames;
    out.loudestDb = *std::max_element(out.levelDb.begin(), out.levelDb.end());

    // The means are over the sound alone, so that a take with more silence around it is not
    // shifted against the teacher.
    float mean[MfccAnalyzer::coefficients] = {};
    int sound = 0;
    for (int f = 0; f < frames; ++f) {
        if (!out.isSound(f))
            continue;
        ++sound;
        for (int c = 0; c < MfccAnalyzer::coefficients; ++c)
            mean[c] += cepstra[size_t(f) * MfccAnalyzer::coefficients + size_t(c)];
    }
    for (float &m : mean)
        m /= float(qMax(1, sound));
    out.features.resize(size_t(frames) * dim);
    for (int f = 0; f < frames; ++f) {
        const float *c = cepstra.data() + qint64(f) * MfccAnalyzer::coefficients;
        float *to = out.features.data() + qint64(f) * dim;
        for (int k = 1; k < MfccAnalyzer::coefficients; ++k)
            to[k - 1] = c[k] - mean[k];
        to[MfccAnalyzer::coefficients - 1] = 0.5f * (c[0] - mean[0]);
    }
    if (cancel && cancel->load(std::memory_order_relaxed))
        return VoiceFeatures();
    std::vector<float> weakHz;
    out.pitchHz = PitchTracker::track(voice.samples.data(), count, voice.rate, frames, &weakHz);

    // The room's noise: the level most of the quiet frames stay above.
    std::vector<float> levels = out.levelDb;
    auto tenth = levels.begin() + qint64(levels.size() / 10);
    std::nth_element(levels.begin(), tenth, levels.end());
    out.floorDb = *tenth;
    out.voicedFromDb = qMax(out.floorDb + aboveFloorDb, out.loudestDb - soundRangeDb);
    out.weakHz = std::move(weakHz);
    out.setVoicedFrom(out.voicedFromDb);
    PitchTracker::keepOctave(out.pitchHz);
    return out;
}

void VoiceFeatures::setVoicedFrom(float db)
{
    voicedFromDb = db;
    // Weakly voiced frames next to voiced ones, loud enough, continue their sound (hysteresis):
    // forward and back, so that a run grows from either side.
    voiced.assign(size_t(frames), 0);
    for (int f = 0; f < frames; ++f)
        voiced[size_t(f)] = pitchHz[size_t(f)] > 0 && levelDb[size_t(f)] > db;
    const auto weak = [&](int f) { return weakHz[size_t(f)] > 0 && levelDb[size_t(f)] > db; };
    for (int f = 1; f < frames; ++f)
        if (!voiced[size_t(f)] && voiced[size_t(f) - 1] && weak(f))
            voiced[size_t(f)] = 1;
    for (int f = frames - 2; f >= 0; --f)
        if (!voiced[size_t(f)] && voiced[size_t(f) + 1] && weak(f))
            voiced[size_t(f)] = 1;
}

std::vector<std::pair<int, int>> VoiceFeatures::voicedRuns(int bridged) const
{
    std::vector<std::pair<int, int>> runs;
    for (int f = 0; f < frames;) {
        if (!isVoiced(f)) {
            ++f;
            continue;
        }
        int end = f + 1;
        for (;;) {
            while (end < frames && isVoiced(end))
                ++end;
            int next = end;
            while (next < frames && next - end <= bridged && !isVoiced(next))
                ++next;
            if (next < frames && next - end <= bridged && isVoiced(next))
                end = next;
            else
                break;
        }
        runs.push_back({f, end});
        f = end;
    }
    return runs;
}
