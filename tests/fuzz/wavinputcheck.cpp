/*
 * Feeds the same bytes to TakeStore::parseHeader and Voice::fromWav, checks each result by itself,
 * and then compares their sample counts for the files both should accept.
 */
#include "inputchecks.h"

#include "compare/voice.h"
#include "takes/takestore.h"
#include "takes/takewriter.h"

#include <QtEndian>

QString checkWavInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    qint64 samples = -1;
    int rate = 0;
    const bool take = TakeStore::parseHeader(bytes, samples, rate);
    // The upper limit on samples also bounds the product below: 2147483647 * 1000 is about 2.1e12,
    // well inside qint64.
    if (take && (rate <= 0 || samples < 0 || samples > 0x7fffffff))
        return QStringLiteral("a header taken with a rate or length out of range");
    // The take list's length must not overflow.
    if (take && samples * 1000 / rate < 0)
        return QStringLiteral("a negative length");

    QString error;
    const Voice voice = Voice::fromWav(bytes, error);
    if (!error.isEmpty() && !voice.samples.empty())
        return QStringLiteral("sound kept from a file refused");
    if (error.isEmpty()) {
        if (voice.rate != 8000 && voice.rate != 16000)
            return QStringLiteral("a rate the analysis does not take");
        if (qint64(voice.samples.size()) * 2 > bytes.size())
            return QStringLiteral("more sound than bytes");
    }
    // One of our own takes: both readers agree on its sound, all that is there of it.
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    // take is tested first, so the header fields are read only from bytes that parseHeader
    // accepted.
    if (take && (rate == 8000 || rate == 16000) && (u16(20) == 1 || u16(20) == 0xFFFE) &&
        qFromLittleEndian<quint32>(bytes.constData() + 16) == 16) {
        // A header may promise more than the file holds: with 1000 samples declared and 601 bytes
        // after the header, 300 are expected, the odd byte dropped.
        const qint64 there = qMin(samples, (qint64(size) - TakeWriter::headerBytes) / 2);
        if (!error.isEmpty() || qint64(voice.samples.size()) != there)
            return QStringLiteral("the take list and the compare window read another length");
    }
    return QString();
}
