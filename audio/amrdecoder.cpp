#include "audio/amrdecoder.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrwb/dec_if.h>

using namespace AmrFormat;

AmrDecoder::AmrDecoder(Band band) : m_band(band)
{
    init();
}

AmrDecoder::~AmrDecoder()
{
    exit();
}

void AmrDecoder::init()
{
    m_state = m_band == Band::Narrow ? Decoder_Interface_init() : D_IF_init();
}

void AmrDecoder::exit()
{
    if (!m_state)
        return;
    if (m_band == Band::Narrow)
        Decoder_Interface_exit(m_state);
    else
        D_IF_exit(m_state);
    m_state = nullptr;
}

void AmrDecoder::reset()
{
    exit();
    init();
}

void AmrDecoder::decode(const AmrFile::Frame &frame, qint16 *out)
{
    AmrFile::Frame in = frame;
    const int type = frameType(in.bytes[0]);
    // Reserved types carry nothing the decoder knows: give it no data, so it conceals as it
    // does for a lost frame and the recording keeps its length. WB 14 (speech lost) it knows.
    const bool reserved =
        type > silenceType(m_band) && type < noDataType && !(m_band == Band::Wide && type == 14);
    if (reserved)
        in.bytes[0] = quint8((noDataType << 3) | (in.bytes[0] & 0x04));
    // The quality bit travels in the header byte; both decoders read it from there.
    if (m_band == Band::Narrow)
        Decoder_Interface_Decode(m_state, in.bytes, out, 0);
    else
        D_IF_decode(m_state, in.bytes, out, _good_frame);
}
