#include "voicefeatures.h"

#include "mfccanalyzer.h"
#include "pitchtracker.h"

#include <algorithm>
#include <cmath>

// Cepstra of frames 0, step, 2 step... of `voice`, each less its mean over the frames of sound,
// c0 halved, `dim` wide; their levels, and the loudest. False when cancelled.
static bool cepstralFeatures(const Voice &voice, int frames, int step, double warp,
                             const std::atomic_bool *cancel, std::vector<float> &features,
                             std::vector<float> &levelDb, float &loudestDb)
{
    constexpr int dim = VoiceFeatures::dim;
    constexpr int coefficients = MfccAnalyzer::coefficients;
    MfccAnalyzer mfcc(voice.rate, warp);
    const int count = (frames + step - 1) / step;
    std::vector<float> cepstra(size_t(count) * coefficients);
    levelDb.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        if (cancel && i % 512 == 0 && cancel->load(std::memory_order_relaxed))
            return false;
        mfcc.analyse(voice.samples.data() + qint64(i) * step * mfcc.hop(),
                     cepstra.data() + qint64(i) * coefficients, levelDb[size_t(i)]);
    }
    loudestDb = *std::max_element(levelDb.begin(), levelDb.end());

    // The means are over the sound alone, so that a take with more silence around it is not
    // shifted against the teacher.
    float mean[coefficients] = {};
    int sound = 0;
    for (int i = 0; i < count; ++i) {
        if (levelDb[size_t(i)] <= loudestDb - VoiceFeatures::soundRangeDb)
            continue;
        ++sound;
        for (int c = 0; c < coefficients; ++c)
            mean[c] += cepstra[size_t(i) * coefficients + size_t(c)];
    }
    for (float &m : mean)
        m /= float(qMax(1, sound));
    features.assign(size_t(count) * dim, 0.0f);
    for (int i = 0; i < count; ++i) {
        const float *c = cepstra.data() + qint64(i) * coefficients;
        float *to = features.data() + qint64(i) * dim;
        for (int k = 1; k < coefficients; ++k)
            to[k - 1] = c[k] - mean[k];
        to[coefficients - 1] = 0.5f * (c[0] - mean[0]);
    }
    return true;
}

VoiceFeatures VoiceFeatures::coarse(const Voice &voice, int step, double warp)
{
    VoiceFeatures out;
    const int frames = MfccAnalyzer::frameCount(int(voice.samples.size()), voice.rate);
    if (frames <= 0 || !cepstralFeatures(voice, frames, step, warp, nullptr, out.features,
                                         out.levelDb, out.loudestDb))
        return out;
    out.frames = int(out.levelDb.size());
    return out;
}

VoiceFeatures VoiceFeatures::analyse(const Voice &voice, const std::atomic_bool *cancel,
                                     double warp)
{
    VoiceFeatures out;
    const int count = int(voice.samples.size());
    const int frames = MfccAnalyzer::frameCount(count, voice.rate);
    if (frames <= 0)
        return out;
    if (!cepstralFeatures(voice, frames, 1, warp, cancel, out.features, out.levelDb, out.loudestDb))
        return VoiceFeatures();
    out.frames = frames;
    out.warp = warp;
    if (cancel && cancel->load(std::memory_order_relaxed))
        return VoiceFeatures();
    std::vector<float> weakHz;
    out.pitchHz = PitchTracker::track(voice.samples.data(), count, voice.rate, frames, &weakHz);

    // The room's noise: the level most of the quiet frames stay above.
    std::vector<float> levels = out.levelDb;
    auto tenth = levels.begin() + qint64(levels.size() / 10);
    std::nth_element(levels.begin(), tenth, levels.end());
    out.floorDb = *tenth;
    out.findEcho();
    out.voicedFromDb = qMax(out.floorDb + aboveFloorDb, out.loudestDb - soundRangeDb);
    out.weakHz = std::move(weakHz);
    out.setVoicedFrom(out.voicedFromDb);
    PitchTracker::keepOctave(out.pitchHz);
    return out;
}

void VoiceFeatures::findEcho()
{
    echo.assign(size_t(frames), 0);
    // The cepstra without c0: an echo is fainter, its spectrum the same.
    const auto distance = [&](int a, int b) {
        const float *x = features.data() + qint64(a) * dim;
        const float *y = features.data() + qint64(b) * dim;
        double d = 0;
        for (int k = 0; k < MfccAnalyzer::coefficients - 1; ++k)
            d += double(x[k] - y[k]) * (x[k] - y[k]);
        return std::sqrt(d);
    };
    const auto fainter = [&](int t, int lag) {
        return levelDb[size_t(t)] <= levelDb[size_t(t - lag)] - echoDb;
    };
    // How alike the frames of sound are to the ones a lag before them, where they are fainter.
    std::vector<double> alike;
    int lag = 0;
    double best = qInf();
    for (int l = echoMinLag; l <= echoMaxLag; ++l) {
        double sum = 0;
        int n = 0;
        for (int t = l; t < frames; ++t)
            if (isSound(t) && fainter(t, l)) {
                sum += distance(t, t - l);
                ++n;
            }
        if (n < 20)
            continue;
        alike.push_back(sum / n);
        if (sum / n < best) {
            best = sum / n;
            lag = l;
        }
    }
    if (alike.empty())
        return;
    auto mid = alike.begin() + qint64(alike.size() / 2);
    std::nth_element(alike.begin(), mid, alike.end());
    const double typical = *mid;
    if (best > echoAlike * typical)
        return;
    for (int t = lag; t < frames; ++t)
        if (fainter(t, lag) && distance(t, t - lag) < echoAlike * typical)
            echo[size_t(t)] = 1;
}

void VoiceFeatures::setVoicedFrom(float db)
{
    voicedFromDb = db;
    // Weakly voiced frames next to voiced ones, loud enough, continue their sound (hysteresis):
    // forward and back, so that a run grows from either side.
    voiced.assign(size_t(frames), 0);
    for (int f = 0; f < frames; ++f)
        voiced[size_t(f)] = pitchHz[size_t(f)] > 0 && levelDb[size_t(f)] > db && !echo[size_t(f)];
    const auto weak = [&](int f) {
        return weakHz[size_t(f)] > 0 && levelDb[size_t(f)] > db && !echo[size_t(f)];
    };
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
            if (next >= frames || next - end > bridged || !isVoiced(next))
                break;
            // An echo's or a room's tail after a break is not the sound going on: a gap is
            // bridged only between parts about as loud.
            int after = next;
            while (after < frames && isVoiced(after))
                ++after;
            const float before = *std::max_element(levelDb.begin() + f, levelDb.begin() + end);
            const float beyond = *std::max_element(levelDb.begin() + next, levelDb.begin() + after);
            if (std::abs(before - beyond) > bridgedRangeDb)
                break;
            end = next;
        }
        runs.push_back({f, end});
        f = end;
    }
    return runs;
}

std::vector<std::pair<int, int>> VoiceFeatures::clearRuns() const
{
    const auto clear = [&](int f) {
        return pitchHz[size_t(f)] > 0 && levelDb[size_t(f)] > voicedFromDb && !echo[size_t(f)];
    };
    std::vector<std::pair<int, int>> runs;
    for (int f = 0; f < frames;) {
        if (!clear(f)) {
            ++f;
            continue;
        }
        int end = f + 1;
        while (end < frames && clear(end))
            ++end;
        runs.push_back({f, end});
        f = end;
    }
    return runs;
}
