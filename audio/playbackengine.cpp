#include "audio/playbackengine.h"

#include "audio/amrfile.h"
#include "audio/audiolog.h"

#include <cmath>
#include <utility>

PlaybackEngine::PlaybackEngine(OutputFactory makeOutput, QObject *parent)
    : QObject(parent), m_makeOutput(std::move(makeOutput))
{
    qRegisterMetaType<PlaybackFailure>();
    // A few milliseconds of scanning at a time, so that the window never waits for it.
    static constexpr qint64 scanStepBytes = 1 << 20;
    m_scanTimer.setInterval(5);
    connect(&m_scanTimer, &QTimer::timeout, this, [this] {
        if (!m_file) {
            m_scanTimer.stop();
            return;
        }
        const QMutexLocker lock(&m_stream->lock());
        if (!m_file->scanMore(scanStepBytes))
            m_scanTimer.stop();
    });
}

PlaybackEngine::~PlaybackEngine()
{
    stopOutput();
}

void PlaybackEngine::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void PlaybackEngine::report(const PlaybackFailure &failure)
{
    if (m_reportPending && m_pendingReport.kind == failure.kind &&
        m_pendingReport.path == failure.path)
        return;
    m_reportPending = true;
    m_pendingReport = failure;
    qCInfo(lcAudio) << "cannot play" << failure.path << ":" << failureName(failure.kind)
                    << failure.byteOffset << failure.detail;
    QMetaObject::invokeMethod(
        this,
        [this, failure] {
            m_reportPending = false;
            emit failed(failure);
        },
        Qt::QueuedConnection);
}

void PlaybackEngine::stopOutput()
{
    ++m_partsGeneration;
    if (m_output)
        m_output->stop();
}

void PlaybackEngine::setSource(const QString &path)
{
    m_autoStartFailed = false;
    stopOutput();
    m_scanTimer.stop();
    m_stream.reset();
    m_file.reset();
    m_startFrame = 0;
    m_source = path;
    clearLoop();
    m_passages.clear();
    m_startPassage = 0;
    setState(State::Empty);
    emit sourceChanged(path);
    if (path.isEmpty())
        return;
    if (load() && m_autoStart) {
        play();
        // A lesson click sets the source and then calls play(): when the automatic start has
        // just failed, that play() would only meet the same failure again.
        m_autoStartFailed = m_state != State::Playing;
    }
}

bool PlaybackEngine::load()
{
    PlaybackFailure failure;
    m_file = AmrFile::open(m_source, failure);
    if (!m_file) {
        report(failure);
        return false;
    }
    m_stream = std::make_unique<PcmStream>(*m_file);
    connect(m_stream.get(), &PcmStream::finished, this, &PlaybackEngine::onStreamFinished);
    connect(m_stream.get(), &PcmStream::partBegan, this, &PlaybackEngine::onPartBegan);
    m_stream->setReply(m_reply);
    if (!m_file->isScanned())
        m_scanTimer.start();
    setState(State::Stopped);
    return true;
}

void PlaybackEngine::play()
{
    if (std::exchange(m_autoStartFailed, false))
        return;
    if (m_state == State::Playing)
        return;
    if (m_state == State::Paused) {
        m_output->resume();
        setState(State::Playing);
        return;
    }
    // An item that failed to open is tried again: the file may be there now.
    if (!m_file && (m_source.isEmpty() || !load()))
        return;
    if (!m_output) {
        m_output = m_makeOutput();
        m_output->setFailureHandler([this](const PlaybackFailure &f) { onOutputFailed(f); });
    }
    PlaybackFailure failure;
    failure.path = m_source;
    m_stream->setPlayCount(m_playCount);
    m_stream->setPauseMs(m_pauseMs);
    m_stream->setTempo(m_rate);
    if (hasLoop()) {
        m_stream->setLoop(m_loopFrom, m_loopTo);
        if (m_startFrame < m_loopFrom || m_startFrame >= m_loopTo)
            m_startFrame = m_loopFrom;
    } else {
        m_stream->clearLoop();
    }
    m_stream->setGain(m_volume, m_muted);
    m_stream->setDrainMs(m_output->drainMs());
    m_stream->setPassages(m_passages);
    if (!m_passages.empty() && !hasLoop())
        m_stream->startPassage(m_startPassage);
    else
        m_stream->restart(m_startFrame);
    if (!m_output->start(m_stream.get(), m_stream->format(), failure)) {
        report(failure);
        return;
    }
    setState(State::Playing);
}

void PlaybackEngine::pause()
{
    if (m_state != State::Playing)
        return;
    ++m_partsGeneration;
    m_output->suspend();
    setState(State::Paused);
}

void PlaybackEngine::stop()
{
    if (m_state == State::Empty)
        return;
    stopOutput();
    m_startFrame = 0;
    m_startPassage = 0;
    setState(State::Stopped);
}

void PlaybackEngine::onStreamFinished()
{
    // A report from before a restart or seek is stale.
    if (m_stream && m_stream->soundEnded()) {
        stop();
        emit playedToEnd();
    }
}

void PlaybackEngine::onOutputFailed(const PlaybackFailure &failure)
{
    PlaybackFailure f = failure;
    f.path = m_source;
    if (m_state == State::Playing || m_state == State::Paused) {
        m_startFrame = 0;
        setState(State::Stopped);
    }
    report(f);
}

qint64 PlaybackEngine::position() const
{
    if (!m_stream)
        return 0;
    const qint64 frame =
        m_state == State::Playing || m_state == State::Paused ? m_stream->frame() : m_startFrame;
    return frame * AmrFormat::frameMs;
}

qint64 PlaybackEngine::heardPosition()
{
    if (!m_output || (m_state != State::Playing && m_state != State::Paused))
        return position();
    // The output's delay is in time heard, which the speed stretched. Asking it takes a round
    // trip to the server, while the feed goes on: the position is read after it, so that the
    // delay counts all that was handed over up to then (read before, on a loaded machine the
    // place kept was found 50 ms short).
    const qint64 held = qint64(std::llround(double(m_output->unheardMs()) * m_rate));
    const qint64 at = position();
    // The frame nearest to what is being heard.
    const qint64 heard = qMax<qint64>(0, at - held) + AmrFormat::frameMs / 2;
    return heard / AmrFormat::frameMs * AmrFormat::frameMs;
}

void PlaybackEngine::setPosition(qint64 ms)
{
    if (!m_file)
        return;
    const qint64 frame = qBound<qint64>(0, ms / AmrFormat::frameMs, frameCount());
    if (m_state == State::Playing || m_state == State::Paused) {
        ++m_partsGeneration;
        m_stream->seekToFrame(frame);
    } else
        m_startFrame = frame;
}

// The output may be reading the file meanwhile, and it scans as it reads.
qint64 PlaybackEngine::frameCount() const
{
    const QMutexLocker lock(&m_stream->lock());
    return m_file->frameCount();
}

qint64 PlaybackEngine::duration() const
{
    if (!m_file)
        return 0;
    const QMutexLocker lock(&m_stream->lock());
    return m_file->index().durationMs();
}

void PlaybackEngine::setPlayCount(int count)
{
    count = qBound(1, count, maxPlayCount);
    if (count == m_playCount)
        return;
    m_playCount = count;
    if (m_stream)
        m_stream->setPlayCount(m_playCount);
    emit practiceChanged();
}

void PlaybackEngine::setPauseMs(int ms)
{
    ms = ms == PcmStream::pauseAsPlay ? ms : qMax(0, ms);
    if (ms == m_pauseMs)
        return;
    m_pauseMs = ms;
    if (m_stream)
        m_stream->setPauseMs(ms);
    emit practiceChanged();
}

bool PlaybackEngine::inPause() const
{
    return m_state == State::Playing && m_stream && m_stream->inPause();
}

void PlaybackEngine::setRate(double rate)
{
    // Whole steps, so that 1.0 is exactly 1.0 and the stretcher is bypassed.
    const double steps = std::round(qBound(minRate, rate, maxRate) / rateStep);
    rate = steps * 5 / 100.0;
    if (rate == m_rate)
        return;
    m_rate = rate;
    if (m_stream)
        m_stream->setTempo(rate);
    emit practiceChanged();
}

void PlaybackEngine::setLoop(qint64 fromMs, qint64 toMs)
{
    if (!m_file)
        return;
    const qint64 frames = frameCount();
    const qint64 from = qBound<qint64>(0, fromMs / AmrFormat::frameMs, frames);
    const qint64 to = qBound<qint64>(0, toMs / AmrFormat::frameMs, frames);
    if (to <= from) {
        clearLoop();
        return;
    }
    if (from == m_loopFrom && to == m_loopTo)
        return;
    m_loopFrom = from;
    m_loopTo = to;
    if (m_stream)
        m_stream->setLoop(from, to);
    if (m_state == State::Stopped)
        m_startFrame = from;
    emit practiceChanged();
}

void PlaybackEngine::clearLoop()
{
    if (!hasLoop())
        return;
    m_loopFrom = m_loopTo = -1;
    if (m_stream)
        m_stream->clearLoop();
    emit practiceChanged();
}

void PlaybackEngine::setPassages(const std::vector<Passage> &passages)
{
    if (!m_file)
        return;
    {
        // Passages reach to the end of the recording: it is scanned all first.
        const QMutexLocker lock(&m_stream->lock());
        while (m_file->scanMore(1 << 20)) {
        }
    }
    m_passages = passages;
    m_startPassage = 0;
    m_stream->setPassages(m_passages);
    // Playing on: the passage that holds the position plays next.
    if (m_state == State::Playing || m_state == State::Paused) {
        if (!m_passages.empty() && !hasLoop()) {
            const qint64 at = m_stream->frame();
            int index = 0;
            while (index + 1 < int(m_passages.size()) && m_passages[size_t(index)].toFrame <= at)
                ++index;
            ++m_partsGeneration;
            m_stream->startPassage(index);
        }
    }
    emit practiceChanged();
}

int PlaybackEngine::passage() const
{
    if (m_passages.empty())
        return -1;
    if ((m_state == State::Playing || m_state == State::Paused) && m_stream->passage() >= 0)
        return m_stream->passage();
    return m_startPassage;
}

void PlaybackEngine::startPassage(int index)
{
    if (m_passages.empty())
        return;
    index = qBound(0, index, int(m_passages.size()) - 1);
    if (m_state == State::Playing && m_output) {
        // What the output already holds is dropped, so that the phrase is heard as soon as a
        // lesson click's first sound is: the output starts afresh, as at a play.
        stopOutput();
        m_stream->startPassage(index);
        PlaybackFailure failure;
        failure.path = m_source;
        if (!m_output->start(m_stream.get(), m_stream->format(), failure)) {
            m_startFrame = 0;
            setState(State::Stopped);
            report(failure);
        }
    } else if (m_state == State::Paused) {
        ++m_partsGeneration;
        m_stream->startPassage(index);
    } else {
        m_startPassage = index;
    }
}

void PlaybackEngine::setVolume(int volume)
{
    volume = qBound(0, volume, 100);
    if (volume == m_volume)
        return;
    m_volume = volume;
    if (m_stream)
        m_stream->setGain(m_volume, m_muted);
    emit volumeChanged(volume);
}

void PlaybackEngine::setMuted(bool on)
{
    if (on == m_muted)
        return;
    m_muted = on;
    if (m_stream)
        m_stream->setGain(m_volume, m_muted);
    emit mutedChanged(on);
}

void PlaybackEngine::setReply(PcmStream::Reply reply)
{
    m_reply = std::move(reply);
    if (m_stream)
        m_stream->setReply(m_reply);
}

int PlaybackEngine::sampleRate() const
{
    return m_file ? AmrFormat::sampleRate(m_file->band()) : 0;
}

// The part was made `ahead` of what the output has read; what it has read is heard after its
// latency.
void PlaybackEngine::onPartBegan(PcmStream::Part part, qint64 atByte, int ms)
{
    if (!m_tellsParts || m_state != State::Playing || !m_stream)
        return;
    const PcmFormat format = m_stream->format();
    const qint64 latency = m_output ? qMax<qint64>(0, m_output->unheardMs()) * 1000 : 0;
    const qint64 bytesPerSecond = qint64(format.bytesPerFrame()) * format.sampleRate;
    const qint64 ahead =
        (atByte - m_stream->bytesRead()) * 1000000 / qMax<qint64>(1, bytesPerSecond);
    const qint64 inMs = qMax<qint64>(0, (latency + ahead + 500) / 1000);
    const quint64 generation = m_partsGeneration;
    QTimer::singleShot(std::chrono::milliseconds(inMs), Qt::PreciseTimer, this,
                       [this, generation, part, ms] {
                           if (generation == m_partsGeneration && m_state == State::Playing)
                               emit partHeard(part, ms);
                       });
}
