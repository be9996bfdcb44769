#pragma once

#include <QString>
#include <vector>

// One recording as the analysis takes it: 16-bit mono PCM at 8 or 16 kHz.
struct Voice {
    std::vector<qint16> samples;
    int rate = 8000;

    double seconds() const { return rate > 0 ? double(samples.size()) / rate : 0.0; }
    // Milliseconds [fromMs, toMs) of this voice, clipped to its length.
    Voice slice(qint64 fromMs, qint64 toMs) const;

    // An AMR lesson (decoded as the player does) or a WAV take (16-bit PCM, mono, 8 or 16 kHz).
    // On failure: an empty voice and a Persian reason in `error`.
    static Voice load(const QString &path, QString &error);
    // A WAV file's bytes, as load() reads them.
    static Voice fromWav(const QByteArray &bytes, QString &error);
};
