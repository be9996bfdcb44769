#include "mfccanalyzer.h"

#include <QMutex>
#include <QtGlobal>
#include <cmath>
#include <fftw3.h>

// FFTW's planner is not reentrant; the analysis may run on several threads at once.
static QMutex &plannerLock()
{
    static QMutex lock;
    return lock;
}

static constexpr int bandCount = 26;
static constexpr double lowHz = 100;
static constexpr double highHz = 3800;

static double toMel(double hz)
{
    return 2595.0 * std::log10(1.0 + hz / 700.0);
}

static double fromMel(double mel)
{
    return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
}

int MfccAnalyzer::frameCount(int samples, int rate)
{
    // Outside these the windows would hold a sample or none, or more than speech needs.
    if (rate < minRate || rate > maxRate)
        return 0;
    const int window = rate * windowMs / 1000;
    const int hop = rate * hopMs / 1000;
    return samples < window ? 0 : (samples - window) / hop + 1;
}

// Piecewise linear, as vocal-tract-length normalisation warps: `warp` times the frequency up to
// a knee, then straight to the top band's edge, so that no band leaves the spectrum.
static double warped(double hz, double warp)
{
    const double knee = 0.8 * highHz / qMax(1.0, warp);
    if (hz <= knee)
        return warp * hz;
    return warp * knee + (highHz - warp * knee) * (hz - knee) / (highHz - knee);
}

MfccAnalyzer::MfccAnalyzer(int rate, double warp)
    : m_rate(rate), m_window(rate * windowMs / 1000), m_hop(rate * hopMs / 1000)
{
    m_fftSize = 1;
    while (m_fftSize < m_window)
        m_fftSize *= 2;
    m_hamming.resize(size_t(m_window));
    for (int i = 0; i < m_window; ++i)
        m_hamming[size_t(i)] = float(0.54 - 0.46 * std::cos(2 * M_PI * i / (m_window - 1)));
    m_in.resize(size_t(m_window));
    const int bins = m_fftSize / 2 + 1;
    m_power.resize(size_t(bins));
    {
        QMutexLocker locker(&plannerLock());
        m_fftIn = fftwf_alloc_real(size_t(m_fftSize));
        m_fftOut = reinterpret_cast<float *>(fftwf_alloc_complex(size_t(bins)));
        m_plan = fftwf_plan_dft_r2c_1d(m_fftSize, m_fftIn,
                                       reinterpret_cast<fftwf_complex *>(m_fftOut), FFTW_ESTIMATE);
    }

    // Triangular bands evenly spaced on the mel scale.
    std::vector<double> edges(bandCount + 2);
    for (int b = 0; b < bandCount + 2; ++b)
        edges[size_t(b)] = warped(
            fromMel(toMel(lowHz) + (toMel(highHz) - toMel(lowHz)) * b / (bandCount + 1)), warp);
    const double binHz = double(rate) / m_fftSize;
    m_bands.resize(bandCount);
    m_bandFirst.resize(bandCount);
    for (int b = 0; b < bandCount; ++b) {
        const double lo = edges[size_t(b)], mid = edges[size_t(b) + 1], hi = edges[size_t(b) + 2];
        const int first = int(std::ceil(lo / binHz));
        const int last = qMin(bins - 1, int(std::floor(hi / binHz)));
        m_bandFirst[size_t(b)] = first;
        for (int k = first; k <= last; ++k) {
            const double f = k * binHz;
            m_bands[size_t(b)].push_back(
                float(f <= mid ? (f - lo) / (mid - lo) : (hi - f) / (hi - mid)));
        }
    }
    m_dct.resize(size_t(coefficients * bandCount));
    for (int c = 0; c < coefficients; ++c)
        for (int b = 0; b < bandCount; ++b)
            m_dct[size_t(c * bandCount + b)] = float(std::cos(M_PI * c * (b + 0.5) / bandCount));
}

MfccAnalyzer::~MfccAnalyzer()
{
    QMutexLocker locker(&plannerLock());
    fftwf_destroy_plan(m_plan);
    fftwf_free(m_fftIn);
    fftwf_free(m_fftOut);
}

void MfccAnalyzer::analyse(const short *samples, float *cepstra, float &levelDb)
{
    // Pre-emphasis, so that the formants above the first weigh as much as the first.
    double sum = 0;
    for (int i = 0; i < m_window; ++i) {
        const float s = samples[i] - (i > 0 ? 0.97f * samples[i - 1] : 0.97f * samples[0]);
        m_in[size_t(i)] = s;
        sum += double(samples[i]) * samples[i];
    }
    levelDb = float(10.0 * std::log10(sum / m_window / (32768.0 * 32768.0) + 1e-10));
    for (int i = 0; i < m_fftSize; ++i)
        m_fftIn[i] = i < m_window ? m_in[size_t(i)] * m_hamming[size_t(i)] : 0.0f;
    fftwf_execute(m_plan);
    for (size_t k = 0; k < m_power.size(); ++k) {
        const float re = m_fftOut[2 * k], im = m_fftOut[2 * k + 1];
        m_power[k] = re * re + im * im;
    }
    // The floor stands for a faint hiss: digital silence gets one steady spectrum, not -inf, and
    // the rate's window length does not change the level.
    const float floor = 1e3f * float(m_window);
    float logBands[bandCount];
    for (int b = 0; b < bandCount; ++b) {
        double e = 0;
        const auto &w = m_bands[size_t(b)];
        for (size_t k = 0; k < w.size(); ++k)
            e += double(w[k]) * m_power[size_t(m_bandFirst[size_t(b)]) + k];
        logBands[b] = std::log(float(e) / float(m_window) + floor / float(m_window));
    }
    for (int c = 0; c < coefficients; ++c) {
        float v = 0;
        for (int b = 0; b < bandCount; ++b)
            v += m_dct[size_t(c * bandCount + b)] * logBands[b];
        cepstra[c] = v;
    }
}
