#pragma once

#include <QtGlobal>

// The program's own sound: 16-bit signed samples, the channels of a frame side by side. Only
// the outputs in audio/outputs/ speak of a device's formats.
struct PcmFormat {
    int sampleRate = 0;
    int channelCount = 0;

    static PcmFormat mono(int rate) { return {rate, 1}; }

    bool isValid() const { return sampleRate > 0 && channelCount > 0; }
    int bytesPerFrame() const { return 2 * channelCount; }
    // Whole frames in `us` microseconds, rounded down.
    qint64 bytesForDuration(qint64 us) const
    {
        return isValid() ? bytesPerFrame() * (us * sampleRate / 1000000) : 0;
    }
    qint64 durationForBytes(qint64 bytes) const
    {
        return isValid() ? bytes / bytesPerFrame() * 1000000 / sampleRate : 0;
    }
    friend bool operator==(const PcmFormat &, const PcmFormat &) = default;
};
