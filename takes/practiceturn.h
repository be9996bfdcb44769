#pragma once

#include "audio/pcmstream.h"
#include "takes/takerecorder.h"
#include "takes/takestore.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <utility>

class PlaybackEngine;

// Listen, recite, hear yourself: with turns recorded, each pause between two plays records the
// microphone for exactly that pause, and with hearing back on, the take is played at once
// after it, before the next play. A free take runs from a press to the next, or ten minutes.
// With turns off the engine plays as it always did.
class PracticeTurn : public QObject
{
    Q_OBJECT

public:
    enum class Status { Idle, Teacher, YourTurn, YourTake, FreeTake };
    Q_ENUM(Status)

    PracticeTurn(PlaybackEngine &engine, TakeRecorder &recorder, const TakeStore &store,
                 QObject *parent = nullptr);

    bool recordsTurns() const { return m_recordTurns; }
    void setRecordsTurns(bool on);
    bool hearsBack() const { return m_hearBack; }
    void setHearsBack(bool on);
    void toggleFreeTake();
    bool freeTakeRunning() const { return m_freeTake && m_recorder.isRecording(); }
    Status status() const { return m_status; }
    // Turns were turned on with no pause set, so one as long as the recording was taken; until
    // the status next changes.
    bool tookPause() const { return m_tookPause; }
    // How long the free take running has been recording.
    qint64 freeTakeMs() const { return freeTakeRunning() ? m_recorder.keptMs() : 0; }
    // The last free take ran to its limit and was kept; until the status next changes.
    bool freeTakeReachedLimit() const { return m_reachedLimit; }
    const TakeStore &store() const { return m_store; }
    void setStore(const TakeStore &store) { m_store = store; }
    // Phrase by phrase: a turn's take is named after the phrases it follows (an ascending
    // block's, all of them), first and last, as the phrase practice gives them for a passage.
    // Without, after the passage. A function, so that the sound side needs no window's parts.
    using PhrasesOf = std::function<std::pair<int, int>(int passage)>;
    void setPhrasesOf(PhrasesOf phrasesOf) { m_phrasesOf = std::move(phrasesOf); }

    // Free takes with no lesson loaded.
    static constexpr int freeTakeRate = 16000;

signals:
    void statusChanged(PracticeTurn::Status status);
    void settingsChanged();
    // A take was kept in the lesson's folder.
    void takeKept(const QString &path, qint64 ms);
    // Once per take that could not begin or was cut short.
    void failed(TakeRecorder::Failure failure, const QString &detail);

private:
    void onPartHeard(PcmStream::Part part, int ms);
    void onFailed(TakeRecorder::Failure failure, const QString &detail);
    qsizetype reply(qint16 *out, qsizetype max, bool &ended);
    void updateReply();
    void setStatus(Status status);
    bool begin(qint64 ms, int rate);

    PlaybackEngine &m_engine;
    TakeRecorder &m_recorder;
    TakeStore m_store;
    PhrasesOf m_phrasesOf;
    bool m_recordTurns = false;
    bool m_hearBack = true;
    bool m_freeTake = false;
    // Read by the reply, on the output's thread.
    std::atomic<bool> m_turnRecorded{false}; // the pause now heard has a take to play back
    std::atomic<size_t> m_replied{0};        // samples of it played back
    Status m_status = Status::Idle;
    bool m_tookPause = false;
    bool m_reachedLimit = false;
};
