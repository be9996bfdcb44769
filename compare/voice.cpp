/*
 * Turns a recording on disk into mono 16-bit samples with their rate, and cuts time ranges out of
 * the result. Loading looks at the first bytes, not the file name: RIFF data goes to the WAV
 * parser in memory, and anything else is opened as AMR and decoded in full. Both paths clear the
 * error text first, so a caller can reuse one string between calls.
 */
#include "voice.h"

#include "audio/amrfile.h"
#include "audio/pcmstream.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cstring>

// The end is bounded from below by the clipped start, so a reversed or out-of-range request gives
// an empty voice that keeps the rate. At 8000 Hz, 250 to 500 ms is samples 2000 up to but not
// including 4000.
Voice Voice::slice(qint64 fromMs, qint64 toMs) const
{
    Voice part;
    part.rate = rate;
    const qint64 from = qBound<qint64>(0, fromMs * rate / 1000, qint64(samples.size()));
    const qint64 to = qBound<qint64>(from, toMs * rate / 1000, qint64(samples.size()));
    part.samples.assign(samples.begin() + from, samples.begin() + to);
    return part;
}

// Takes are at most ten minutes; a WAV file much larger than that is not one of ours.
static constexpr qint64 maxWavBytes = 64 * 1024 * 1024;

static QString wrongFormatText()
{
    return QStringLiteral(
        "صدای این پرونده تک‌کاناله، ۱۶ بیتی و ۸ یا ۱۶ کیلوهرتز "
        "نیست.");
}

// Walks the chunks after the 12-byte header and skips unknown ones. The format chunk has to come
// before the data, since data met earlier is passed over, and the first data chunk accepted ends
// the walk.
Voice Voice::fromWav(const QByteArray &bytes, QString &error)
{
    error.clear();
    const auto u16 = [&](qsizetype at) {
        return qFromLittleEndian<quint16>(bytes.constData() + at);
    };
    const auto u32 = [&](qsizetype at) {
        return qFromLittleEndian<quint32>(bytes.constData() + at);
    };
    Voice voice;
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        error = QStringLiteral("این پرونده صدای WAV نیست.");
        return voice;
    }
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const qint64 size = u32(at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
            const int tag = u16(body), channels = u16(body + 2), bits = u16(body + 14);
            voice.rate = int(u32(body + 4));
            if ((tag != 1 && tag != 0xFFFE) || channels != 1 || bits != 16 ||
                (voice.rate != 8000 && voice.rate != 16000)) {
                error = wrongFormatText();
                return Voice();
            }
            haveFormat = true;
        } else if (id == "data" && haveFormat) {
            // A take cut short by a crash may say more than it holds: keep what is there.
            const qint64 have = qMin<qint64>(size, bytes.size() - body) / 2;
            voice.samples.resize(size_t(have));
            if (have > 0)
                std::memcpy(voice.samples.data(), bytes.constData() + body, size_t(have) * 2);
            if (QSysInfo::ByteOrder == QSysInfo::BigEndian)
                for (auto &s : voice.samples)
                    s = qFromLittleEndian(s);
            return voice;
        }
        // Chunks are padded to an even length that the size field leaves out: a size of 5 moves on
        // by 6.
        at = body + size + (size & 1);
    }
    error = QStringLiteral("در این پرونده صدایی نیست.");
    return Voice();
}

Voice Voice::load(const QString &path, QString &error)
{
    error.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("پرونده «%1» باز نشد.").arg(QFileInfo(path).fileName());
        return Voice();
    }
    // Peeking leaves the read position at 0, so the WAV branch still gets the header.
    const QByteArray head = file.peek(12);
    if (head.startsWith("RIFF"))
        return fromWav(file.read(maxWavBytes), error);
    file.close();

    PlaybackFailure failure;
    auto amr = AmrFile::open(path, failure);
    if (!amr) {
        error = QStringLiteral("پرونده «%1» صدای AMR درستی ندارد.").arg(QFileInfo(path).fileName());
        return Voice();
    }
    Voice voice;
    voice.rate = AmrFormat::sampleRate(amr->band());
    PcmStream stream(*amr);
    const QByteArray pcm = stream.readAll();
    voice.samples.resize(size_t(pcm.size() / 2));
    // The byte count comes from the whole samples, so an odd last byte is not copied.
    std::memcpy(voice.samples.data(), pcm.constData(), voice.samples.size() * 2);
    if (voice.samples.empty())
        error = QStringLiteral("در پرونده «%1» صدایی نیست.").arg(QFileInfo(path).fileName());
    return voice;
}
