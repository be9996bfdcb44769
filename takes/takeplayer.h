#pragma once

#include "audio/audiooutput.h"

#include <QBuffer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

// Plays one kept take through an output of its own, beside the lesson's.
class TakePlayer : public QObject
{
    Q_OBJECT

public:
    using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

    explicit TakePlayer(OutputFactory makeOutput, QObject *parent = nullptr);
    ~TakePlayer() override;

    // At `gain` percent (the player's volume, 0 when muted), as the learner's turn is heard back.
    // False with `failure` when the file is not a take or there is no output.
    bool play(const QString &path, int gain, PlaybackFailure &failure);
    void stop();
    bool isPlaying() const { return m_playing; }
    QString path() const { return m_path; }

signals:
    void finished();
    void failed(const PlaybackFailure &failure);

private:
    OutputFactory m_makeOutput;
    std::unique_ptr<AudioOutput> m_output;
    QBuffer m_sound;
    QTimer m_endCheck;
    QString m_path;
    bool m_playing = false;
};
