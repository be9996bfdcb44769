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
    c.m_take = VoiceFeatures::analyse(take, cancel, chooseWarp(teacher, take));
    if (cancelled())
        return c;
    report(0.2);
    c.m_outcome = Outcome::NotMatching;
    if (c.m_teacher.frames == 0)
        return c;
    // Silence, or a quiet room and no voice in it.
    if (c.m_take.frames == 0 || c.m_take.loudestDb < silentDb ||
        (c.m_take.loudestDb < quietDb && c.m_take.loudestDb - c.m_take.floorDb < roomRangeDb)) {
        c.m_outcome = Outcome::NothingHeard;
        return c;
    }
    // The teacher's held sounds, by its own voicing: which ones there are does not depend on
    // the take.
    c.m_teacherRuns = c.m_teacher.voicedRuns(bridgedFrames);
    // The same level, against each voice's loudest, bounds the voicing of both when they are
    // measured: the noisier room's floor sets it, so that a held sound's faint edges count in
    // both voices or in neither.
    const float below = qMax(c.m_teacher.voicedFromDb - c.m_teacher.loudestDb,
                             c.m_take.voicedFromDb - c.m_take.loudestDb);
    c.m_teacher.setVoicedFrom(c.m_teacher.loudestDb + below);
    c.m_take.setVoicedFrom(c.m_take.loudestDb + below);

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

    // Over the teacher's voiced sound, weakly voiced frames included: its vowels and voiced
    // consonants say which passage it is, where its hiss and breath match any noise (the
    // costliest matching take of the tests 0.473 and the cheapest other passage 0.607, against
    // 0.491 and 0.585 over all of its sound). A teacher who never voices is weighed over all.
    double sum = 0;
    int count = 0;
    for (bool pitched : {true, false}) {
        for (const auto &step : c.m_path) {
            if (!c.m_teacher.isSound(step.teacher) ||
                (pitched && !c.m_teacher.isPitched(step.teacher)))
                continue;
            sum += step.distance;
            ++count;
        }
        if (count > 0)
            break;
    }
    // Against the distance of frames taken at random from both voices, so that the figure means
    // the same whatever the voices' loudness and colour.
    const double unrelated = unrelatedDistance(c.m_teacher, c.m_take);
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

    // The same detector on both voices: voiced runs clear of each one's own noise floor.
    const auto teacherRuns = m_teacher.voicedRuns(bridgedFrames);
    const auto takeRuns = m_take.voicedRuns(bridgedFrames);
    const auto clearRuns = m_take.clearRuns();
    const int minFrames = int(std::lround(minStretchMs / hopMs));

    for (auto [from, to] : m_teacherRuns) {
        if (to - from < minFrames)
            continue;
        HeldStretch s;
        s.teacherFromMs = from * hopMs;
        s.teacherToMs = to * hopMs;
        // Measured in the teacher at the level both voices share: one run there, or none.
        int inside = 0;
        for (const auto &[sharedFrom, sharedTo] : teacherRuns)
            if (sharedFrom < to && sharedTo > from) {
                ++inside;
                from = sharedFrom;
                to = sharedTo;
            }
        if (inside != 1 || to - from < minFrames) {
            s.takeFromMs = takeFramesBefore(int(s.teacherFromMs / hopMs)) * hopMs;
            s.takeToMs = takeFramesBefore(int(s.teacherToMs / hopMs)) * hopMs;
            s.verdict = HeldStretch::Verdict::NotMeasured;
            s.confidence = 0;
            m_stretches.push_back(s);
            continue;
        }
        s.teacherFromMs = from * hopMs;
        s.teacherToMs = to * hopMs;
        measureInTake(s, from, to, takeRuns, clearRuns);
        std::vector<double> differences;
        for (const auto &step : m_path) {
            if (step.teacher < from || step.teacher >= to)
                continue;
            const float a = m_teacher.pitchHz[size_t(step.teacher)];
            const float b = m_take.pitchHz[size_t(step.take)];
            if (a > 0 && b > 0)
                differences.push_back(12.0 * std::log2(double(b) / a));
        }
        if (!differences.empty()) {
            auto mid = differences.begin() + qint64(differences.size() / 2);
            std::nth_element(differences.begin(), mid, differences.end());
            s.pitchDifference = *mid;
            if (differences.size() % 2 == 0)
                s.pitchDifference =
                    (s.pitchDifference + *std::max_element(differences.begin(), mid)) / 2;
        }
        m_stretches.push_back(s);
    }
}

void VoiceComparison::measureInTake(HeldStretch &s, int from, int to,
                                    const std::vector<std::pair<int, int>> &takeRuns,
                                    const std::vector<std::pair<int, int>> &clearRuns) const
{
    // Where the alignment puts the held sound in the take...
    const double alignedFrom = takeFramesBefore(from);
    const double alignedTo = takeFramesBefore(to);
    s.takeFromMs = alignedFrom * hopMs;
    s.takeToMs = alignedTo * hopMs;
    // ...and the take's own boundaries nearest to that: of the runs' starts, or their ends.
    const auto loudest = [](const VoiceFeatures &v, int runFrom, int runTo) {
        return *std::max_element(v.levelDb.begin() + runFrom, v.levelDb.begin() + runTo) -
               v.loudestDb;
    };
    const float held = loudest(m_teacher, from, to);
    const auto nearest = [&](const std::vector<std::pair<int, int>> &runs, bool starts,
                             double aligned, int &edge, double &off) {
        for (const auto &[runFrom, runTo] : runs) {
            if (loudest(m_take, runFrom, runTo) < held - faintRunDb)
                continue;
            const int at = starts ? runFrom : runTo;
            if (std::abs(at - aligned) < off) {
                off = std::abs(at - aligned);
                edge = at;
            }
        }
    };
    int start = -1, end = -1;
    double startOff = searchFrames + 1, endOff = searchFrames + 1;
    nearest(takeRuns, true, alignedFrom, start, startOff);
    nearest(takeRuns, false, alignedTo, end, endOff);
    // Where a voice carries its sound on into the consonant next to it, the weakly voiced frames
    // hide the edge: the clearly voiced ones may still show it, less surely (on the truth set
    // before its voices' stress lengths were evened, 554 of 608 measured within the bound and
    // 97 not measured, against 509 of 543 and 162 without; counted as no further off, 563 of
    // 629 and 76).
    const auto clearEdge = [&](bool starts, double aligned, int &edge, double &off) {
        if (off <= searchFrames)
            return;
        nearest(clearRuns, starts, aligned, edge, off);
        if (off <= searchFrames)
            off = qMin(double(searchFrames), off + clearEdgeFrames);
    };
    clearEdge(true, alignedFrom, start, startOff);
    clearEdge(false, alignedTo, end, endOff);
    // The voice may break for a moment within a held sound (a creak, a dip in the room's noise);
    // more than a quarter of it unvoiced is another sound, or the alignment lost.
    int gaps = 0;
    if (start >= 0 && end > start) {
        gaps = end - start;
        for (const auto &[runFrom, runTo] : takeRuns)
            gaps -= qMax(0, qMin(runTo, end) - qMax(runFrom, start));
    }
    if (start < 0 || end < 0 || startOff > searchFrames || endOff > searchFrames || end <= start ||
        4 * gaps > end - start) {
        s.verdict = HeldStretch::Verdict::NotMeasured;
        s.confidence = 0;
        return;
    }
    // An echo or a room's reverberation draws the take's sound out in a tail fainter than the
    // teacher's sound is where it ends: the take's edge moves in past such frames, as far as it
    // was looked for (on the truth set, 584 of 614 measured within the bound against 580).
    if (end - start > 2) {
        // Each level against its voice's loudest, as `held` is.
        const auto level = [](const VoiceFeatures &v, int frame) {
            return v.levelDb[size_t(frame)] - v.loudestDb;
        };
        const float takeHeld = loudest(m_take, start, end);
        const float endFrom = level(m_teacher, to - 1) - held - tailDb;
        const float startFrom = level(m_teacher, from) - held - tailDb;
        const int outerEnd = end, outerStart = start;
        while (end - 1 > start && outerEnd - end < searchFrames &&
               level(m_take, end - 1) - takeHeld < endFrom)
            --end;
        while (start + 1 < end && start - outerStart < searchFrames &&
               level(m_take, start) - takeHeld < startFrom)
            ++start;
    }
    // Halfway between the take's own boundary and the alignment's: where a voice voices the
    // consonants round a vowel its own way, the two err on either side (on the earlier truth
    // set, 93.6 % of the measured held sounds within the bound, against 92.1 % for the voicing
    // alone and 92.3 % for the alignment alone).
    s.takeFromMs = (start + alignedFrom) / 2 * hopMs;
    s.takeToMs = (end + alignedTo) / 2 * hopMs;
    // A frame at each end of either voice, and half of what the alignment and the take's own
    // signal disagree on, and of the breaks.
    s.uncertaintyMs = 2 * hopMs + (startOff + endOff + gaps) * hopMs / 2;
    // 1 where both voices agree to the frame, 0 at the most that is still measured.
    s.confidence =
        qBound(0.0, 1.0 - (s.uncertaintyMs - 2 * hopMs) / (s.teacherMs() * maxUncertainty), 1.0);
    if (s.uncertaintyMs > s.teacherMs() * maxUncertainty) {
        s.verdict = HeldStretch::Verdict::NotMeasured;
        return;
    }
    const double slack = s.uncertaintyMs / s.teacherMs();
    if (s.ratio() + slack < shortRatio)
        s.verdict = HeldStretch::Verdict::TooShort;
    else if (s.ratio() - slack > longRatio)
        s.verdict = HeldStretch::Verdict::TooLong;
}

double VoiceComparison::chooseWarp(const Voice &teacher, const Voice &take)
{
    const int frames = MfccAnalyzer::frameCount(int(teacher.samples.size()), teacher.rate);
    const int step = qMax(1, (frames + warpFrames - 1) / warpFrames);
    const VoiceFeatures t = VoiceFeatures::coarse(teacher, step, 1.0);
    if (t.frames == 0)
        return 1.0;
    // The cost of each warp, in quarter tones: infinite where nothing compares.
    const auto costOf = [&](int k) {
        const VoiceFeatures w = VoiceFeatures::coarse(take, step, std::exp2(k / 24.0));
        if (w.frames == 0)
            return qInf();
        const auto path = DtwAligner::align(t.features.data(), t.frames, w.features.data(),
                                            w.frames, VoiceFeatures::dim, nullptr, {});
        double sum = 0;
        int count = 0;
        for (const auto &s : path)
            if (t.isSound(s.teacher)) {
                sum += s.distance;
                ++count;
            }
        const double unrelated = unrelatedDistance(t, w);
        return count > 0 && unrelated > 0 ? sum / count / unrelated : qInf();
    };
    // Every fourth step, then the best one's neighbours two and one steps off: nine costs
    // instead of seventeen, the same warp on the truth set.
    int best = 0;
    double bestCost = costOf(0);
    for (int stride : {4, 2, 1}) {
        const int around = best;
        const int reach = stride == 4 ? warpSteps : stride;
        for (int k = around - reach; k <= around + reach; k += stride) {
            if (k == around || k < -warpSteps || k > warpSteps)
                continue;
            const double cost = costOf(k);
            if (cost < bestCost) {
                bestCost = cost;
                best = k;
            }
        }
    }
    return std::exp2(best / 24.0);
}

double VoiceComparison::unrelatedDistance(const VoiceFeatures &teacher, const VoiceFeatures &take)
{
    // About 10000 pairs of sound frames, spread evenly over both voices.
    const int teacherStride = qMax(1, teacher.frames / 100);
    const int takeStride = qMax(1, take.frames / 100);
    double sum = 0;
    int pairs = 0;
    for (int i = 0; i < teacher.frames; i += teacherStride) {
        if (!teacher.isSound(i))
            continue;
        const float *a = teacher.features.data() + qint64(i) * VoiceFeatures::dim;
        for (int j = 0; j < take.frames; j += takeStride) {
            if (!take.isSound(j))
                continue;
            const float *b = take.features.data() + qint64(j) * VoiceFeatures::dim;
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
