/*
 * Streams 16-bit mono samples into a WAV file whose header is rewritten in place as the sound
 * grows. open() writes a header for zero samples, write() appends and now and then calls
 * updateHeader(), and close() or fail() brings the header up to date a last time. m_samples counts
 * what reached the file and m_samplesInHeader what the header admits to; their difference decides
 * when the next update is due.
 */
#include "takes/takewriter.h"

#include <QtEndian>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace
{

QByteArray waveHeader(int rate, qint64 samples)
{
    // Capped so that the RIFF size below, 36 more than this, still fits in 32 bits. 16000 samples
    // give 32000 here and 32036 there.
    const quint32 dataBytes = quint32(qMin<qint64>(samples * 2, 0xffffffffLL - 36));
    QByteArray h(TakeWriter::headerBytes, '\0');
    char *p = h.data();
    auto put32 = [](char *at, quint32 v) { qToLittleEndian(v, at); };
    auto put16 = [](char *at, quint16 v) { qToLittleEndian(v, at); };
    memcpy(p, "RIFF", 4);
    put32(p + 4, 36 + dataBytes);
    memcpy(p + 8, "WAVEfmt ", 8);
    put32(p + 16, 16);
    put16(p + 20, 1); // PCM
    put16(p + 22, 1); // mono
    put32(p + 24, quint32(rate));
    put32(p + 28, quint32(rate) * 2);
    put16(p + 32, 2);
    put16(p + 34, 16);
    memcpy(p + 36, "data", 4);
    put32(p + 40, dataBytes);
    return h;
}

} // namespace

TakeWriter::~TakeWriter()
{
    close();
}

bool TakeWriter::open(const QString &path, int sampleRate)
{
    // A take still open is finished first, and its error is cleared with the rest of the old
    // state.
    close();
    m_error.clear();
    m_rate = sampleRate;
    m_samples = m_samplesInHeader = 0;
    m_file.setFileName(path);
    // Unbuffered: a full disk shows at the write that meets it, not at some later flush.
    if (sampleRate <= 0 ||
        !m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        m_error = sampleRate <= 0 ? QStringLiteral("bad sample rate") : m_file.errorString();
        return false;
    }
    const QByteArray header = waveHeader(m_rate, 0);
    if (m_file.write(header) != header.size()) {
        m_error = m_file.errorString();
        m_file.close();
        // NewOnly means this call created the file, so removing it cannot take away an older one.
        QFile::remove(path);
        return false;
    }
    return true;
}

bool TakeWriter::write(const qint16 *samples, qsizetype count)
{
    if (!m_file.isOpen())
        return false;
    const qint64 bytes = qint64(count) * 2;
    qint64 done = 0;
    if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        done = m_file.write(reinterpret_cast<const char *>(samples), bytes);
    } else {
        QByteArray le(bytes, Qt::Uninitialized);
        qToLittleEndian<qint16>(samples, count, le.data());
        done = m_file.write(le);
    }
    if (done != bytes) {
        // Whole samples only count; a torn one is left past the header's end.
        if (done > 0)
            m_samples += done / 2;
        fail();
        return false;
    }
    m_samples += count;
    // At 16000 Hz this is due once 16000 samples have come since the last update.
    if ((m_samples - m_samplesInHeader) * 1000 >= qint64(headerEveryMs) * m_rate &&
        !updateHeader()) {
        fail();
        return false;
    }
    return true;
}

bool TakeWriter::updateHeader()
{
    // The position is put back after the header, or the next samples would overwrite the start of
    // the sound.
    const qint64 end = m_file.pos();
    const QByteArray header = waveHeader(m_rate, m_samples);
    if (!m_file.seek(0) || m_file.write(header) != header.size() || !m_file.seek(end))
        return false;
#ifdef Q_OS_UNIX
    // A power cut keeps what the header says too.
    if (::fdatasync(m_file.handle()) != 0)
        return false;
#endif
    m_samplesInHeader = m_samples;
    return true;
}

void TakeWriter::fail()
{
    // Taken before updateHeader(), whose own file calls may replace the error.
    m_error = m_file.errorString();
    if (m_error.isEmpty() || m_file.error() == QFileDevice::NoError)
        m_error = QStringLiteral("write failed");
    // Rewriting the header needs no new room on the disk.
    updateHeader();
    m_file.close();
}

bool TakeWriter::close()
{
    // Closing twice is harmless, and after a failed write this still reports false.
    if (!m_file.isOpen())
        return m_error.isEmpty();
    const bool ok = updateHeader();
    if (!ok)
        m_error = m_file.errorString();
    m_file.close();
    return ok;
}
