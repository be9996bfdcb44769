#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// One phrase of a lesson: the 20 ms frames [startFrame, endFrame) of its recording.
struct Phrase {
    qint64 startFrame = 0;
    qint64 endFrame = 0;

    qint64 startMs() const { return startFrame * 20; }
    qint64 endMs() const { return endFrame * 20; }
    bool operator==(const Phrase &) const = default;
};

// The teacher's phrases, split at the pauses in the recording: sound is told from silence by its
// energy against a noise floor taken from the recording itself, with hysteresis, so that room
// noise neither starts nor ends a phrase. A recording with no pause (or no sound) is one phrase.
namespace PhraseFinder
{

// A pause of 250 ms or more splits, a breath of 150 ms does not. Measured between the edges
// of the sound it runs some 20 ms short, the onset and the decay being under the noise.
constexpr int minPauseMs = 200;
// A phrase shorter than this joins its nearer neighbour.
constexpr int minPhraseMs = 800;
// A phrase longer than this splits at its longest pause, as long as it has one.
constexpr int maxPhraseMs = 10000;

// `count` samples of 16-bit mono sound at `rate` (8000 or 16000); never empty for a recording
// of at least one frame.
QList<Phrase> find(const qint16 *samples, qsizetype count, int rate);

// The phrases of an AMR recording, decoded as the player decodes it. On failure: none, and the
// reason (for the log) in `error`.
QList<Phrase> findInFile(const QString &path, QString &error);

} // namespace PhraseFinder
