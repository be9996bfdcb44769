#include "phraselessons.h"

#include "speechfixtures.h"

#include <cmath>

namespace PhraseLessons
{

QStringList texts()
{
    return {
        QStringLiteral("بسم الله الرحمن الرحيم"),       QStringLiteral("الحمد لله رب العالمين"),
        QStringLiteral("الرحمن الرحيم مالک يوم الدين"), QStringLiteral("اياک نعبد و اياک نستعين"),
        QStringLiteral("اهدنا الصراط المستقيم"),
    };
}

Voice piece(const QString &dir, const QString &text, const QString &voice, int wpm)
{
    QString error;
    Voice v = SpeechFixtures::spoken(dir, text, error, voice, wpm);
    if (v.samples.empty())
        qFatal("%s", qPrintable(error));
    // Cut to the sound that stands above the room noise to come: the 5 ms blocks from the first
    // to the last as loud as that noise, 25 dB under the piece's own level. Below it, espeak-ng's
    // faintest decays are not heard, and no finder can place them.
    const auto power = [&](size_t from, size_t n) {
        double sum = 0;
        for (size_t i = from; i < from + n; ++i)
            sum += double(v.samples[i]) * v.samples[i];
        return sum / double(n);
    };
    const size_t block = 40;
    const double noise = power(0, v.samples.size()) * std::pow(10.0, -25 / 10.0);
    size_t from = 0, to = v.samples.size() / block * block;
    while (from < to && power(from, block) < noise)
        from += block;
    while (to > from && power(to - block, block) < noise)
        to -= block;
    Voice cut;
    cut.rate = v.rate;
    cut.samples.assign(v.samples.begin() + qint64(from), v.samples.begin() + qint64(to));
    return cut;
}

Lesson make(const QString &dir, const QString &name, const QStringList &pieces,
            const QList<int> &pauses, const QString &voice, int wpm, double noiseDb)
{
    Lesson made;
    Voice all;
    all.rate = 8000;
    const auto silence = [&](int ms) { all.samples.insert(all.samples.end(), size_t(ms * 8), 0); };
    silence(300);
    double start = 300;
    for (int i = 0; i < pieces.size(); ++i) {
        const Voice v = piece(dir, pieces[i], voice, wpm);
        all.samples.insert(all.samples.end(), v.samples.begin(), v.samples.end());
        const double end = all.samples.size() / 8.0;
        const int pause = i < pauses.size() ? pauses[i] : 300;
        if (pause >= 250 || i + 1 == pieces.size()) {
            made.truthMs.append({start, end});
            start = end + pause;
        }
        silence(pause);
    }
    QString error;
    made.path = SpeechFixtures::encodeLesson(
        dir, name, noiseDb > 0 ? SpeechFixtures::withNoise(all, noiseDb) : all, error);
    if (made.path.isEmpty())
        qFatal("%s", qPrintable(error));
    return made;
}

} // namespace PhraseLessons
