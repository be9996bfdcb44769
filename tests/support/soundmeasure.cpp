#include "soundmeasure.h"

#include <cmath>

namespace SoundMeasure
{

double dominantHz(const qint16 *samples, qsizetype count, int rate, double fromHz, double toHz)
{
    // Goertzel at each candidate: exact at any frequency, unlike the bins of an FFT.
    double best = 0, bestPower = -1;
    for (double hz = fromHz; hz <= toHz; hz += 0.25) {
        const double coeff = 2 * std::cos(2 * M_PI * hz / rate);
        double s1 = 0, s2 = 0;
        for (qsizetype i = 0; i < count; ++i) {
            const double s0 = samples[i] + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = hz;
        }
    }
    return best;
}

} // namespace SoundMeasure
