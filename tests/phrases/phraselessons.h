#pragma once

#include "compare/voice.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Lessons whose phrases are known: pieces spoken by espeak-ng, cut to their sound above the
// noise, joined by silences of known lengths, with room noise `noiseDb` below the speech,
// encoded as the lessons are.
namespace PhraseLessons
{

struct Lesson {
    QString path;
    QList<QPair<double, double>> truthMs; // each phrase's first and last sound
};

// Some short sentences to speak.
QStringList texts();
// A piece alone, at 8 kHz, cut to its sound.
Voice piece(const QString &dir, const QString &text, const QString &voice, int wpm);
// Pieces with `pauses[i]` ms after piece i (300 ms lead and tail); a pause under 250 ms is a
// breath and splits nothing. qFatal on a tool that fails: the test cannot go on without it.
Lesson make(const QString &dir, const QString &name, const QStringList &pieces,
            const QList<int> &pauses, const QString &voice = QStringLiteral("fa"), int wpm = 150,
            double noiseDb = 25);

} // namespace PhraseLessons
