#pragma once

#include "audio/amrdecoder.h"
#include "audio/pcmformat.h"

#include <QIODevice>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace soundtouch
{
class SoundTouch;
}

// The sound of one loaded recording as the output pulls it: frames decoded as they are asked
// for, `playCount` plays with an optional pause of silence between them (or an A-B passage
// repeated until the loop is cleared), slowed or sped up without changing the pitch, the volume
// applied, then enough silence for the last sample to be heard, then the end. Opened unbuffered, so
// that a stop or a seek acts on the very next read instead of on what Qt would have read ahead.
// An output may read it on a thread of its own, so that the sound never waits for the window's
// thread: every call takes the stream's lock, and so does whoever touches its file meanwhile.
class PcmStream : public QIODevice
{
    Q_OBJECT

public:
    // A pause between plays as long as one play is heard.
    static constexpr int pauseAsPlay = -1;
    // What the listener hears from a given byte on: the recording, the pause, or the take that
    // a reply hands over after the pause.
    enum class Part { Play, Pause, Reply };
    Q_ENUM(Part)
    // Hands over up to `max` samples at the recording's rate; none with `ended` false means not
    // yet (silence is not made up meanwhile: the take follows the pause without a gap).
    using Reply = std::function<qsizetype(qint16 *out, qsizetype max, bool &ended)>;

    explicit PcmStream(AmrFile &file, QObject *parent = nullptr);
    ~PcmStream() override;

    // The decoder's own sound, which the stream hands out: one channel at the band's rate.
    static PcmFormat nativeFormat(AmrFormat::Band band);
    PcmFormat format() const { return m_format; }
    void setPlayCount(int count)
    {
        const QMutexLocker lock(&m_lock);
        m_playCount = qMax(1, count);
    }
    void setGain(int volume, bool mute);
    void setDrainMs(int ms)
    {
        const QMutexLocker lock(&m_lock);
        m_drainMs = ms;
    }
    // 0 for none, milliseconds, or pauseAsPlay.
    void setPauseMs(int ms)
    {
        const QMutexLocker lock(&m_lock);
        m_pauseMs = ms;
    }
    // Frames [from, to) repeat until cleared; the plays are not counted meanwhile.
    void setLoop(qint64 fromFrame, qint64 toFrame);
    // With passages, the one that holds the position plays on from there.
    void clearLoop();
    // Frames [fromFrame, toFrame) of the recording, played in turn: each `playCount` times with
    // the pause after each play, then the next, to the end of the last. None: the whole
    // recording. An A-B loop overrides them while it is set.
    struct Passage {
        qint64 fromFrame = 0;
        qint64 toFrame = 0;
    };
    void setPassages(std::vector<Passage> passages);
    // Passage `index` from its first play, at once.
    void startPassage(int index);
    // The passage being played, -1 without passages; read without the lock, as frame() is.
    int passage() const { return m_passage; }
    // The passage whose play the current pause follows, -1 without passages or in a loop.
    int passageBeforePause() const { return m_passageBeforePause; }

    // 1.0 bypasses the stretcher, so that normal speed is the plain decode.
    void setTempo(double tempo)
    {
        const QMutexLocker lock(&m_lock);
        m_tempo = tempo;
    }
    // With a reply, each pause is followed by what it hands over, then the next play. The
    // reply is called from the output's thread, with the stream's lock held.
    void setReply(Reply reply)
    {
        const QMutexLocker lock(&m_lock);
        m_reply = std::move(reply);
    }
    // Bytes handed to the output since the stream was made.
    qint64 bytesRead() const { return m_bytesRead; }

    // Back to the first play, at `frame`.
    void restart(qint64 frame);
    // Within the current play.
    void seekToFrame(qint64 frame);
    // Asked on every tick of the display: without the lock, which the output's thread must never
    // wait for behind a window's thread that a busy machine has put aside.
    qint64 frame() const { return m_frame; }
    int playsDone() const
    {
        const QMutexLocker lock(&m_lock);
        return m_playsDone;
    }
    // Between two plays, in the silence left for reciting.
    bool inPause() const { return m_phase == Phase::Pause; }
    bool soundEnded() const
    {
        const Phase phase = m_phase;
        return phase == Phase::Drain || phase == Phase::Done;
    }
    // Held while the file is scanned or asked about, since reading it goes on meanwhile.
    QRecursiveMutex &lock() const { return m_lock; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

signals:
    // The last play and its silence were handed to the output.
    void finished();
    // A part begins at byte `atByte` (counted as bytesRead() counts); `ms` is the length of a
    // pause, 0 otherwise. Queued: the output is still inside its read.
    void partBegan(PcmStream::Part part, qint64 atByte, int ms);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    enum class Phase { Sound, Pause, Reply, Drain, Done };
    bool produce();
    void endPlay(bool readFailed, bool skipped);
    void decodeFrame(const AmrFile::Frame &frame);
    void append(const qint16 *samples, qsizetype count);
    void stretch(const qint16 *in, int count);
    void receiveStretched();
    void flushStretcher();
    void appendSilence(qint64 bytes);
    void seekFile(qint64 frame);
    void began(Part part, int ms = 0);
    // The end of the current play: B, the passage's end or the recording's.
    qint64 playEnd() const;

    mutable QRecursiveMutex m_lock;
    AmrFile &m_file;
    AmrDecoder m_decoder;
    const PcmFormat m_format;
    std::vector<qint16> m_pcm;
    QByteArray m_pending;
    qsizetype m_pendingPos = 0;
    std::atomic<Phase> m_phase{Phase::Sound};
    std::atomic<qint64> m_frame{0};
    int m_playCount = 1;
    int m_playsDone = 0;
    int m_gain = 100; // percent
    int m_drainMs = 0;
    qint64 m_drainLeft = 0; // bytes
    int m_pauseMs = 0;
    qint64 m_pauseLeft = 0; // bytes
    qint64 m_nextStart = 0; // frame the play after the pause starts at
    qint64 m_loopFrom = -1;
    qint64 m_loopTo = -1;
    std::vector<Passage> m_passages;
    std::atomic<int> m_passage{-1};
    std::atomic<int> m_passageBeforePause{-1};
    double m_tempo = 1.0;
    double m_stretcherTempo = 0;
    std::unique_ptr<soundtouch::SoundTouch> m_stretcher;
    std::vector<float> m_floats;
    Reply m_reply;
    std::atomic<qint64> m_bytesRead{0}; // read without the lock, as m_frame is
    qint64 m_bytesMade = 0;             // handed out before m_pending
};
