#include "audio/outputs/resampler.h"

#include <cmath>
#include <soxr.h>

void Resampler::Delete::operator()(soxr *s) const
{
    soxr_delete(s);
}

Resampler::Resampler(int fromRate, int toRate, int channels)
    : m_ratio(double(toRate) / fromRate), m_channels(channels)
{
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    soxr_t made = soxr_create(fromRate, toRate, unsigned(channels), &error, &io, &quality, nullptr);
    if (!error)
        m_soxr.reset(made);
    else if (made)
        soxr_delete(made);
}

Resampler::~Resampler() = default;

void Resampler::process(const short *in, std::size_t frames, std::vector<float> &out)
{
    if (m_soxr && frames > 0)
        run(in, frames, out);
}

void Resampler::finish(std::vector<float> &out)
{
    if (m_soxr)
        run(nullptr, 0, out);
}

// Until the input is used up (or, at the end, until the filter is empty), with room for what
// the ratio makes of it and for what was held back.
void Resampler::run(const short *in, std::size_t frames, std::vector<float> &out)
{
    const auto channels = std::size_t(m_channels);
    for (;;) {
        const std::size_t room = std::size_t(std::ceil(double(frames) * m_ratio)) + 64 +
                                 std::size_t(std::ceil(soxr_delay(m_soxr.get())));
        const std::size_t at = out.size();
        out.resize(at + room * channels);
        std::size_t used = 0, made = 0;
        if (soxr_process(m_soxr.get(), in, frames, &used, out.data() + at, room, &made))
            made = 0;
        out.resize(at + made * channels);
        if (in && used == 0 && made == 0)
            return; // failed: nothing more would come of it
        if (in) {
            in += used * channels;
            frames -= used;
            if (frames == 0)
                return;
        } else if (made < room) {
            return;
        }
    }
}

double Resampler::delayFrames() const
{
    return m_soxr ? soxr_delay(m_soxr.get()) : 0;
}
