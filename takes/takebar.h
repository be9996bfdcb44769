#pragma once

#include "takes/practiceturn.h"
#include "takes/takeplayer.h"
#include "takes/takerecorder.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class PhrasePractice;
class PlaybackEngine;
class QAction;
class QToolButton;
class TakeListDialog;

// The learner's voice in the practice row: "record my turn" and "hear me after" toggles, the
// free take button and the take list, each with a key that works anywhere in the window.
class TakeBar : public QWidget
{
    Q_OBJECT

public:
    explicit TakeBar(PlaybackEngine &engine, QWidget *parent = nullptr);
    ~TakeBar() override;

    // Where the microphone, the take playback and the folder opener come from; the program's own
    // unless set (an empty one keeps them). Takes are kept in `store`.
    void setSourceFactory(TakeRecorder::SourceFactory factory);
    void setOutputFactory(TakePlayer::OutputFactory factory);
    void setStore(const TakeStore &store);
    void setFolderOpener(std::function<void(const QString &folder)> open);
    // Phrase by phrase: turns are takes of their phrases, compared with those phrases.
    void setPhrases(const PhrasePractice *phrases);
    // The title of the lesson about to be loaded, for the take list's heading.
    void chooseLesson(const QString &title)
    {
        m_nextTitle = title;
        m_titlePending = true;
    }

    // What the status line says while turns are recorded or a free take runs; empty otherwise.
    QString statusText() const;
    QList<QAction *> takeActions() const;
    PracticeTurn &turn() { return m_turn; }
    const TakeRecorder &recorder() const { return m_recorder; }
    TakeListDialog *takeList();

    // The compare window of a take beside the teacher's passage: the lesson on screen, or its
    // A-B loop. One at a time: another take replaces it.
    void compareTake(const QString &takePath);
    // The newest take of the lesson on screen; none: says so.
    void compareLatest();
    QWidget *compareWindow() const { return m_compare; }

    // The player's own words for a take that failed.
    static QString failureText(TakeRecorder::Failure failure);

signals:
    void statusChanged();

private:
    void showFailure(TakeRecorder::Failure failure, const QString &detail);
    void playTake(const QString &path);
    void update();

    PlaybackEngine &m_engine;
    const PhrasePractice *m_phrases = nullptr;
    TakeRecorder::SourceFactory m_makeSource;
    TakePlayer::OutputFactory m_makeOutput;
    std::function<void(const QString &)> m_openFolder;
    TakeRecorder m_recorder;
    PracticeTurn m_turn;
    TakePlayer m_player;
    TakeListDialog *m_list = nullptr;
    QPointer<QWidget> m_compare;
    QString m_title; // of the lesson loaded; none when it came without a lesson's click
    QString m_nextTitle;
    bool m_titlePending = false;
    QAction *m_recordTurnAction = nullptr;
    QAction *m_hearBackAction = nullptr;
    QAction *m_freeTakeAction = nullptr;
    QAction *m_listAction = nullptr;
};
