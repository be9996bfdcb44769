// What the compare benchmarks share: the speech they compare and the median of their runs.
#pragma once

#include "compare/voice.h"
#include "speechfixtures.h"

#include <QString>
#include <algorithm>
#include <vector>

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Speech of `seconds`, the demo lessons' way: espeak-ng, AMR-NB, decoded.
inline Voice speech(const QString &dir, int seconds, const QString &voice, int wpm)
{
    QString text;
    for (int i = 0; i < 3 * seconds / 10 + 2; ++i)
        text += QStringLiteral("قوائد قرائت قرآن، تفخيم وترقيق، همزه وصل، نون ساکن، ميم ساکن. ");
    QString error;
    const Voice all = SpeechFixtures::lesson(dir, text, error, voice, wpm);
    if (all.seconds() < seconds)
        qFatal("speech too short: %.1f s %s", all.seconds(), qPrintable(error));
    return all.slice(0, seconds * 1000);
}
