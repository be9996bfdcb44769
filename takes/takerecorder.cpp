/*
 * Records one take at a time, into memory and into a file together. start() opens the file and
 * then the source, whose blocks arrive in onSamples(); the length limit, stop(), a lost source and
 * a failed write all finish through end(). The samples in memory can be read during the take
 * through copySamples(), with m_samplesLock guarding them and the recording flag.
 */
#include "takes/takerecorder.h"

#include <QFile>
#include <QLoggingCategory>

// Warnings and above by default: the debug and info lines written to this category appear only
// when logging rules enable them.
Q_LOGGING_CATEGORY(lcTakes, "nemlor.takes", QtWarningMsg)

TakeRecorder::TakeRecorder(SourceFactory makeSource, QObject *parent)
    : QObject(parent), m_makeSource(std::move(makeSource))
{
}

TakeRecorder::~TakeRecorder()
{
    if (m_source)
        m_source->stop();
}

bool TakeRecorder::start(const QString &path, int sampleRate, qint64 lengthMs)
{
    stop();
    {
        const QMutexLocker lock(&m_samplesLock);
        m_samples.clear();
    }
    m_path = path;
    m_rate = sampleRate;
    // The limit is counted in samples: 3000 ms at 16000 Hz is 48000.
    m_limit = lengthMs * sampleRate / 1000;
    // The file first: a folder that cannot be written never opens the microphone.
    if (!m_writer.open(path, sampleRate)) {
        qCDebug(lcTakes) << "cannot write" << path << m_writer.errorString();
        emit failed(Failure::NotWritten, m_writer.errorString());
        return false;
    }
    makeSource();
    PlaybackFailure failure;
    if (!m_source->start(sampleRate, failure)) {
        // Closed before it is removed, so that a refused microphone leaves no empty take behind.
        m_writer.close();
        QFile::remove(path);
        qCDebug(lcTakes) << "no source:" << failure.detail;
        emit failed(Failure::NoSource, failure.detail);
        return false;
    }
    setRecording(true);
    qCDebug(lcTakes) << "take" << path << sampleRate << "Hz," << lengthMs << "ms at most";
    return true;
}

void TakeRecorder::makeSource()
{
    if (m_source)
        return;
    m_source = m_makeSource();
    m_source->setSamplesHandler([this](const qint16 *s, qsizetype n) { onSamples(s, n); });
    m_source->setFailureHandler([this](const PlaybackFailure &f) { onSourceLost(f); });
}

void TakeRecorder::prepare()
{
    makeSource();
    if (!m_recording)
        m_source->prepare();
}

void TakeRecorder::stop()
{
    if (m_recording)
        end(false);
}

void TakeRecorder::onSamples(const qint16 *samples, qsizetype count)
{
    if (!m_recording)
        return;
    const qint64 room = m_limit - qint64(m_samples.size());
    // The last block is cut to fit: with 47900 of 48000 samples held, a block of 480 gives 100.
    count = qsizetype(qMin<qint64>(count, room));
    if (count <= 0)
        return;
    const bool first = m_samples.empty();
    const qint64 secondsBefore = qint64(m_samples.size()) / m_rate;
    {
        const QMutexLocker lock(&m_samplesLock);
        m_samples.insert(m_samples.end(), samples, samples + count);
    }
    if (first)
        emit soundBegan();
    // Sent when a block crosses a full second: from 15900 to 16200 samples at 16000 Hz reports
    // 1000.
    if (const qint64 seconds = qint64(m_samples.size()) / m_rate; seconds > secondsBefore)
        emit secondKept(seconds * 1000);
    if (!m_writer.write(samples, count)) {
        end(true, Failure::NotWritten, m_writer.errorString());
        return;
    }
    if (qint64(m_samples.size()) >= m_limit)
        end(false);
}

void TakeRecorder::onSourceLost(const PlaybackFailure &failure)
{
    if (m_recording)
        end(true, Failure::SourceLost, failure.detail);
}

void TakeRecorder::end(bool fail, Failure failure, const QString &detail)
{
    // Cleared first, so that blocks or a loss reported while the source stops are ignored.
    setRecording(false);
    m_source->stop();
    m_writer.close();
    // What a failed write left holds only what its header covers.
    const qint64 kept = m_writer.samples();
    if (fail)
        emit failed(failure, detail);
    // A take cut short is still kept if the file holds samples, so failed and finished can both be
    // sent, in that order.
    if (kept == 0) {
        QFile::remove(m_path);
        return;
    }
    emit finished(m_path, kept * 1000 / m_rate);
}

void TakeRecorder::setRecording(bool on)
{
    const QMutexLocker lock(&m_samplesLock);
    m_recording = on;
}

qsizetype TakeRecorder::copySamples(size_t from, qint16 *out, qsizetype max, bool &recording) const
{
    const QMutexLocker lock(&m_samplesLock);
    // Read under the same lock as the samples, so a result of 0 with recording false means the
    // take is used up, not just waiting for more.
    recording = m_recording;
    if (from >= m_samples.size())
        return 0;
    const qsizetype n = qsizetype(qMin(size_t(max), m_samples.size() - from));
    std::copy_n(m_samples.begin() + qsizetype(from), n, out);
    return n;
}
