#pragma once

#include "audio/amrformat.h"
#include "audio/audiooutput.h"
#include "audio/pcmstream.h"
#include "audio/playbackfailure.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class AmrFile;

// The player's state machine over one loaded recording. Everything runs on the thread that owns
// it; the output pulls decoded sound as it needs it.
class PlaybackEngine : public QObject
{
    Q_OBJECT

public:
    enum class State { Empty, Stopped, Playing, Paused };
    Q_ENUM(State)
    using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

    // The output is made at the first play, not before: start-up stays fast and silent.
    explicit PlaybackEngine(OutputFactory makeOutput, QObject *parent = nullptr);
    ~PlaybackEngine() override;

    // Replaces the current item at once; with autoStart it plays. An empty path unloads.
    void setSource(const QString &path);
    QString source() const { return m_source; }
    bool isLoaded() const { return m_file != nullptr; }

    void play();
    void pause();
    void stop();
    State state() const { return m_state; }

    // Milliseconds within the current play, exact to one 20 ms frame.
    qint64 position() const;
    void setPosition(qint64 ms);
    // The position as heard: less what the output holds and has not played yet.
    qint64 heardPosition();
    qint64 duration() const;

    // 1 to 99 plays of each item.
    int playCount() const { return m_playCount; }
    void setPlayCount(int count);
    static constexpr int maxPlayCount = 99;

    // Silence between plays: 0 for none, milliseconds, or PcmStream::pauseAsPlay.
    int pauseMs() const { return m_pauseMs; }
    void setPauseMs(int ms);
    // Playing, in the pause between two plays (as handed to the output, a buffer ahead).
    bool inPause() const;

    // Speed that keeps the pitch, 0.5 to 1.5 in steps of 0.05; 1.0 is the plain decode.
    double rate() const { return m_rate; }
    void setRate(double rate);
    static constexpr double minRate = 0.5;
    static constexpr double maxRate = 1.5;
    static constexpr double rateStep = 0.05;

    // An A-B passage of the current item, in whole frames, that repeats until cleared. A new
    // item clears it. Milliseconds, -1 when there is none.
    bool hasLoop() const { return m_loopFrom >= 0; }
    qint64 loopStart() const { return hasLoop() ? m_loopFrom * AmrFormat::frameMs : -1; }
    qint64 loopEnd() const { return hasLoop() ? m_loopTo * AmrFormat::frameMs : -1; }
    void setLoop(qint64 fromMs, qint64 toMs);
    void clearLoop();
    // Passages of the current item played in turn, each as many times as the plays say, with the
    // pause after each play (phrase by phrase); none for the whole item. A new item clears them;
    // an A-B loop overrides them while it is set.
    using Passage = PcmStream::Passage;
    void setPassages(const std::vector<Passage> &passages);
    const std::vector<Passage> &passages() const { return m_passages; }
    // The passage playing (or to be played first), -1 without passages.
    int passage() const;
    // Passage `index` from its first play: at once while playing, at the next play otherwise.
    void startPassage(int index);
    // In a pause: the passage whose play it follows; -1 without passages or in an A-B loop.
    int passageBeforePause() const
    {
        return m_stream && !m_passages.empty() && !hasLoop() ? m_stream->passageBeforePause() : -1;
    }
    bool autoStart() const { return m_autoStart; }
    void setAutoStart(bool on) { m_autoStart = on; }
    int volume() const { return m_volume; }
    void setVolume(int volume);
    bool isMuted() const { return m_muted; }
    void setMuted(bool on);

    AudioOutput *output() const { return m_output.get(); }
    // The learner's take after each pause, before the next play; none to leave the pauses as
    // they are.
    void setReply(PcmStream::Reply reply);
    // Whether partHeard() is emitted: it asks the output for its latency each time.
    void setTellsParts(bool on) { m_tellsParts = on; }
    // The rate of the loaded recording, at which a reply hands over its samples; 0 if none.
    int sampleRate() const;

signals:
    void stateChanged(PlaybackEngine::State state);
    void sourceChanged(const QString &path);
    void volumeChanged(int volume);
    void mutedChanged(bool muted);
    // The repeat count, the pause, the speed or the loop changed.
    void practiceChanged();
    // The last play came to its end by itself (not stopped, not left for another item).
    void playedToEnd();
    // One report for each failure, delivered after the call that met it has returned, so that
    // a caller that meets the same failure twice in one go (setSource then play) hears of it once.
    void failed(const PlaybackFailure &failure);
    // A play, a pause (`ms` long) or a reply begins to be heard, as near as the output can tell;
    // only while parts are told (setTellsParts).
    void partHeard(PcmStream::Part part, int ms);

private:
    void setState(State state);
    void report(const PlaybackFailure &failure);
    void onOutputFailed(const PlaybackFailure &failure);
    void onStreamFinished();
    void stopOutput();
    bool load();
    void onPartBegan(PcmStream::Part part, qint64 atByte, int ms);
    qint64 frameCount() const;

    OutputFactory m_makeOutput;
    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<AmrFile> m_file;
    std::unique_ptr<PcmStream> m_stream;
    QString m_source;
    State m_state = State::Empty;
    qint64 m_startFrame = 0; // where play() starts when stopped
    int m_playCount = 1;
    int m_pauseMs = 0;
    double m_rate = 1.0;
    qint64 m_loopFrom = -1; // frames
    qint64 m_loopTo = -1;
    std::vector<Passage> m_passages;
    int m_startPassage = 0; // where play() starts when stopped
    bool m_autoStart = true;
    int m_volume = 100;
    bool m_muted = false;
    bool m_autoStartFailed = false;
    bool m_reportPending = false;
    PlaybackFailure m_pendingReport;
    QTimer m_scanTimer; // the rest of a long file, a piece at a time
    PcmStream::Reply m_reply;
    quint64 m_partsGeneration = 0; // parts told of a play that has stopped are not heard
    bool m_tellsParts = false;
};
