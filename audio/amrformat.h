#pragma once

#include <QtGlobal>

// The single-channel AMR storage format of RFC 4867, section 5.
namespace AmrFormat
{

enum class Band { Narrow, Wide };

inline constexpr char narrowMagic[] = "#!AMR\n";
inline constexpr char wideMagic[] = "#!AMR-WB\n";
inline constexpr char narrowMultiMagic[] = "#!AMR_MC1.0\n";
inline constexpr char wideMultiMagic[] = "#!AMR-WB_MC1.0\n";

inline constexpr int frameMs = 20;
inline constexpr int noDataType = 15;

inline int sampleRate(Band band)
{
    return band == Band::Narrow ? 8000 : 16000;
}
inline int samplesPerFrame(Band band)
{
    return band == Band::Narrow ? 160 : 320;
}
inline int silenceType(Band band)
{
    return band == Band::Narrow ? 8 : 9;
}
// 0-7 (NB) or 0-8 (WB) are speech; the types between the silence descriptor and no-data are
// reserved, and WB 14 is "speech lost".
inline bool isSpeech(Band band, int type)
{
    return type < silenceType(band);
}

// Payload bytes after the one-byte frame header; reserved types and no-data carry none.
inline int payloadSize(Band band, int type)
{
    static constexpr quint8 narrow[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
    static constexpr quint8 wide[16] = {17, 23, 32, 36, 40, 46, 50, 58, 60, 5, 0, 0, 0, 0, 0, 0};
    return (band == Band::Narrow ? narrow : wide)[type & 15];
}

// Header byte: P FT(4) Q P P, the padding bits zero.
inline bool isValidHeader(quint8 header)
{
    return (header & 0x83) == 0;
}
inline int frameType(quint8 header)
{
    return (header >> 3) & 15;
}
inline bool quality(quint8 header)
{
    return header & 0x04;
}

} // namespace AmrFormat
