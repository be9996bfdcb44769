#pragma once

#include <vector>

struct fftwf_plan_s;

// Mel-frequency cepstra of 25 ms windows every 10 ms. The mel bands span the same 100-3800 Hz at
// 8 and 16 kHz, so that a narrowband lesson and a wideband take give features that compare.
class MfccAnalyzer
{
public:
    static constexpr int coefficients = 13;
    static constexpr int windowMs = 25;
    static constexpr int hopMs = 10;

    // `warp` reads the spectrum at that many times each band's frequency (the top band's kept):
    // a voice whose formants lie higher by that factor gives the cepstra of one whose do not.
    explicit MfccAnalyzer(int rate, double warp = 1.0);
    ~MfccAnalyzer();
    MfccAnalyzer(const MfccAnalyzer &) = delete;
    MfccAnalyzer &operator=(const MfccAnalyzer &) = delete;

    int hop() const { return m_hop; }
    int window() const { return m_window; }
    // None outside minRate..maxRate.
    static int frameCount(int samples, int rate);
    static constexpr int minRate = 4000;
    static constexpr int maxRate = 192000;

    // One window of `window()` samples: `coefficients` cepstra (c0 is the log energy) and the
    // window's level in dB below full scale.
    void analyse(const short *samples, float *cepstra, float &levelDb);

private:
    int m_rate;
    int m_window;
    int m_hop;
    int m_fftSize;
    std::vector<float> m_hamming;
    std::vector<float> m_in;
    std::vector<float> m_power;
    float *m_fftIn = nullptr;
    float *m_fftOut = nullptr; // complex, half spectrum
    fftwf_plan_s *m_plan = nullptr;
    std::vector<std::vector<float>> m_bands; // per band: a weight for each FFT bin
    std::vector<int> m_bandFirst;
    std::vector<float> m_dct; // coefficients × bands
};
