#include "pitchtracker.h"

#include "mfccanalyzer.h"

#include <QMutex>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <fftw3.h>

// FFTW's planner is not reentrant; the analysis may run on several threads at once.
static QMutex &plannerLock()
{
    static QMutex lock;
    return lock;
}

PitchTracker::PitchTracker(int rate)
    : m_rate(rate), m_size(rate / 1000 * bufferMs), m_half(m_size / 2)
{
    m_fftSize = 1;
    while (m_fftSize < m_size + m_half)
        m_fftSize *= 2;
    const size_t bins = size_t(m_fftSize / 2 + 1);
    QMutexLocker locker(&plannerLock());
    m_in = fftwf_alloc_real(size_t(m_fftSize));
    m_kernel = fftwf_alloc_real(size_t(m_fftSize));
    m_out = fftwf_alloc_real(size_t(m_fftSize));
    m_spectrum = reinterpret_cast<float *>(fftwf_alloc_complex(bins));
    m_kernelSpectrum = reinterpret_cast<float *>(fftwf_alloc_complex(bins));
    m_forward = fftwf_plan_dft_r2c_1d(m_fftSize, m_in,
                                      reinterpret_cast<fftwf_complex *>(m_spectrum), FFTW_ESTIMATE);
    m_kernelForward = fftwf_plan_dft_r2c_1d(
        m_fftSize, m_kernel, reinterpret_cast<fftwf_complex *>(m_kernelSpectrum), FFTW_ESTIMATE);
    m_backward = fftwf_plan_dft_c2r_1d(m_fftSize, reinterpret_cast<fftwf_complex *>(m_spectrum),
                                       m_out, FFTW_ESTIMATE);
    m_difference.resize(size_t(m_half));
    m_energy.resize(size_t(m_size) + 1);
}

PitchTracker::~PitchTracker()
{
    QMutexLocker locker(&plannerLock());
    fftwf_destroy_plan(m_forward);
    fftwf_destroy_plan(m_kernelForward);
    fftwf_destroy_plan(m_backward);
    for (float *p : {m_in, m_kernel, m_out, m_spectrum, m_kernelSpectrum})
        fftwf_free(p);
}

float PitchTracker::estimate(const float *window, float &confidence)
{
    // d(tau) = sum over j < half of (x[j] - x[j + tau])^2
    //        = e(0) + e(tau) - 2 r(tau), r the correlation of the first half with the window.
    for (int i = 0; i < m_fftSize; ++i) {
        m_in[i] = i < m_size ? window[i] : 0.0f;
        // The first half reversed, so that the product of spectra is the correlation.
        m_kernel[i] = i < m_half ? window[m_half - 1 - i] : 0.0f;
    }
    fftwf_execute(m_forward);
    fftwf_execute(m_kernelForward);
    for (int k = 0; k <= m_fftSize / 2; ++k) {
        const float ar = m_spectrum[2 * k], ai = m_spectrum[2 * k + 1];
        const float br = m_kernelSpectrum[2 * k], bi = m_kernelSpectrum[2 * k + 1];
        m_spectrum[2 * k] = ar * br - ai * bi;
        m_spectrum[2 * k + 1] = ar * bi + ai * br;
    }
    fftwf_execute(m_backward);
    m_energy[0] = 0;
    for (int i = 0; i < m_size; ++i)
        m_energy[size_t(i) + 1] = m_energy[size_t(i)] + double(window[i]) * window[i];
    const double e0 = m_energy[size_t(m_half)];
    const float scale = 1.0f / m_fftSize;

    // The cumulative mean normalised difference.
    m_difference[0] = 1;
    double sum = 0;
    for (int tau = 1; tau < m_half; ++tau) {
        const double et = m_energy[size_t(tau + m_half)] - m_energy[size_t(tau)];
        const double r = m_out[tau + m_half - 1] * scale;
        const double d = qMax(0.0, e0 + et - 2 * r);
        sum += d;
        m_difference[size_t(tau)] = sum > 0 ? float(d * tau / sum) : 1.0f;
    }

    // The first dip under the threshold, else the deepest one, within a voice's range.
    const int lowest = qMax(2, int(m_rate / maxHz));
    const int highest = qMin(m_half - 2, int(std::ceil(m_rate / minHz)));
    int best = -1;
    for (int tau = lowest; tau <= highest; ++tau)
        if (m_difference[size_t(tau)] < threshold &&
            m_difference[size_t(tau)] <= m_difference[size_t(tau) + 1]) {
            best = tau;
            break;
        }
    if (best < 0) {
        best = lowest;
        for (int tau = lowest; tau <= highest; ++tau)
            if (m_difference[size_t(tau)] < m_difference[size_t(best)])
                best = tau;
    }
    confidence = 1.0f - m_difference[size_t(best)];
    // The dip's bottom between lags, from a parabola through it and its neighbours.
    const float a = m_difference[size_t(best) - 1], b = m_difference[size_t(best)],
                c = m_difference[size_t(best) + 1];
    const float bend = a - 2 * b + c;
    const float period = best + (bend > 0 ? 0.5f * (a - c) / bend : 0.0f);
    return period > 0 ? m_rate / period : 0.0f;
}

std::vector<float> PitchTracker::track(const short *samples, int count, int rate, int frames,
                                       std::vector<float> *weakHz)
{
    std::vector<float> pitch(size_t(qMax(0, frames)), 0.0f);
    if (weakHz)
        weakHz->assign(pitch.size(), 0.0f);
    if (frames <= 0)
        return pitch;
    PitchTracker yin(rate);
    const int hop = rate * MfccAnalyzer::hopMs / 1000;
    const int window = rate * MfccAnalyzer::windowMs / 1000;
    std::vector<float> buffer(size_t(yin.m_size));
    for (int f = 0; f < frames; ++f) {
        // Centred on the cepstral window's centre; zeros beyond the ends.
        const int first = f * hop + window / 2 - yin.m_size / 2;
        for (int i = 0; i < yin.m_size; ++i) {
            const int at = first + i;
            buffer[size_t(i)] = at >= 0 && at < count ? samples[at] / 32768.0f : 0.0f;
        }
        // The level of the 10 ms at the centre.
        double power = 0;
        for (int i = (yin.m_size - hop) / 2; i < (yin.m_size + hop) / 2; ++i)
            power += double(buffer[size_t(i)]) * buffer[size_t(i)];
        if (10 * std::log10(power / hop + 1e-12) < silenceDb)
            continue;
        float confidence = 0;
        const float hz = yin.estimate(buffer.data(), confidence);
        if (hz >= minHz && hz <= maxHz && confidence >= minConfidence)
            pitch[size_t(f)] = hz;
        else if (weakHz && hz >= minHz && hz <= maxHz && confidence >= minWeakConfidence)
            (*weakHz)[size_t(f)] = hz;
    }
    return pitch;
}

void PitchTracker::keepOctave(std::vector<float> &pitch)
{
    // A voice glides, but not by most of an octave within one voiced stretch and back: a frame
    // about a whole octave off the stretch's median is YIN taking twice or half the period.
    const size_t n = pitch.size();
    for (size_t from = 0; from < n;) {
        if (pitch[from] <= 0) {
            ++from;
            continue;
        }
        size_t to = from;
        while (to < n && pitch[to] > 0)
            ++to;
        std::vector<float> run(pitch.begin() + qint64(from), pitch.begin() + qint64(to));
        auto mid = run.begin() + qint64(run.size() / 2);
        std::nth_element(run.begin(), mid, run.end());
        const double median = *mid;
        for (size_t f = from; f < to; ++f) {
            const double octaves = std::log2(pitch[f] / median);
            const double whole = std::round(octaves);
            if (whole != 0 && std::abs(octaves - whole) < 0.2)
                pitch[f] = float(pitch[f] / std::exp2(whole));
        }
        from = to;
    }
}
