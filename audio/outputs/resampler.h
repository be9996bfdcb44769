#pragma once

#include <memory>
#include <vector>

struct soxr;

// 16-bit sound from one rate to another by libsoxr at its high quality (20 bits; everything up
// to 91 % of the lower rate's half kept, nothing above that half let through), as a stream:
// pieces join without a click, and the filter holds a few milliseconds back until more comes or
// the end is told.
class Resampler
{
public:
    Resampler(int fromRate, int toRate, int channels);
    ~Resampler();
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    bool isValid() const { return bool(m_soxr); }
    // Appends to `out` what `frames` frames make, as floats in [-1, 1], channels side by side.
    void process(const short *in, std::size_t frames, std::vector<float> &out);
    // The end of the sound: what the filter still holds.
    void finish(std::vector<float> &out);
    // Frames at the new rate taken in but not given out yet.
    double delayFrames() const;

private:
    struct Delete {
        void operator()(soxr *s) const;
    };
    void run(const short *in, std::size_t frames, std::vector<float> &out);

    std::unique_ptr<soxr, Delete> m_soxr;
    double m_ratio = 1;
    int m_channels = 1;
};
