/*
 * Builds the samples a player should send, finds them in a recording, and puts any mismatch into
 * words. Recordings are decoded through a PcmStream and, where the player's volume matters,
 * scaled; locate() or atFirstSound() then gives an offset, and difference() compares the whole
 * expected sound from there. Offsets and lengths count samples, except that AMR positions count 20
 * ms frames and byte arrays hold two bytes a sample. On failure keep() writes both sounds to the
 * evidence folder for listening.
 */
#include "soundmatch.h"

#include "audio/amrfile.h"
#include "audio/pcmstream.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>
#include <QtGlobal>
#include <cmath>
#include <cstring>
#include <optional>

namespace SoundMatch
{

// Used by locate(); functions with a `tolerance` parameter of their own use that one instead.
static constexpr int tolerance = 1;
// Comparisons that must be placed in time start at a sample this loud, since a quieter one could
// match almost any near-silent stretch.
static constexpr int loud = 64;

Samples fromBytes(const QByteArray &pcm)
{
    const auto *p = reinterpret_cast<const qint16 *>(pcm.constData());
    return Samples(p, p + pcm.size() / 2);
}

// What `read` takes from a fresh stream of the recording; empty when it cannot be read.
template <typename Read> static QByteArray fromStream(const QByteArray &amr, Read read)
{
    PlaybackFailure failure;
    auto file = AmrFile::fromBytes(amr, failure);
    if (!file)
        return {};
    PcmStream stream(*file);
    return read(stream);
}

QByteArray decoded(const QByteArray &amr, qint64 fromFrame, qint64 frames)
{
    return fromStream(amr, [&](PcmStream &stream) {
        stream.seekToFrame(fromFrame);
        // read() is given bytes: a 20 ms frame is rate / 50 samples of two bytes each, hence rate
        // / 25. At 8000 Hz that makes 320 bytes a frame.
        return frames < 0 ? stream.readAll()
                          : stream.read(frames * stream.format().sampleRate / 25);
    });
}

QByteArray passage(const QByteArray &amr, qint64 fromFrame, qint64 frames, double tempo)
{
    return fromStream(amr, [&](PcmStream &stream) {
        stream.setTempo(tempo);
        stream.setLoop(fromFrame, fromFrame + frames);
        stream.restart(fromFrame);
        // The passage once: what the stream gives before it goes round again.
        const qint64 samples = frames * stream.format().sampleRate / 50;
        // Rounds to whole samples before doubling, so the byte count stays even. 50 frames at 8000
        // Hz are 8000 samples; at tempo 0.75 they become 10667 samples, or 21334 bytes.
        return stream.read(tempo == 1.0 ? samples * 2 : qint64(std::llround(samples / tempo)) * 2);
    });
}

// Rounds to the nearest step: 101 becomes 88.88 and so 89. The factor is below one, so no result
// can leave the 16-bit range.
Samples atVolume88(const QByteArray &pcm)
{
    const auto *p = reinterpret_cast<const qint16 *>(pcm.constData());
    Samples s(size_t(pcm.size() / 2));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = qint16(std::lrint(p[i] * 0.88));
    return s;
}

QByteArray toBytes(const Samples &samples)
{
    return QByteArray(reinterpret_cast<const char *>(samples.data()),
                      qsizetype(samples.size() * 2));
}

Samples expected(const QByteArray &amr, int plays)
{
    const Samples once = atVolume88(decoded(amr));
    Samples all;
    for (int k = 0; k < plays; ++k)
        all.insert(all.end(), once.begin(), once.end());
    return all;
}

qint64 firstMismatch(const Samples &rec, qint64 at, const Samples &want, int tolerance)
{
    // The result is an index into `want`, not `rec`. A position outside `rec` counts as a
    // mismatch, so a recording that ends early fails at the first sample it lacks; an empty `want`
    // matches anywhere.
    for (qint64 i = 0; i < qint64(want.size()); ++i)
        if (at + i < 0 || at + i >= qint64(rec.size()) ||
            qAbs(rec[size_t(at + i)] - want[size_t(i)]) > tolerance)
            return i;
    return -1;
}

qint64 locate(const Samples &rec, const Samples &want, qint64 from, qint64 to)
{
    if (want.empty())
        return -1;
    // Only the first 1600 samples (200 ms at 8000 Hz) decide the place, so a hit does not prove
    // that the rest follows. If they are all near zero, the first silent stretch long enough is
    // taken.
    const Samples head(want.begin(), want.begin() + qMin<qsizetype>(want.size(), 1600));
    // Testing one sample first spares building up a full comparison at most offsets.
    for (qint64 o = qMax<qint64>(0, from); o < qMin<qint64>(to, rec.size()); ++o)
        if (qAbs(rec[size_t(o)] - head[0]) <= tolerance && firstMismatch(rec, o, head) < 0)
            return o;
    return -1;
}

qint64 firstSound(const Samples &rec, qint64 from)
{
    for (qint64 i = qMax<qint64>(0, from); i < qint64(rec.size()); ++i)
        if (qAbs(rec[size_t(i)]) >= loud)
            return i;
    return -1;
}

bool silent(const Samples &rec, qint64 from, qint64 to)
{
    // Demands exact zeros, unlike firstSound(), which passes over anything below `loud`. The range
    // is clipped to the recording, and an empty one counts as silent.
    for (qint64 i = qMax<qint64>(0, from); i < qMin<qint64>(to, rec.size()); ++i)
        if (rec[size_t(i)] != 0)
            return false;
    return true;
}

QString evidenceFolder()
{
    QString base = qEnvironmentVariable("NEMLOR_TEST_EVIDENCE");
    if (base.isEmpty())
        base = QDir::tempPath() + QStringLiteral("/nemlor-test-evidence");
    QString name = QCoreApplication::applicationName();
    if (const char *function = QTest::currentTestFunction())
        name += u'-' + QString::fromUtf8(function);
    if (const char *tag = QTest::currentDataTag())
        name += u'-' + QString::fromUtf8(tag);
    // Turns each run of other characters into one underscore, so a data tag such as "a / b" gives
    // "a_b" and its slash cannot add a folder level.
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]+")), QStringLiteral("_"));
    return base + u'/' + name + u'-' + QString::number(QCoreApplication::applicationPid());
}

bool writeWav(const QString &path, const Samples &samples, int rate)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const quint32 bytes = quint32(samples.size() * 2);
    QByteArray header(44, '\0');
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, header.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, header.data() + at); };
    memcpy(header.data(), "RIFF", 4);
    // The RIFF size leaves out the first eight bytes of the file: 44 - 8 = 36 header bytes, plus
    // the samples.
    put32(4, 36 + bytes);
    memcpy(header.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1); // PCM
    put16(22, 1); // mono
    put32(24, quint32(rate));
    put32(28, quint32(rate) * 2);
    put16(32, 2);
    put16(34, 16);
    memcpy(header.data() + 36, "data", 4);
    put32(40, bytes);
    return f.write(header) == header.size() &&
           f.write(reinterpret_cast<const char *>(samples.data()), bytes) == qint64(bytes);
}

namespace
{

// The shift, within ±`range`, at which `want` from `from` on is found again in `rec`; the
// smallest one. Starts at a sample loud enough to place it.
std::optional<qint64> shiftAt(const Samples &rec, qint64 at, const Samples &want, qint64 from,
                              qint64 range, int tolerance)
{
    qint64 start = from;
    while (start < qint64(want.size()) && qAbs(want[size_t(start)]) < loud)
        ++start;
    if (start >= qint64(want.size()))
        return std::nullopt;
    // Near the end of `want` the piece is shorter than 800 samples, but it has at least the loud
    // one it starts with.
    const qint64 n = qMin<qint64>(qint64(want.size()) - start, 800);
    const Samples piece(want.begin() + start, want.begin() + start + n);
    // Works outwards from zero, so the nearest match wins; at equal distance the later position is
    // tried first.
    for (qint64 d = 0; d <= range; ++d)
        for (const qint64 shift : {d, -d})
            if (firstMismatch(rec, at + start + shift, piece, tolerance) < 0)
                return shift;
    return std::nullopt;
}

QString ms(qint64 samples, int rate)
{
    return QString::number(double(samples) * 1000.0 / rate, 'f', 1) + QStringLiteral(" ms");
}

// Writes the recording and the expected sound at `at` (silence before it, so that the two line up
// in a sound editor) to the evidence folder, and says where.
QString keep(const Samples &rec, qint64 at, const Samples &want, int rate, QString what)
{
    const QString dir = evidenceFolder();
    // A start before the recording, which a search window may give, gets no padding. A later
    // failure in the same test function and data row overwrites these files.
    Samples aligned(size_t(qMax<qint64>(at, 0)), 0);
    aligned.insert(aligned.end(), want.begin(), want.end());
    if (QDir().mkpath(dir) && writeWav(dir + QStringLiteral("/recorded.wav"), rec, rate) &&
        writeWav(dir + QStringLiteral("/expected.wav"), aligned, rate)) {
        QFile report(dir + QStringLiteral("/difference.txt"));
        if (report.open(QIODevice::WriteOnly))
            report.write(QStringLiteral("expected sound at sample %1 (%2) of the recording\n%3\n")
                             .arg(at)
                             .arg(ms(at, rate), what)
                             .toUtf8());
        what += QStringLiteral("; recorded.wav and expected.wav (aligned) in ") + dir;
    }
    return what;
}

} // namespace

QString difference(const Samples &rec, qint64 at, const Samples &want, int rate, int tolerance)
{
    const qint64 miss = firstMismatch(rec, at, want, tolerance);
    if (miss < 0)
        return {};
    QString what;
    // `miss` counts from the start of the expected sound, `where` from the start of the recording.
    // The cases below go from the recording running out, through the sound found again nearby, to
    // not found at all.
    const qint64 where = at + miss;
    if (where >= qint64(rec.size())) {
        what = QStringLiteral("the recording ends %1 into the sound, %2 short")
                   .arg(ms(miss, rate), ms(qint64(want.size()) - miss, rate));
    } else if (const auto shift = shiftAt(rec, at, want, miss, 2 * rate, tolerance)) {
        // A positive shift means that the expected sound resumes later in the recording, so
        // something was put in: 400 samples at 8000 Hz read as 50.0 ms gained. A negative one
        // means that samples were dropped.
        if (*shift > 0) {
            const bool quiet = silent(rec, where, where + *shift);
            what = QStringLiteral("%1 gained at %2 of the sound (%3), then the rest exactly, late")
                       .arg(ms(*shift, rate), ms(miss, rate),
                            quiet ? QStringLiteral("silence: the stream ran dry")
                                  : QStringLiteral("not silence"));
        } else if (*shift < 0) {
            what = QStringLiteral("%1 missing at %2 of the sound, then the rest exactly, early")
                       .arg(ms(-*shift, rate), ms(miss, rate));
        } else {
            // In place again: how long it differed.
            qint64 end = miss;
            // Steps on in blocks of 80 samples (10 ms at 8000 Hz) until one matches in place, so
            // the length is rounded up: a fault over 100 samples in a row is given as 160, or 20.0
            // ms.
            while (end < qint64(want.size()) &&
                   firstMismatch(rec, at + end,
                                 Samples(want.begin() + end,
                                         want.begin() + qMin<qint64>(end + 80, want.size())),
                                 tolerance) >= 0)
                end += 80;
            what = QStringLiteral("differs for about %1 at %2 of the sound, then matches in place")
                       .arg(ms(end - miss, rate), ms(miss, rate));
        }
    } else {
        // Not found again: a level change, or something else entirely.
        double dot = 0, norm = 0;
        // Stays inside both sounds, and the loop below uses at most one second of them.
        const qint64 n = qMin<qint64>(qint64(want.size()) - miss, qint64(rec.size()) - where);
        for (qint64 i = 0; i < qMin<qint64>(n, rate); ++i) {
            dot += double(rec[size_t(where + i)]) * want[size_t(miss + i)];
            norm += double(want[size_t(miss + i)]) * want[size_t(miss + i)];
        }
        // dot / norm is the gain that best fits the expected sound to the recording: the same
        // sound at half volume gives about 0.5, an unrelated one a value near 0. An expected
        // stretch of pure zeros has no norm and is given as 0.
        what = QStringLiteral("differs from %1 of the sound on, not found again within ±2 s "
                              "(level against the expected: %2)")
                   .arg(ms(miss, rate))
                   .arg(norm > 0 ? dot / norm : 0.0, 0, 'f', 3);
    }
    what += QStringLiteral("; sample %1 of %2 is %3, expected %4")
                .arg(miss)
                .arg(want.size())
                .arg(where < qint64(rec.size()) ? QString::number(rec[size_t(where)])
                                                : QStringLiteral("past the end"))
                .arg(want[size_t(miss)]);

    return keep(rec, at, want, rate, what);
}

qint64 atFirstSound(const Samples &rec, const Samples &want, QString *why)
{
    const qint64 first = firstSound(rec);
    if (first < 0) {
        *why = QStringLiteral("nothing was heard");
        return -1;
    }
    // The expected sound may open with samples too quiet for firstSound(), so its start can lie
    // before `first`; 800 samples are 100 ms at 8000 Hz. locate() clips a window that begins below
    // zero.
    const qint64 at = locate(rec, want, first - 800, first + 800);
    if (at < 0)
        *why = notFound(rec, want, first - 800, first + 800);
    return at;
}

QString notFound(const Samples &rec, const Samples &want, qint64 from, qint64 to, int rate)
{
    QString what = QStringLiteral("not heard between %1 and %2 of the recording")
                       .arg(ms(from, rate), ms(to, rate));
    // Skips the quiet opening so that the search of the whole recording has something distinct to
    // find. The skipped length is taken off again afterwards: with 240 quiet samples and the loud
    // part heard at 4240, the sound begins at 4000, or 500.0 ms at 8000 Hz.
    qint64 start = 0;
    while (start < qint64(want.size()) && qAbs(want[size_t(start)]) < loud)
        ++start;
    const Samples head(want.begin() + qMin<qint64>(start, want.size()),
                       want.begin() + qMin<qint64>(start + 800, want.size()));
    // An expected sound with no loud sample leaves `head` empty, and then there is nothing to
    // search for.
    const qint64 heard = head.empty() ? -1 : locate(rec, head, 0, qint64(rec.size()));
    if (heard >= 0)
        what += QStringLiteral("; it begins at %1 instead").arg(ms(heard - start, rate));
    else
        what += QStringLiteral("; its first loud 100 ms are nowhere in the %1 recorded")
                    .arg(ms(qint64(rec.size()), rate));
    return keep(rec, heard >= 0 ? heard - start : from, want, rate, what);
}

} // namespace SoundMatch
