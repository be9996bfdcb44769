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
    out.pitchHz = PitchTracker::track(voice.samples.data(), count, voice.rate, frames);
    return out;
}
