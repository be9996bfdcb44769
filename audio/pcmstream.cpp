/*
 * Serves an AMR file as 16-bit mono sound that the output pulls. readData() empties m_pending and
 * calls produce() for more, which adds a decoded frame, silence or a piece of the reply, as
 * m_phase says. The phase goes from Sound through an optional Pause and Reply back to Sound, and
 * after the last play through Drain to Done. endPlay() chooses what follows from the loop, the
 * passages and the play count. The controls and readData() share m_lock; produce() and endPlay()
 * run with it held.
 */
#include "audio/pcmstream.h"

#include "audio/audiolog.h"

#include <QMetaObject>
#include <cmath>
#include <cstring>
#include <soundtouch/SoundTouch.h>

PcmStream::PcmStream(AmrFile &file, QObject *parent)
    : QIODevice(parent), m_file(file), m_decoder(file.band()), m_format(nativeFormat(file.band())),
      m_pcm(size_t(m_decoder.samplesPerFrame()))
{
    // Unbuffered, so that QIODevice reads nothing ahead: sound dropped by a seek would otherwise
    // still be played from its buffer.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

PcmStream::~PcmStream() = default;

PcmFormat PcmStream::nativeFormat(AmrFormat::Band band)
{
    return PcmFormat::mono(AmrFormat::sampleRate(band));
}

void PcmStream::append(const qint16 *samples, qsizetype count)
{
    m_pending.append(reinterpret_cast<const char *>(samples), count * qsizetype(sizeof(qint16)));
}

void PcmStream::setGain(int volume, bool mute)
{
    const QMutexLocker lock(&m_lock);
    // Applied as samples are produced, so what is already pending keeps the old gain.
    m_gain = mute ? 0 : qBound(0, volume, 100);
}

void PcmStream::restart(qint64 frame)
{
    // m_lock has to be recursive, as seekToFrame() takes it again. The seek comes before began(),
    // which counts what is pending.
    const QMutexLocker lock(&m_lock);
    m_playsDone = 0;
    m_phase = Phase::Sound;
    seekToFrame(frame);
    began(Part::Play);
}

void PcmStream::began(Part part, int ms)
{
    // Where the next byte appended will stand in the stream: with 3200 bytes made before and 320
    // pending, the part begins at 3520. Queued, so that no slot runs inside the call that holds
    // the lock.
    const qint64 at = m_bytesMade + m_pending.size();
    QMetaObject::invokeMethod(
        this, [this, part, at, ms] { emit partBegan(part, at, ms); }, Qt::QueuedConnection);
}

// Leaves Drain and Done as they are: restart() and startPassage() set Sound themselves to play
// again.
void PcmStream::seekToFrame(qint64 frame)
{
    const QMutexLocker lock(&m_lock);
    m_bytesMade += m_pendingPos; // the rest is dropped, never handed out
    m_pending.clear();
    m_pendingPos = 0;
    if (m_stretcher)
        m_stretcher->clear();
    // A seek during a pause (or the take after it) plays from there at once.
    if (m_phase == Phase::Pause || m_phase == Phase::Reply)
        m_phase = Phase::Sound;
    seekFile(frame);
}

void PcmStream::seekFile(qint64 frame)
{
    // The frame count itself is allowed: it is the position after the last frame, where a play
    // ends.
    frame = qBound<qint64>(0, frame, m_file.frameCount());
    m_decoder.reset();
    if (!m_file.seekToFrame(frame))
        m_file.seekToFrame(m_file.frameCount());
    // Read back from the file, since a failed seek went to the end instead.
    m_frame = m_file.nextFrameNumber();
}

void PcmStream::setLoop(qint64 fromFrame, qint64 toFrame)
{
    const QMutexLocker lock(&m_lock);
    fromFrame = qBound<qint64>(0, fromFrame, m_file.frameCount());
    toFrame = qBound<qint64>(0, toFrame, m_file.frameCount());
    // An empty or reversed stretch, such as 50 to 50, means no loop.
    if (toFrame <= fromFrame) {
        clearLoop();
        return;
    }
    m_loopFrom = fromFrame;
    m_loopTo = toFrame;
}

void PcmStream::clearLoop()
{
    const QMutexLocker lock(&m_lock);
    // Play goes on in the first passage that ends after the position, or the last one, with its
    // plays counted afresh. At frame 120, passages 0-100 and 150-200 give index 1.
    if (m_loopTo >= 0 && !m_passages.empty()) {
        int index = 0;
        while (index + 1 < int(m_passages.size()) && m_passages[size_t(index)].toFrame <= m_frame)
            ++index;
        m_passage = index;
        m_playsDone = 0;
    }
    m_loopFrom = m_loopTo = -1;
}

void PcmStream::setPassages(std::vector<Passage> passages)
{
    const QMutexLocker lock(&m_lock);
    const qint64 frames = m_file.frameCount();
    m_passages.clear();
    for (Passage p : passages) {
        p.fromFrame = qBound<qint64>(0, p.fromFrame, frames);
        p.toFrame = qBound<qint64>(0, p.toFrame, frames);
        if (p.toFrame > p.fromFrame)
            m_passages.push_back(p);
    }
    // Indexes count only the passages kept above. -1 stands for the whole file; index 4 in a new
    // list of three becomes 2.
    m_passage = m_passages.empty() ? -1 : qBound(0, int(m_passage), int(m_passages.size()) - 1);
}

void PcmStream::startPassage(int index)
{
    const QMutexLocker lock(&m_lock);
    if (m_passages.empty())
        return;
    m_passage = qBound(0, index, int(m_passages.size()) - 1);
    m_playsDone = 0;
    m_phase = Phase::Sound;
    seekToFrame(m_passages[size_t(m_passage)].fromFrame);
    began(Part::Play);
}

qint64 PcmStream::playEnd() const
{
    // A loop goes before the passages, and they before the whole file.
    if (m_loopTo >= 0)
        return m_loopTo;
    if (m_passage >= 0)
        return m_passages[size_t(m_passage)].toFrame;
    return m_file.frameCount();
}

qint64 PcmStream::bytesAvailable() const
{
    const QMutexLocker lock(&m_lock);
    // Always something until the end, so that the output keeps pulling.
    return m_phase == Phase::Done ? 0 : m_format.bytesPerFrame() * m_decoder.samplesPerFrame();
}

void PcmStream::decodeFrame(const AmrFile::Frame &frame)
{
    m_decoder.decode(frame, m_pcm.data());
    // The gain is at most 100, so the result always fits in 16 bits. It comes before the
    // stretcher, so both paths get it.
    if (m_gain != 100)
        for (qint16 &s : m_pcm)
            s = qint16(std::lrint(s * m_gain / 100.0));
    if (m_tempo != 1.0) {
        stretch(m_pcm.data(), int(m_pcm.size()));
        return;
    }
    // Back to normal speed: what the stretcher still holds comes first, then the plain decode.
    if (m_stretcher) {
        flushStretcher();
        m_stretcher.reset();
    }
    append(m_pcm.data(), qsizetype(m_pcm.size()));
}

void PcmStream::stretch(const qint16 *in, int count)
{
    if (!m_stretcher) {
        m_stretcher = std::make_unique<soundtouch::SoundTouch>();
        m_stretcher->setSampleRate(uint(AmrFormat::sampleRate(m_file.band())));
        m_stretcher->setChannels(1);
        // SoundTouch's own advice for speech: short sequences and overlaps, a full search.
        m_stretcher->setSetting(SETTING_SEQUENCE_MS, 40);
        m_stretcher->setSetting(SETTING_SEEKWINDOW_MS, 15);
        m_stretcher->setSetting(SETTING_OVERLAP_MS, 8);
        m_stretcher->setSetting(SETTING_USE_QUICKSEEK, 0);
        // Differs from the tempo wanted, so the check below sets it on the new stretcher.
        m_stretcherTempo = 0;
    }
    if (m_stretcherTempo != m_tempo) {
        m_stretcher->setTempo(m_tempo);
        m_stretcherTempo = m_tempo;
    }
    m_floats.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        m_floats[size_t(i)] = in[i] / 32768.0f;
    // The stretcher may give nothing back until it has taken in more frames, which leaves
    // m_pending empty.
    m_stretcher->putSamples(m_floats.data(), uint(count));
    receiveStretched();
}

void PcmStream::receiveStretched()
{
    float out[256];
    qint16 pcm[256];
    while (uint n = m_stretcher->receiveSamples(out, 256)) {
        for (uint i = 0; i < n; ++i)
            pcm[i] = qint16(qBound(-32768L, std::lrint(out[i] * 32768.0f), 32767L));
        append(pcm, qsizetype(n));
    }
}

// The tail of a play: exactly as many samples as the tempo makes of what went in.
void PcmStream::flushStretcher()
{
    if (!m_stretcher)
        return;
    m_stretcher->flush();
    receiveStretched();
    // Nothing of this play may run into the next one.
    m_stretcher->clear();
}

void PcmStream::appendSilence(qint64 bytes)
{
    m_pending.append(QByteArray(bytes, char(0)));
}

void PcmStream::endPlay(bool readFailed, bool skipped)
{
    // First of all, so that the positions began() reports below lie after the tail.
    flushStretcher();
    // A file that stopped holding what the scan found ends a loop, so that it cannot spin.
    const bool looping = m_loopTo >= 0 && !readFailed;
    if (!looping)
        clearLoop();
    // Noted before m_passage moves on.
    m_passageBeforePause = looping ? -1 : int(m_passage);
    // A loop's rounds are not counted. With a play count of 2, the first end makes 1 and repeats
    // the passage; the second makes 2 and goes to the next passage, or to Drain after the last.
    if (!looping && ++m_playsDone >= m_playCount) {
        if (m_passage < 0 || m_passage + 1 >= int(m_passages.size()) || readFailed) {
            m_phase = Phase::Drain;
            m_drainLeft = m_format.bytesForDuration(qint64(m_drainMs) * 1000);
            return;
        }
        ++m_passage;
        m_playsDone = 0;
    }
    // One play ended (or the file stopped holding what the scan found): the next starts with a
    // fresh decoder, as a separate decode of the file would.
    const Passage whole{0, m_file.frameCount()};
    const Passage play = looping          ? Passage{m_loopFrom, m_loopTo}
                         : m_passage >= 0 ? m_passages[size_t(m_passage)]
                                          : whole;
    const qint64 start = play.fromFrame;
    // For a pause as long as the play: with 20 ms frames, 50 frames at tempo 0.5 give 2000 ms.
    const qint64 frames = play.toFrame - play.fromFrame;
    // A seek past B, or a B set behind the position, goes round at once: nothing was heard to
    // recite back.
    const qint64 pauseMs = skipped ? 0
                           : m_pauseMs == pauseAsPlay
                               ? std::llround(frames * AmrFormat::frameMs / m_tempo)
                               : m_pauseMs;
    // Not seekToFrame(), which would throw away the tail still pending.
    seekFile(start);
    // So does a start of the passage that the file no longer holds.
    if (looping && m_frame != start)
        clearLoop();
    if (pauseMs > 0) {
        m_phase = Phase::Pause;
        m_pauseLeft = m_format.bytesForDuration(pauseMs * 1000);
        began(Part::Pause, int(pauseMs));
    } else {
        began(Part::Play);
    }
}

// True means look at m_pending again, even if it is still empty; false means there is nothing to
// give now.
bool PcmStream::produce()
{
    // Called only once everything pending was read, so all of it counts as made.
    m_bytesMade += m_pending.size();
    m_pending.clear();
    m_pendingPos = 0;
    if (m_phase == Phase::Pause) {
        if (m_pauseLeft > 0) {
            // In pieces of 20 ms, 320 bytes at 8000 Hz, so that a seek or a new reply is noticed
            // soon.
            const qint64 n = qMin<qint64>(m_pauseLeft, m_format.bytesForDuration(20000));
            appendSilence(n);
            m_pauseLeft -= n;
            return true;
        }
        m_phase = m_reply ? Phase::Reply : Phase::Sound;
        began(m_reply ? Part::Reply : Part::Play);
    }
    if (m_phase == Phase::Reply) {
        // A reply cleared meanwhile ends the take.
        bool ended = !m_reply;
        // `ended` matters only once no samples come. With none and no end, the phase stays Reply
        // and the next read asks again.
        const qsizetype n = m_reply ? m_reply(m_pcm.data(), qsizetype(m_pcm.size()), ended) : 0;
        if (n > 0) {
            if (m_gain != 100)
                for (qsizetype i = 0; i < n; ++i)
                    m_pcm[size_t(i)] = qint16(std::lrint(m_pcm[size_t(i)] * m_gain / 100.0));
            append(m_pcm.data(), n);
            return true;
        }
        if (!ended)
            return false;
        m_phase = Phase::Sound;
        began(Part::Play);
    }
    if (m_phase == Phase::Sound) {
        const qint64 end = playEnd();
        AmrFile::Frame frame;
        if (m_frame < end && m_file.readFrame(frame)) {
            m_frame = m_file.nextFrameNumber();
            decodeFrame(frame);
            return true;
        }
        if (m_frame < end)
            qCInfo(lcAudio) << "frame" << m_frame << "of" << end
                            << "could not be read: the play ends there";
        // Short of the end means a failed read; past it, as at frame 120 with an end of 100, means
        // skipped.
        endPlay(m_frame<end, m_frame> end);
        // A tail must be read first: with no drain time set, going on would reach Done and return
        // false with it unread.
        if (m_phase != Phase::Drain || !m_pending.isEmpty())
            return true;
    }
    if (m_phase == Phase::Drain) {
        if (m_drainLeft > 0) {
            const qint64 n = qMin<qint64>(m_drainLeft, m_format.bytesForDuration(20000));
            appendSilence(n);
            m_drainLeft -= n;
            return true;
        }
        m_phase = Phase::Done;
        // Queued: the output is still inside its read.
        QMetaObject::invokeMethod(this, &PcmStream::finished, Qt::QueuedConnection);
    }
    return false;
}

qint64 PcmStream::readData(char *data, qint64 maxSize)
{
    const QMutexLocker lock(&m_lock);
    qint64 written = 0;
    // Whole samples only.
    const int unit = m_format.bytesPerFrame();
    maxSize -= maxSize % unit;
    while (written < maxSize) {
        if (m_pendingPos == m_pending.size() && !produce())
            break;
        // This is 0 when produce() added nothing yet; the loop then simply calls it again.
        const qint64 take = qMin<qint64>(maxSize - written, m_pending.size() - m_pendingPos);
        memcpy(data + written, m_pending.constData() + m_pendingPos, size_t(take));
        m_pendingPos += take;
        written += take;
    }
    m_bytesRead += written;
    return written;
}
