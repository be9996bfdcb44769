/*
 * Records the learner in the pauses of playback, or in one free take, and can play a turn back.
 * The engine's partHeard drives the turns: a Pause starts a recording of its length through
 * begin(), and in the Reply the output's thread draws the samples through reply(). m_turnRecorded
 * says whether there is a turn to draw from. m_freeTake marks a take that changes of playback
 * neither stop nor replace.
 */
#include "takes/practiceturn.h"

#include "audio/playbackengine.h"

PracticeTurn::PracticeTurn(PlaybackEngine &engine, TakeRecorder &recorder, const TakeStore &store,
                           QObject *parent)
    : QObject(parent), m_engine(engine), m_recorder(recorder), m_store(store)
{
    connect(&m_engine, &PlaybackEngine::partHeard, this, &PracticeTurn::onPartHeard);
    connect(&m_engine, &PlaybackEngine::stateChanged, this, [this](PlaybackEngine::State state) {
        if (state == PlaybackEngine::State::Playing)
            return;
        // A pause or a stop in the learner's turn ends the take there.
        if (!m_freeTake && m_recorder.isRecording())
            m_recorder.stop();
        m_turnRecorded = false;
        if (!m_freeTake)
            setStatus(Status::Idle);
    });
    connect(&m_recorder, &TakeRecorder::failed, this, &PracticeTurn::onFailed);
    connect(&m_recorder, &TakeRecorder::secondKept, this, [this] {
        if (m_freeTake)
            emit statusChanged(m_status);
    });
    connect(&m_recorder, &TakeRecorder::finished, this, [this](const QString &path, qint64 ms) {
        if (m_freeTake) {
            m_freeTake = false;
            setStatus(m_engine.state() == PlaybackEngine::State::Playing && m_recordTurns
                          ? Status::Teacher
                          : Status::Idle);
            if (ms >= TakeRecorder::maxFreeTakeMs) {
                // Set after setStatus(), which clears it, and so statusChanged is sent once more
                // for listeners to see it.
                m_reachedLimit = true;
                emit statusChanged(m_status);
            }
        }
        emit takeKept(path, ms);
    });
}

void PracticeTurn::setRecordsTurns(bool on)
{
    if (on == m_recordTurns)
        return;
    m_recordTurns = on;
    // A turn is recorded in the pause: without one there would be nothing to record.
    if (on && m_engine.pauseMs() == 0) {
        m_engine.setPauseMs(PcmStream::pauseAsPlay);
        // Holds until the next real change of status, when setStatus() clears it.
        m_tookPause = true;
    }
    m_engine.setTellsParts(on);
    if (on)
        m_recorder.prepare();
    if (!on && !m_freeTake && m_recorder.isRecording())
        m_recorder.stop();
    if (!on && !m_freeTake)
        setStatus(Status::Idle);
    updateReply();
    emit settingsChanged();
}

void PracticeTurn::setHearsBack(bool on)
{
    if (on == m_hearBack)
        return;
    m_hearBack = on;
    updateReply();
    emit settingsChanged();
}

void PracticeTurn::updateReply()
{
    if (m_recordTurns && m_hearBack)
        m_engine.setReply(
            [this](qint16 *out, qsizetype max, bool &ended) { return reply(out, max, ended); });
    else
        m_engine.setReply(nullptr);
}

bool PracticeTurn::begin(qint64 ms, int rate)
{
    QString error;
    const int passage = m_engine.passageBeforePause();
    // Without a phrase lookup, or with a negative passage, the passage stands as both ends of the
    // range: 4 gives 4 to 4.
    const auto [first, last] =
        m_phrasesOf && passage >= 0 ? m_phrasesOf(passage) : std::pair<int, int>{passage, passage};
    const QString path = m_store.newTakePath(m_engine.source(), error, first, last);
    if (path.isEmpty()) {
        onFailed(TakeRecorder::Failure::NotWritten, error);
        return false;
    }
    return m_recorder.start(path, rate, ms);
}

void PracticeTurn::toggleFreeTake()
{
    if (freeTakeRunning()) {
        m_recorder.stop();
        return;
    }
    // A free take replaces a turn that is recording.
    m_recorder.stop();
    m_turnRecorded = false;
    const int rate = m_engine.sampleRate() > 0 ? m_engine.sampleRate() : freeTakeRate;
    // Set before begin(), because onFailed() reads it when no path can be had: a failed free take
    // then leaves the recording of turns switched on.
    m_freeTake = true;
    if (!begin(TakeRecorder::maxFreeTakeMs, rate)) {
        m_freeTake = false;
        return;
    }
    setStatus(Status::FreeTake);
}

void PracticeTurn::onPartHeard(PcmStream::Part part, int ms)
{
    if (!m_recordTurns || m_freeTake)
        return;
    switch (part) {
    case PcmStream::Part::Play:
        setStatus(Status::Teacher);
        break;
    case PcmStream::Part::Pause:
        // Back to the start before the new recording begins, so that reply() does not carry on
        // from where the last turn ended.
        m_replied = 0;
        m_turnRecorded = ms > 0 && begin(ms, m_engine.sampleRate());
        setStatus(m_turnRecorded ? Status::YourTurn : Status::Teacher);
        break;
    case PcmStream::Part::Reply:
        // reply() may have drained a short turn and cleared m_turnRecorded before this is handled;
        // m_replied above 0 still shows that something was played.
        if (m_turnRecorded || m_replied > 0)
            setStatus(Status::YourTake);
        break;
    }
}

// On the output's thread, inside the stream's read.
qsizetype PracticeTurn::reply(qint16 *out, qsizetype max, bool &ended)
{
    if (!m_turnRecorded) {
        ended = true;
        return 0;
    }
    bool recording = false;
    const qsizetype n = m_recorder.copySamples(m_replied, out, max, recording);
    if (n > 0) {
        m_replied += size_t(n);
        return n;
    }
    // No samples while the recorder still runs means none yet, so the reply stays open; it ends
    // only when the recording is over and fully copied.
    ended = !recording;
    if (ended)
        m_turnRecorded = false;
    return 0;
}

void PracticeTurn::onFailed(TakeRecorder::Failure failure, const QString &detail)
{
    // Practice goes on without recording; the learner turns it on again once the microphone
    // is back.
    const bool wasFree = m_freeTake;
    m_freeTake = false;
    m_turnRecorded = m_turnRecorded && m_recorder.isRecording();
    if (!wasFree && m_recordTurns) {
        m_recordTurns = false;
        m_engine.setTellsParts(false);
        updateReply();
        emit settingsChanged();
    }
    setStatus(Status::Idle);
    emit failed(failure, detail);
}

void PracticeTurn::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    // Both hints belong to the status they were set in. Setting the same status again returns
    // above and keeps them.
    m_tookPause = false;
    m_reachedLimit = false;
    emit statusChanged(status);
}
