// The entry points audio/defaultaudiooutput.cpp and audio/defaultaudiosource.cpp look up in
// this module.
#include "audio/outputs/outputchoice.h"
#include "audio/outputs/resampler.h"
#include "audio/outputs/sourcechoice.h"

#include <cmath>

extern "C" Q_DECL_EXPORT AudioOutput *nemlorSoundOutput()
{
    // The caller owns the raw pointer from here on.
    return OutputChoice::make().release();
}

extern "C" Q_DECL_EXPORT void nemlorSoundPrepare()
{
    OutputChoice::prepare();
}

extern "C" Q_DECL_EXPORT AudioSource *nemlorSoundSource()
{
    return SourceChoice::make().release();
}

extern "C" Q_DECL_EXPORT void nemlorSoundResample(const qint16 *in, qsizetype count, int fromRate,
                                                  int toRate, std::vector<qint16> *out)
{
    // The whole sound in one go, mono: finish() adds the tail the filter holds, without which the
    // end would be cut off. If the resampler could not be made, `made` stays empty and so does
    // `out`.
    Resampler resampler(fromRate, toRate, 1);
    std::vector<float> made;
    resampler.process(in, std::size_t(count), made);
    resampler.finish(made);
    out->resize(made.size());
    // Full scale, 1.0, would be 32768, one more than qint16 holds.
    for (std::size_t i = 0; i < made.size(); ++i)
        (*out)[i] = qint16(qBound(-32768L, std::lrint(made[i] * 32768.0f), 32767L));
}
