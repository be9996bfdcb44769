#include "phrases/phrasefinder.h"

#include "audio/amrdecoder.h"
#include "audio/amrfile.h"
#include "audio/audiolog.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace PhraseFinder
{

namespace
{

constexpr int blockMs = 5;
// Below this spread between the quiet and the loud there is nothing to tell apart.
constexpr double minContrastDb = 12;
// The noise's own 5 ms energies stay within some 3 dB of its quietest twentieth.
constexpr double edgeDb = 4;

struct Span {
    qsizetype from; // blocks [from, to)
    qsizetype to;
};

double percentile(std::vector<double> values, double fraction)
{
    const auto at = values.begin() + qsizetype(fraction * double(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

// Spans of sound: above `low`, reaching `high` somewhere, so that the noise's own ripples
// neither start a phrase nor end one; then widened while above `edge`, for the onset and the
// decay that are barely above the noise.
std::vector<Span> soundSpans(const std::vector<double> &db, double edge, double low, double high)
{
    std::vector<Span> spans;
    const qsizetype n = qsizetype(db.size());
    for (qsizetype i = 0; i < n;) {
        if (db[size_t(i)] < low) {
            ++i;
            continue;
        }
        qsizetype j = i;
        bool loud = false;
        for (; j < n && db[size_t(j)] >= low; ++j)
            loud = loud || db[size_t(j)] >= high;
        if (loud) {
            qsizetype from = i;
            while (from > 0 && db[size_t(from - 1)] >= edge &&
                   (spans.empty() || from > spans.back().to))
                --from;
            while (j < n && db[size_t(j)] >= edge)
                ++j;
            spans.push_back({from, j});
        }
        i = j;
    }
    return spans;
}

} // namespace

QList<Phrase> find(const qint16 *samples, qsizetype count, int rate)
{
    const qsizetype perFrame = rate / 50;
    const qsizetype frames = count / qMax<qsizetype>(1, perFrame);
    if (frames <= 0)
        return {};
    const QList<Phrase> whole{Phrase{0, frames}};
    const qsizetype perBlock = rate * blockMs / 1000;
    const qsizetype blocks = count / perBlock;
    std::vector<double> db(static_cast<size_t>(blocks));
    for (qsizetype b = 0; b < blocks; ++b) {
        double sum = 0;
        const qint16 *s = samples + b * perBlock;
        for (qsizetype i = 0; i < perBlock; ++i)
            sum += double(s[i]) * s[i];
        db[size_t(b)] = 10 * std::log10(sum / double(perBlock) + 1);
    }
    if (blocks < 2)
        return whole;
    const double quiet = percentile(db, 0.05);
    const double top = percentile(db, 0.95);
    const double range = top - quiet;
    if (range < minContrastDb)
        return whole;
    const double low = quiet + std::max(6.0, 0.2 * range);
    const double high = quiet + std::max(10.0, 0.45 * range);
    const qsizetype pauseBlocks = minPauseMs / blockMs;
    const qsizetype shortBlocks = minPhraseMs / blockMs;
    const qsizetype longBlocks = maxPhraseMs / blockMs;
    const double edge = quiet + edgeDb;
    const std::vector<Span> sounds = soundSpans(db, edge, low, high);
    if (sounds.empty())
        return whole;
    // Each phrase keeps the spans of sound it is made of, for the pauses inside it.
    std::vector<std::vector<Span>> phrases;
    for (const Span &s : sounds) {
        if (!phrases.empty() && s.from - phrases.back().back().to < pauseBlocks)
            phrases.back().push_back(s);
        else
            phrases.push_back({s});
    }
    const auto length = [](const std::vector<Span> &p) { return p.back().to - p.front().from; };
    // The shortest phrase joins the neighbour it is nearer to, until none is too short.
    while (phrases.size() > 1) {
        size_t shortest = 0;
        for (size_t i = 1; i < phrases.size(); ++i)
            if (length(phrases[i]) < length(phrases[shortest]))
                shortest = i;
        if (length(phrases[shortest]) >= shortBlocks)
            break;
        size_t with;
        if (shortest == 0)
            with = 1;
        else if (shortest + 1 == phrases.size())
            with = shortest - 1;
        else {
            const qsizetype before =
                phrases[shortest].front().from - phrases[shortest - 1].back().to;
            const qsizetype after =
                phrases[shortest + 1].front().from - phrases[shortest].back().to;
            with = before <= after ? shortest - 1 : shortest + 1;
        }
        const size_t first = std::min(shortest, with);
        phrases[first].insert(phrases[first].end(), phrases[first + 1].begin(),
                              phrases[first + 1].end());
        phrases.erase(phrases.begin() + qsizetype(first) + 1);
    }
    // A phrase too long to repeat at once splits at its longest pause; one whose pieces would
    // both be long enough is preferred.
    for (size_t i = 0; i < phrases.size();) {
        std::vector<Span> &p = phrases[i];
        if (length(p) <= longBlocks || p.size() < 2) {
            ++i;
            continue;
        }
        size_t best = 0;
        bool bestFits = false;
        qsizetype bestGap = -1;
        for (size_t k = 1; k < p.size(); ++k) {
            const qsizetype gap = p[k].from - p[k - 1].to;
            const bool fits = p[k - 1].to - p.front().from >= shortBlocks &&
                              p.back().to - p[k].from >= shortBlocks;
            if ((fits && !bestFits) || (fits == bestFits && gap > bestGap)) {
                best = k;
                bestFits = fits;
                bestGap = gap;
            }
        }
        std::vector<Span> tail(p.begin() + qsizetype(best), p.end());
        p.erase(p.begin() + qsizetype(best), p.end());
        phrases.insert(phrases.begin() + qsizetype(i) + 1, std::move(tail));
    }
    // To the nearest whole frames.
    QList<Phrase> out;
    for (const auto &p : phrases) {
        const qsizetype from = p.front().from * perBlock;
        const qsizetype to = p.back().to * perBlock;
        Phrase phrase;
        phrase.startFrame = (from + perFrame / 2) / perFrame;
        phrase.endFrame = qMin<qint64>(frames, (to + perFrame / 2) / perFrame);
        if (!out.isEmpty())
            phrase.startFrame = qMax(phrase.startFrame, out.back().endFrame);
        if (phrase.endFrame > phrase.startFrame)
            out.append(phrase);
    }
    return out.isEmpty() ? whole : out;
}

QList<Phrase> findInFile(const QString &path, QString &error)
{
    PlaybackFailure failure;
    const auto file = AmrFile::open(path, failure);
    if (!file) {
        error = QString::fromLatin1(failureName(failure.kind)) + QLatin1Char(' ') + failure.detail;
        return {};
    }
    while (file->scanMore(1 << 20)) {
    }
    AmrDecoder decoder(file->band());
    const qsizetype perFrame = decoder.samplesPerFrame();
    std::vector<qint16> pcm(size_t(file->frameCount() * perFrame));
    qint64 made = 0;
    AmrFile::Frame frame;
    if (!file->seekToFrame(0)) {
        error = QStringLiteral("cannot seek to the start");
        return {};
    }
    while (made < file->frameCount() && file->readFrame(frame))
        decoder.decode(frame, pcm.data() + made++ * perFrame);
    if (made == 0) {
        error = QStringLiteral("no frame could be read");
        return {};
    }
    return find(pcm.data(), qsizetype(made * perFrame), AmrFormat::sampleRate(file->band()));
}

} // namespace PhraseFinder
