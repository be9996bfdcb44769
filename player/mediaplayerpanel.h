#pragma once

#include "audio/playbackengine.h"
#include "player/mediaplayer.h"
#include "player/playeractions.h"
#include "player/unusedplayersettings.h"

#include <QWidget>
#include <memory>

class LessonMemory;
class PhrasePractice;
class PhraseStore;
class LoopControl;
class PlayerDisplay;
class PracticeStore;
class PracticeBar;
class TakeBar;
class QTimer;
class TransportBar;
struct PlayerSteps;

// The media player panel `WindowsMediaPlayer1` over the playback engine, in three rows: the
// display of what is loaded, its state and its time; the transport bar; the practice bar. Every
// action comes from one table and has a shortcut that works anywhere in the window. Its stored
// settings are Qt properties under the player's published names; the form sets them when the window
// is built.
class MediaPlayerPanel : public QWidget, public MediaPlayer, private PlayerControls
{
    Q_OBJECT
    Q_PROPERTY(QString URL READ URL WRITE setURL)
    Q_PROPERTY(double rate READ rate WRITE setRate)
    Q_PROPERTY(double currentPosition READ currentPosition WRITE setCurrentPosition)
    Q_PROPERTY(int playCount READ playCount WRITE setPlayCount)
    Q_PROPERTY(bool autoStart READ autoStart WRITE setAutoStart)
    Q_PROPERTY(int volume READ volume WRITE setVolume)
    Q_PROPERTY(bool mute READ mute WRITE setMute)
    Q_PROPERTY(bool enableContextMenu MEMBER m_enableContextMenu)
    Q_PROPERTY(bool enableErrorDialogs MEMBER m_enableErrorDialogs)
    // `enabled` is QWidget's own property; the others are those of UnusedPlayerSettings.

public:
    explicit MediaPlayerPanel(QWidget *parent = nullptr);
    ~MediaPlayerPanel() override;

    // Where this panel sends its sound from its next play on; the program's own outputs unless set.
    void setOutputFactory(PlaybackEngine::OutputFactory factory);

    PlayerControls &controls() override { return *this; }
    void setURL(const QString &path) override;
    // Where the lessons' recordings are: the title's tip names a file by its path there.
    void setLessonsFolder(const QString &folder);
    QString URL() const override { return m_engine.source(); }

    double rate() const { return m_engine.rate(); }
    void setRate(double rate) { m_engine.setRate(rate); }
    double currentPosition() const { return m_engine.position() / 1000.0; }
    void setCurrentPosition(double seconds);
    int playCount() const { return m_engine.playCount(); }
    void setPlayCount(int count) { m_engine.setPlayCount(count); }
    bool autoStart() const { return m_engine.autoStart(); }
    void setAutoStart(bool on) { m_engine.setAutoStart(on); }
    int volume() const { return m_engine.volume(); }
    void setVolume(int volume) { m_engine.setVolume(volume); }
    bool mute() const { return m_engine.isMuted(); }
    void setMute(bool on) { m_engine.setMuted(on); }

    PlaybackEngine &engine() { return m_engine; }
    // The learner's voice: turns, free takes and the take list.
    TakeBar &takeBar() { return *m_takes; }
    // Every action of the player, each with its object name and shortcut.
    QList<QAction *> playerActions() const { return m_actions.all(); }
    // Each lesson's practice kept in `store` from now on; without one nothing is kept.
    void setPracticeStore(PracticeStore *store);
    // The lesson about to be loaded, before the lesson click routine runs: its key and title.
    void chooseLesson(const QString &key, const QString &title) override;
    LessonMemory *lessonMemory() const { return m_memory.get(); }
    // Phrase by phrase, over the loaded recording.
    PhrasePractice &phrasePractice() { return *m_phrases; }
    // More entries for the context menu, after the player's own.
    void addMenuActions(const QList<QAction *> &actions) { m_menuExtras += actions; }

protected:
    bool event(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void stop() override;
    void play() override { m_engine.play(); }
    void pause() override { m_engine.pause(); }

    PlayerSteps steps();
    void showTime();
    void showPractice();
    void showFailure(const PlaybackFailure &failure);
    void showPhrases();

    PlaybackEngine::OutputFactory m_makeOutput;
    PlaybackEngine m_engine;
    PlayerActions m_actions;
    LoopControl *m_loop = nullptr;
    PlayerDisplay *m_display = nullptr;
    QString m_chosenTitle; // of the lesson chosen, until its recording is given
    TransportBar *m_transport = nullptr;
    PracticeBar *m_practice = nullptr;
    TakeBar *m_takes = nullptr;
    QTimer *m_ticker = nullptr;
    bool m_enableContextMenu = true;
    bool m_enableErrorDialogs = true;
    UnusedPlayerSettings m_unused;
    QList<QAction *> m_menuExtras;
    std::unique_ptr<PhraseStore> m_phraseStore;
    PhrasePractice *m_phrases = nullptr;
    // Last: it keeps the place of what plays when the panel goes, so the engine must still be.
    std::unique_ptr<LessonMemory> m_memory;
};
