#include "voicecomparison.h"

#include "mfccanalyzer.h"

#include <algorithm>
#include <cmath>

static constexpr double hopMs = MfccAnalyzer::hopMs;

VoiceComparison VoiceComparison::compare(const Voice &teacher, const Voice &take,
                                         const std::atomic_bool *cancel,
                                         const std::function<void(double)> &progress)
{
    VoiceComparison c;
    const auto cancelled = [&] { return cancel && cancel->load(); };
    const auto report = [&](double p) {
        if (progress)
            progress(p);
    };
    report(0);
    const int teacherFrames = MfccAnalyzer::frameCount(int(teacher.samples.size()), teacher.rate);
    const int takeFrames = MfccAnalyzer::frameCount(int(take.samples.size()), take.rate);
    if (DtwAligner::cellCount(teacherFrames, takeFrames) > DtwAligner::maxCells) {
        c.m_outcome = Outcome::TooLong;
        return c;
    }
    c.m_teacher = VoiceFeatures::analyse(teacher, cancel);
    if (cancelled())
        return c;
    report(0.1);
    c.m_take = VoiceFeatures::analyse(take, cancel);
    if (cancelled())
        return c;
    report(0.2);
    c.m_outcome = Outcome::NotMatching;
    if (c.m_teacher.frames == 0 || c.m_take.frames == 0 || c.m_take.loudestDb < silentDb)
        return c;

    c.m_path = DtwAligner::align(c.m_teacher.features.data(), c.m_teacher.frames,
                                 c.m_take.features.data(), c.m_take.frames, VoiceFeatures::dim,
                                 cancel, [&](double p) { report(0.2 + 0.8 * p); });
    if (cancelled()) {
        c.m_outcome = Outcome::Cancelled;
        c.m_path.clear();
        return c;
    }
    if (c.m_path.empty())
        return c;

    double sum = 0;
    int count = 0;
    for (const auto &step : c.m_path) {
        if (!c.m_teacher.isSound(step.teacher))
            continue;
        sum += step.distance;
        ++count;
    }
    // Against the distance of frames taken at random from both voices, so that the figure means
    // the same whatever the voices' loudness and colour.
    const double unrelated = c.unrelatedDistance();
    c.m_cost = count > 0 && unrelated > 0 ? sum / count / unrelated : 0;
    if (count == 0 || c.m_cost > mismatchCost)
        return c;
    c.m_outcome = Outcome::Matching;
    c.measureStretches();
    return c;
}

void VoiceComparison::measureStretches()
{
    // Each take frame is shared among the teacher frames the path gives it.
    std::vector<int> shares(size_t(m_take.frames), 0);
    for (const auto &step : m_path)
        ++shares[size_t(step.take)];
    m_takeBefore.assign(size_t(m_teacher.frames) + 1, 0.0);
    for (const auto &step : m_path)
        m_takeBefore[size_t(step.teacher) + 1] += 1.0 / shares[size_t(step.take)];
    for (size_t i = 1; i < m_takeBefore.size(); ++i)
        m_takeBefore[i] += m_takeBefore[i - 1];

    // Voiced runs of the teacher, small gaps bridged.
    const auto &pitch = m_teacher.pitchHz;
    const int n = m_teacher.frames;
    std::vector<std::pair<int, int>> runs;
    for (int f = 0; f < n;) {
        if (pitch[size_t(f)] <= 0) {
            ++f;
            continue;
        }
        int end = f + 1;
        for (;;) {
            while (end < n && pitch[size_t(end)] > 0)
                ++end;
            int next = end;
            while (next < n && next - end < bridgedFrames + 1 && pitch[size_t(next)] <= 0)
                ++next;
            if (next < n && next - end <= bridgedFrames && pitch[size_t(next)] > 0)
                end = next;
            else
                break;
        }
        if ((end - f) * hopMs > minStretchMs)
            runs.push_back({f, end});
        f = end;
    }

    for (const auto &[from, to] : runs) {
        HeldStretch s;
        s.teacherFromMs = from * hopMs;
        s.teacherToMs = to * hopMs;
        s.takeFromMs = takeFramesBefore(from) * hopMs;
        s.takeToMs = takeFramesBefore(to) * hopMs;
        std::vector<double> differences;
        for (const auto &step : m_path) {
            if (step.teacher < from || step.teacher >= to)
                continue;
            const float a = pitch[size_t(step.teacher)];
            const float b = m_take.pitchHz[size_t(step.take)];
            if (a > 0 && b > 0)
                differences.push_back(12.0 * std::log2(double(b) / a));
        }
        if (!differences.empty()) {
            auto mid = differences.begin() + differences.size() / 2;
            std::nth_element(differences.begin(), mid, differences.end());
            s.pitchDifference = *mid;
            if (differences.size() % 2 == 0)
                s.pitchDifference =
                    (s.pitchDifference + *std::max_element(differences.begin(), mid)) / 2;
        }
        if (s.ratio() < shortRatio)
            s.verdict = HeldStretch::Verdict::TooShort;
        else if (s.ratio() > longRatio)
            s.verdict = HeldStretch::Verdict::TooLong;
        m_stretches.push_back(s);
    }
}

double VoiceComparison::unrelatedDistance() const
{
    // About 10000 pairs of sound frames, spread evenly over both voices.
    const int teacherStride = qMax(1, m_teacher.frames / 100);
    const int takeStride = qMax(1, m_take.frames / 100);
    double sum = 0;
    int pairs = 0;
    for (int i = 0; i < m_teacher.frames; i += teacherStride) {
        if (!m_teacher.isSound(i))
            continue;
        const float *a = m_teacher.features.data() + qint64(i) * VoiceFeatures::dim;
        for (int j = 0; j < m_take.frames; j += takeStride) {
            if (!m_take.isSound(j))
                continue;
            const float *b = m_take.features.data() + qint64(j) * VoiceFeatures::dim;
            double d = 0;
            for (int k = 0; k < VoiceFeatures::dim; ++k)
                d += double(a[k] - b[k]) * (a[k] - b[k]);
            sum += std::sqrt(d);
            ++pairs;
        }
    }
    return pairs > 0 ? sum / pairs : 0;
}

double VoiceComparison::takeFramesBefore(int frame) const
{
    return m_takeBefore[size_t(qBound(0, frame, m_teacher.frames))];
}

// The middle of the frames of one voice that frame `frame` of the other matches, in
// milliseconds, plus how far into that frame `ms` lies. The path runs forward in both voices.
template <typename Mine, typename Theirs>
static double matchingMs(const std::vector<DtwAligner::Step> &path, double ms, Mine mine,
                         Theirs theirs)
{
    if (path.empty())
        return -1;
    const int frame = qBound(mine(path.front()), int(ms / hopMs), mine(path.back()));
    const auto first =
        std::lower_bound(path.begin(), path.end(), frame,
                         [&](const DtwAligner::Step &s, int f) { return mine(s) < f; });
    double sum = 0;
    int count = 0;
    for (auto it = first; it != path.end() && mine(*it) == frame; ++it) {
        sum += theirs(*it);
        ++count;
    }
    const double within = qBound(0.0, ms - frame * hopMs, hopMs);
    return sum / qMax(1, count) * hopMs + within;
}

double VoiceComparison::takeMsAt(double teacherMs) const
{
    return matchingMs(
        m_path, teacherMs, [](const DtwAligner::Step &s) { return s.teacher; },
        [](const DtwAligner::Step &s) { return s.take; });
}

double VoiceComparison::teacherMsAt(double takeMs) const
{
    return matchingMs(
        m_path, takeMs, [](const DtwAligner::Step &s) { return s.take; },
        [](const DtwAligner::Step &s) { return s.teacher; });
}
