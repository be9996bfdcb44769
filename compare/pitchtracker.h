#pragma once

#include <vector>

struct fftwf_plan_s;

// The pitch of each 10 ms analysis frame by YIN (de Cheveigné and Kawahara, 2002), its
// difference function computed through FFTW as aubio's "yinfast" does. Our own rather than
// aubio's: libaubio brings some 140 libraries (FFmpeg among them) into the process, where FFTW
// brings none. tests/compare/tst_pitchtracker holds it against aubio.
class PitchTracker
{
public:
    static constexpr float minHz = 60;
    static constexpr float maxHz = 500;
    // YIN's threshold on the normalised difference (aubio's default tolerance).
    static constexpr float threshold = 0.15f;
    // A dip at least this clear is voiced (1 - the normalised difference at the dip).
    static constexpr float minConfidence = 0.75f;
    // Quieter 10 ms than this are unvoiced whatever YIN says.
    static constexpr float silenceDb = -50;
    // 64 ms: two periods of the lowest pitch, as YIN needs.
    static constexpr int bufferMs = 64;

    explicit PitchTracker(int rate);
    ~PitchTracker();
    PitchTracker(const PitchTracker &) = delete;
    PitchTracker &operator=(const PitchTracker &) = delete;

    // One window of bufferMs: the pitch in Hz (0 if none) and YIN's confidence.
    float estimate(const float *window, float &confidence);

    // `frames` values, frame k centred where the cepstral window k is; 0 where unvoiced.
    // `weakHz`, when given, gets the pitch of frames whose dip is clear of minWeakConfidence only.
    static std::vector<float> track(const short *samples, int count, int rate, int frames,
                                    std::vector<float> *weakHz = nullptr);
    // A frame this clear that joins voiced ones still belongs to their sound: noise and a
    // voice's own roughness blur the dip without ending the voice.
    static constexpr float minWeakConfidence = 0.5f;
    // Octave slips (YIN taking twice or half the period) put back by continuity: each frame of a
    // voiced stretch to the octave of the stretch's median.
    static void keepOctave(std::vector<float> &pitch);

private:
    int m_rate;
    int m_size;    // the window
    int m_half;    // lags looked at, and the length compared at each
    int m_fftSize; // room for the correlation without wrapping round
    float *m_in = nullptr;
    float *m_spectrum = nullptr;
    float *m_kernel = nullptr;
    float *m_kernelSpectrum = nullptr;
    float *m_out = nullptr;
    fftwf_plan_s *m_forward = nullptr;
    fftwf_plan_s *m_kernelForward = nullptr;
    fftwf_plan_s *m_backward = nullptr;
    std::vector<float> m_difference;
    std::vector<double> m_energy; // running sums of squares
};
