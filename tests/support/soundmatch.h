#pragma once

#include <QByteArray>
#include <vector>

// Finding decoded recordings in what a sink recorded. Samples may differ by one step: the
// volume scaling rounds.
namespace SoundMatch {

using Samples = std::vector<qint16>;

// The recording as the player sends it at volume 88, `plays` times in a row.
Samples expected(const QByteArray &amr, int plays);
// Where `want` begins in `rec`, looking at offsets [from, to); -1 if nowhere.
qint64 locate(const Samples &rec, const Samples &want, qint64 from, qint64 to);
// The first sample of `want` that differs at `at`; -1 when all match.
qint64 firstMismatch(const Samples &rec, qint64 at, const Samples &want);
// The first sample at or after `from` louder than a whisper; -1 if none.
qint64 firstSound(const Samples &rec, qint64 from = 0);
bool silent(const Samples &rec, qint64 from, qint64 to);

} // namespace SoundMatch
