#pragma once

#include "audio/amrfile.h"

// The reference decoders (opencore-amrnb / opencore-amrwb) behind one face: a storage frame in,
// 20 ms of 16-bit mono PCM out.
class AmrDecoder
{
public:
    explicit AmrDecoder(AmrFormat::Band band);
    ~AmrDecoder();
    AmrDecoder(const AmrDecoder &) = delete;
    AmrDecoder &operator=(const AmrDecoder &) = delete;

    AmrFormat::Band band() const { return m_band; }
    int samplesPerFrame() const { return AmrFormat::samplesPerFrame(m_band); }
    // Writes samplesPerFrame() samples.
    void decode(const AmrFile::Frame &frame, qint16 *out);
    // A fresh decoder state, as at the start of the recording.
    void reset();

private:
    void init();
    void exit();

    AmrFormat::Band m_band;
    void *m_state = nullptr;
};
