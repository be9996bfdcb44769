#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// Finding decoded recordings in what a sink recorded. Samples may differ by one step: the
// volume scaling rounds.
namespace SoundMatch
{

using Samples = std::vector<qint16>;

// 16-bit samples in machine order, as parec, sox and the stream give them.
Samples fromBytes(const QByteArray &pcm);
QByteArray toBytes(const Samples &samples);
// The recording as the engine's stream decodes it: from `fromFrame`, then `frames` 20 ms frames
// of it, or to its end when negative. Empty when it cannot be read.
QByteArray decoded(const QByteArray &amr, qint64 fromFrame = 0, qint64 frames = -1);
// The A-B passage of `frames` frames from `fromFrame` once, at `tempo`, as the looping player
// gives it.
QByteArray passage(const QByteArray &amr, qint64 fromFrame, qint64 frames, double tempo = 1.0);
// Decoded sound as the player sends it at volume 88.
Samples atVolume88(const QByteArray &pcm);
// The recording as the player sends it at volume 88, `plays` times in a row.
Samples expected(const QByteArray &amr, int plays);
// Where `want` begins in `rec`, looking at offsets [from, to); -1 if nowhere.
qint64 locate(const Samples &rec, const Samples &want, qint64 from, qint64 to);
// The first sample of `want` that differs at `at` by more than `tolerance`; -1 when all match.
qint64 firstMismatch(const Samples &rec, qint64 at, const Samples &want, int tolerance = 1);
// The first sample at or after `from` louder than a whisper; -1 if none.
qint64 firstSound(const Samples &rec, qint64 from = 0);
bool silent(const Samples &rec, qint64 from, qint64 to);

// Empty when all of `want` is in `rec` at `at`. Otherwise what differs, in words that tell a
// stretch missing, one gained, a shift and a level change apart; the recording and the expected
// sound (aligned, as WAV) are kept in the test's evidence folder, which the text names.
QString difference(const Samples &rec, qint64 at, const Samples &want, int rate = 8000,
                   int tolerance = 1);
// Where evidence goes: $NEMLOR_TEST_EVIDENCE, or a folder in the temporary folder; one folder
// for each test function and data row.
QString evidenceFolder();
// Where `want` begins, within 100 ms of the first sound of `rec`; -1 with the reason in `why`
// (and the evidence kept) when it does not.
qint64 atFirstSound(const Samples &rec, const Samples &want, QString *why);
// Why `want` was not found in [from, to) of `rec`, with the same evidence kept.
QString notFound(const Samples &rec, const Samples &want, qint64 from, qint64 to, int rate = 8000);
bool writeWav(const QString &path, const Samples &samples, int rate);

} // namespace SoundMatch

// In a QtTest function: fails it with the difference when `want` is not all heard at `at`, to
// one step (the volume's rounding) or exactly.
#define NEMLOR_VERIFY_HEARD_WITHIN(rec, at, want, tolerance)                                       \
    do {                                                                                           \
        const QString difference_ = SoundMatch::difference(rec, at, want, 8000, tolerance);        \
        QVERIFY2(difference_.isEmpty(), qPrintable(difference_));                                  \
    } while (false)
#define NEMLOR_VERIFY_HEARD(rec, at, want) NEMLOR_VERIFY_HEARD_WITHIN(rec, at, want, 1)
#define NEMLOR_VERIFY_HEARD_EXACTLY(rec, at, want) NEMLOR_VERIFY_HEARD_WITHIN(rec, at, want, 0)
// In a QtTest function: `at` = SoundMatch::locate(rec, want, from, to), found.
#define NEMLOR_VERIFY_FOUND(at, rec, want, from, to)                                               \
    do {                                                                                           \
        if ((at) < 0)                                                                              \
            QFAIL(qPrintable(SoundMatch::notFound(rec, want, from, to)));                          \
    } while (false)
