#include "soundmatch.h"

#include "audio/amrfile.h"
#include "audio/pcmstream.h"

#include <QtGlobal>
#include <cmath>
#include <cstring>

namespace SoundMatch {

static constexpr int tolerance = 1;
static constexpr int loud = 64;

Samples expected(const QByteArray &amr, int plays)
{
    PlaybackFailure failure;
    auto file = AmrFile::fromBytes(amr, failure);
    if (!file)
        return {};
    PcmStream stream(*file);
    const QByteArray pcm = stream.readAll();
    const auto *p = reinterpret_cast<const qint16 *>(pcm.constData());
    Samples once(size_t(pcm.size() / 2));
    for (size_t i = 0; i < once.size(); ++i)
        once[i] = qint16(std::lrint(p[i] * 0.88));
    Samples all;
    for (int k = 0; k < plays; ++k)
        all.insert(all.end(), once.begin(), once.end());
    return all;
}

qint64 firstMismatch(const Samples &rec, qint64 at, const Samples &want)
{
    for (qint64 i = 0; i < qint64(want.size()); ++i)
        if (at + i < 0 || at + i >= qint64(rec.size()) ||
            qAbs(rec[size_t(at + i)] - want[size_t(i)]) > tolerance)
            return i;
    return -1;
}

qint64 locate(const Samples &rec, const Samples &want, qint64 from, qint64 to)
{
    if (want.empty())
        return -1;
    const Samples head(want.begin(), want.begin() + qMin<qsizetype>(want.size(), 1600));
    for (qint64 o = qMax<qint64>(0, from); o < qMin<qint64>(to, rec.size()); ++o)
        if (qAbs(rec[size_t(o)] - head[0]) <= tolerance && firstMismatch(rec, o, head) < 0)
            return o;
    return -1;
}

qint64 firstSound(const Samples &rec, qint64 from)
{
    for (qint64 i = qMax<qint64>(0, from); i < qint64(rec.size()); ++i)
        if (qAbs(rec[size_t(i)]) >= loud)
            return i;
    return -1;
}

bool silent(const Samples &rec, qint64 from, qint64 to)
{
    for (qint64 i = qMax<qint64>(0, from); i < qMin<qint64>(to, rec.size()); ++i)
        if (rec[size_t(i)] != 0)
            return false;
    return true;
}

} // namespace SoundMatch
