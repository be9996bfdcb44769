/*
 * Builds AMR recordings in memory by running computed samples through the opencore-amrnb and
 * vo-amrwbenc encoders. A recording is the band's magic followed by the encoded frames, each made
 * from samplesPerFrame() samples. encode() takes its sound from testSignal() and encodeTone()
 * computes its own sine, while frameTypes() walks a finished recording from header to header. The
 * remaining helpers find the shared samples and read or write whole files.
 */
#include "amrfixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

#include <opencore-amrnb/interf_enc.h>
#include <vo-amrwbenc/enc_if.h>

using namespace AmrFormat;

namespace AmrFixtures
{

std::vector<qint16> testSignal(Band band, int frames)
{
    const int rate = sampleRate(band);
    const int n = frames * samplesPerFrame(band);
    std::vector<qint16> s(size_t(n), 0);
    // The fixed seed gives the same samples on every run. The generator below relies on unsigned
    // arithmetic wrapping at 32 bits.
    quint32 noise = 12345;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // 400 ms on, 300 ms off: gaps long enough for silence compression to start.
        const bool on = std::fmod(t, 0.7) < 0.4;
        noise = noise * 1664525u + 1013904223u;
        // The upper half of the number gives -100 to 99. The tones add up to 10500 at most, so the
        // sum fits 16 bits. In the gaps the hiss shrinks to 5 or less.
        const double hiss = (int(noise >> 16) % 200) - 100;
        const double voice = 6000 * std::sin(2 * M_PI * 220 * t) +
                             3000 * std::sin(2 * M_PI * 660 * t) +
                             1500 * std::sin(2 * M_PI * 1250 * t);
        s[size_t(i)] = qint16(on ? voice + hiss : hiss * 0.05);
    }
    return s;
}

QByteArray encode(Band band, int mode, bool dtx, int frames)
{
    const std::vector<qint16> s = testSignal(band, frames);
    const int spf = samplesPerFrame(band);
    QByteArray out(band == Band::Narrow ? narrowMagic : wideMagic);
    // The largest wideband speech frame takes 61 bytes with its header. The encoders return the
    // length actually written, which varies once DTX is on.
    unsigned char buf[128];
    if (band == Band::Narrow) {
        void *enc = Encoder_Interface_init(dtx ? 1 : 0);
        for (int f = 0; f < frames; ++f) {
            const int n = Encoder_Interface_Encode(enc, Mode(mode), s.data() + f * spf, buf, 0);
            out.append(reinterpret_cast<const char *>(buf), n);
        }
        Encoder_Interface_exit(enc);
    } else {
        void *enc = E_IF_init();
        for (int f = 0; f < frames; ++f) {
            // This encoder takes the DTX switch with each frame, the narrowband one when it is
            // created.
            const int n = E_IF_encode(enc, mode, s.data() + f * spf, buf, dtx ? 1 : 0);
            out.append(reinterpret_cast<const char *>(buf), n);
        }
        E_IF_exit(enc);
    }
    return out;
}

QByteArray encodeTone(double hz, int frames)
{
    const int spf = samplesPerFrame(Band::Narrow);
    std::vector<qint16> s(size_t(frames * spf));
    // The phase follows the sample's index in the whole signal, so the sine runs on without a jump
    // between frames.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = qint16(8000 * std::sin(2 * M_PI * hz * double(i) / sampleRate(Band::Narrow)));
    QByteArray out(narrowMagic);
    unsigned char buf[64];
    void *enc = Encoder_Interface_init(0);
    for (int f = 0; f < frames; ++f) {
        const int n = Encoder_Interface_Encode(enc, MR122, s.data() + f * spf, buf, 0);
        out.append(reinterpret_cast<const char *>(buf), n);
    }
    Encoder_Interface_exit(enc);
    return out;
}

QByteArray frameTypes(const QByteArray &amr, Band band)
{
    QByteArray types;
    // Skips the magic: 6 bytes for narrowband and 9 for wideband.
    qsizetype pos = band == Band::Narrow ? 6 : 9;
    while (pos < amr.size()) {
        const auto h = quint8(amr[pos]);
        types.append(char(frameType(h)));
        pos += 1 + payloadSize(band, frameType(h));
    }
    return types;
}

QString sharedSamplesDir()
{
    // CI puts shared/ beside the clone; a worktree has it one level further up.
    QDir dir(QStringLiteral(NEMLOR_SOURCE_DIR));
    // Looks in the source folder, its parent and the one above that; an empty string means none of
    // them has the samples.
    for (int up = 0; up < 3; ++up) {
        if (dir.exists(QStringLiteral("shared/amr-samples")))
            return dir.filePath(QStringLiteral("shared/amr-samples"));
        if (!dir.cdUp())
            break;
    }
    return QString();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // The result of mkpath is not needed: without the folder, open() fails.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace AmrFixtures
