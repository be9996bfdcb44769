#pragma once

#include "audio/audiosource.h"
#include "takes/takewriter.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QObject>
#include <functional>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcTakes) // nemlor.takes: recording, storing and playing takes
#include <vector>

// One take at a time: the microphone written to a file as it comes, and kept in memory too, so
// that it can be played back the moment it ends. The source is made at the first take and opened
// only while one runs.
class TakeRecorder : public QObject
{
    Q_OBJECT

public:
    enum class Failure {
        NoSource,   // no microphone, no sound server, or it refused to open
        SourceLost, // it went away mid-take
        NotWritten, // the take's folder cannot be written, or the disk is full
    };
    Q_ENUM(Failure)
    using SourceFactory = std::function<std::unique_ptr<AudioSource>()>;

    explicit TakeRecorder(SourceFactory makeSource, QObject *parent = nullptr);
    ~TakeRecorder() override;

    // A take into `path` (a new file) at `sampleRate`, ending by itself after exactly `lengthMs`
    // of sound. False when it cannot begin; failed() has told why by then.
    bool start(const QString &path, int sampleRate, qint64 lengthMs);
    // Makes the source and reaches its server now, so that the next take begins at once (a
    // turn starts in the output's buffer time). Opens no microphone.
    void prepare();
    // Ends the take now, keeping what was recorded.
    void stop();
    bool isRecording() const { return m_recording; }

    // The current take, or the last one, as recorded so far (on the recorder's thread).
    const std::vector<qint16> &samples() const { return m_samples; }
    // From any thread: up to `max` samples of it from `from` on; `recording` says whether more
    // may come.
    qsizetype copySamples(size_t from, qint16 *out, qsizetype max, bool &recording) const;
    int sampleRate() const { return m_rate; }
    qint64 keptMs() const { return m_rate > 0 ? qint64(m_samples.size()) * 1000 / m_rate : 0; }
    QString path() const { return m_path; }

    static constexpr qint64 maxFreeTakeMs = 10 * 60 * 1000;

signals:
    // The first sample is kept.
    void soundBegan();
    // Each whole second of the take, as it is kept.
    void secondKept(qint64 ms);
    // A take ended with this much kept in `path`; an empty take leaves no file and no signal.
    void finished(const QString &path, qint64 ms);
    // Once per take, before its finished().
    void failed(TakeRecorder::Failure failure, const QString &detail);

private:
    void makeSource();
    void setRecording(bool on);
    void onSamples(const qint16 *samples, qsizetype count);
    void onSourceLost(const PlaybackFailure &failure);
    void end(bool fail, Failure failure = Failure::NoSource, const QString &detail = QString());

    SourceFactory m_makeSource;
    std::unique_ptr<AudioSource> m_source;
    TakeWriter m_writer;
    mutable QMutex m_samplesLock; // m_samples and m_recording, for copySamples()
    std::vector<qint16> m_samples;
    QString m_path;
    int m_rate = 0;
    qint64 m_limit = 0; // samples
    bool m_recording = false;
};
