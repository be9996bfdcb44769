#include "pitchtracker.h"

#include "mfccanalyzer.h"

#include <QtGlobal>
#include <aubio/aubio.h>
#include <memory>

namespace
{
struct PitchDeleter {
    void operator()(aubio_pitch_t *p) const { del_aubio_pitch(p); }
};
struct VectorDeleter {
    void operator()(fvec_t *v) const { del_fvec(v); }
};
} // namespace

std::vector<float> PitchTracker::track(const short *samples, int count, int rate, int frames)
{
    std::vector<float> pitch(size_t(qMax(0, frames)), 0.0f);
    if (frames <= 0)
        return pitch;
    const int hop = rate * MfccAnalyzer::hopMs / 1000;
    const int window = rate * MfccAnalyzer::windowMs / 1000;
    // 64 ms: two periods of the lowest pitch, as YIN needs.
    const int buffer = rate / 1000 * 64;
    std::unique_ptr<aubio_pitch_t, PitchDeleter> yin(
        new_aubio_pitch("yinfast", uint_t(buffer), uint_t(hop), uint_t(rate)));
    if (!yin)
        return pitch;
    aubio_pitch_set_unit(yin.get(), "Hz");
    aubio_pitch_set_silence(yin.get(), silenceDb);
    std::unique_ptr<fvec_t, VectorDeleter> in(new_fvec(uint_t(hop)));
    std::unique_ptr<fvec_t, VectorDeleter> out(new_fvec(1));

    // Each call looks at the last `buffer` samples given: the one that ends at (k + 1) * hop is
    // centred on (k + 1) * hop - buffer / 2. Cepstral frame f is centred on f * hop + window / 2.
    const int lead = (window / 2 + buffer / 2 + hop / 2) / hop - 1;
    const int calls = frames + lead;
    for (int k = 0; k < calls; ++k) {
        for (int i = 0; i < hop; ++i) {
            const int at = k * hop + i;
            in->data[i] = at < count ? samples[at] / 32768.0f : 0.0f;
        }
        aubio_pitch_do(yin.get(), in.get(), out.get());
        const int f = k - lead;
        if (f < 0)
            continue;
        const float hz = out->data[0];
        const float confidence = aubio_pitch_get_confidence(yin.get());
        if (hz >= minHz && hz <= maxHz && confidence >= minConfidence)
            pitch[size_t(f)] = hz;
    }
    return pitch;
}
