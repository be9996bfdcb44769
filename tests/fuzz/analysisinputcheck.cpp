#include "inputchecks.h"

#include "compare/voicecomparison.h"

#include <algorithm>
#include <cmath>

namespace
{
// Reads the input front to back; past its end, zeros.
struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int u16() { return byte() | byte() << 8; }
};

// A voice as the input says: its rate, then what it holds.
Voice makeVoice(Reader &in, size_t rawBytes)
{
    Voice v;
    const int rateChoice = in.byte();
    // Mostly the rates of takes and lessons; now and then any rate at all.
    v.rate = rateChoice < 96 ? 8000 : rateChoice < 192 ? 16000 : 1 + in.u16();
    const int kind = in.byte();
    const size_t tenthsOfSecond = size_t(in.u16() % 600) + 1; // up to a minute
    // At most a minute at 16 kHz, whatever the rate. The fuzz target, a quarter of a second (and
    // at most as many samples as that at 16 kHz): room for a held sound, and a run costs what its
    // frames cost. The suite's replay of the corpus has the long ones.
#ifdef NEMLOR_FUZZ_QUICK
    const size_t longest = std::max<size_t>(1, std::min(v.rate, 16000) / 4);
#else
    const size_t longest = size_t(16000) * 60;
#endif
    const size_t length = std::clamp<size_t>(tenthsOfSecond * size_t(v.rate) / 10, 1, longest);
    switch (kind % 8) {
    case 0: // silence
        v.samples.assign(length, 0);
        break;
    case 1: // clipped throughout: a square wave at full scale
        v.samples.resize(length);
        for (size_t i = 0; i < length; ++i)
            v.samples[i] = (i / std::max(1, v.rate / 200)) % 2 ? 32767 : -32768;
        break;
    case 2: // one sample
        v.samples.assign(1, qint16(in.u16()));
        break;
    case 3: // nothing
        break;
    case 4: // ten minutes of the input's bytes over and over. It takes seconds: the fuzz target
            // leaves it to the suite's replay of the corpus.
#ifndef NEMLOR_FUZZ_QUICK
        if (kind == 0xfc && v.rate <= 16000) {
            v.samples.resize(size_t(v.rate) * 600);
            for (size_t i = 0; i < v.samples.size(); ++i)
                v.samples[i] = qint16((in.data[i % std::max<size_t>(1, in.size)] - 128) * 200);
            break;
        }
#endif
        [[fallthrough]];
    default: // the input's own bytes as samples
        v.samples.resize(rawBytes / 2);
        for (qint16 &sample : v.samples)
            sample = qint16(in.byte() | in.byte() << 8);
        break;
    }
    return v;
}

bool finite(const std::vector<float> &values)
{
    for (const float f : values)
        if (!std::isfinite(f))
            return false;
    return true;
}

QString checkFeatures(const VoiceFeatures &f, const char *which)
{
    const auto bad = [&](const char *what) {
        return QStringLiteral("%1: %2").arg(QLatin1String(which), QLatin1String(what));
    };
    if (f.frames < 0 || f.features.size() != size_t(f.frames) * VoiceFeatures::dim ||
        f.levelDb.size() != size_t(f.frames) || f.pitchHz.size() != size_t(f.frames))
        return bad("feature sizes do not match the frames");
    if (!finite(f.features) || !finite(f.levelDb) || !finite(f.pitchHz) ||
        !std::isfinite(f.loudestDb))
        return bad("a feature that is not a number");
    for (const float hz : f.pitchHz)
        if (hz < 0)
            return bad("a negative pitch");
    return QString();
}
} // namespace

QString checkAnalysisInput(const uint8_t *data, size_t size)
{
    Reader in{data, size};
    const size_t half = size / 2;
    const Voice teacher = makeVoice(in, half);
    const Voice take = makeVoice(in, size - std::min(size, in.at));
    const VoiceComparison c = VoiceComparison::compare(teacher, take);
    if (c.outcome() == VoiceComparison::Outcome::Cancelled)
        return QStringLiteral("cancelled with no one to cancel it");
    if (c.outcome() == VoiceComparison::Outcome::TooLong)
        return QString();
    if (const QString e = checkFeatures(c.teacher(), "teacher"); !e.isEmpty())
        return e;
    if (const QString e = checkFeatures(c.take(), "take"); !e.isEmpty())
        return e;
    int lastTeacher = 0, lastTake = 0;
    for (const DtwAligner::Step &s : c.path()) {
        if (s.teacher < lastTeacher || s.take < lastTake || s.teacher >= c.teacher().frames ||
            s.take >= c.take().frames || !std::isfinite(s.distance))
            return QStringLiteral("a path that leaves the voices or runs back");
        lastTeacher = s.teacher;
        lastTake = s.take;
    }
    if (!c.matches())
        return c.stretches().empty() ? QString()
                                     : QStringLiteral("held sounds measured in a take refused");
    if (!std::isfinite(c.cost()) || c.cost() < 0)
        return QStringLiteral("a cost that is not a distance");
    const double teacherMs = teacher.seconds() * 1000 + 1000;
    for (const HeldStretch &h : c.stretches()) {
        if (!std::isfinite(h.teacherFromMs) || !std::isfinite(h.teacherToMs) ||
            !std::isfinite(h.takeFromMs) || !std::isfinite(h.takeToMs) ||
            h.teacherFromMs > h.teacherToMs || h.takeFromMs > h.takeToMs || h.teacherFromMs < 0 ||
            h.teacherToMs > teacherMs || !std::isfinite(h.ratio()))
            return QStringLiteral("a held sound out of its voices");
        if (std::isinf(h.pitchDifference))
            return QStringLiteral("an infinite pitch difference");
    }
    for (const double ms : {0.0, teacherMs / 2, teacherMs})
        if (!std::isfinite(c.takeMsAt(ms)) || !std::isfinite(c.teacherMsAt(ms)))
            return QStringLiteral("a moment with no number");
    return QString();
}
