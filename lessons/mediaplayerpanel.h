#pragma once

#include "audio/playbackengine.h"
#include "lessons/mediaplayer.h"

#include <QWidget>

class QAction;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSlider;
class QSpinBox;
class QTimer;
class QToolButton;
class SeekSlider;
class TakeBar;

// The media player panel `WindowsMediaPlayer1`: a display of what is loaded, its state and its
// time, the transport, and the practice tools (repeat count, pause between repeats, speed, A-B
// loop), over the playback engine. Every action has a shortcut that works anywhere in the window.
// Its 23 stored settings are Qt properties under the player's published names; the form sets them
// when the window is built.
class MediaPlayerPanel : public QWidget, public MediaPlayer, private PlayerControls
{
    Q_OBJECT
    Q_PROPERTY(QString URL READ URL WRITE setURL)
    Q_PROPERTY(double rate READ rate WRITE setRate)
    Q_PROPERTY(int balance READ balance WRITE setBalance)
    Q_PROPERTY(double currentPosition READ currentPosition WRITE setCurrentPosition)
    Q_PROPERTY(QString defaultFrame MEMBER m_defaultFrame)
    Q_PROPERTY(int playCount READ playCount WRITE setPlayCount)
    Q_PROPERTY(bool autoStart READ autoStart WRITE setAutoStart)
    Q_PROPERTY(int currentMarker MEMBER m_currentMarker)
    Q_PROPERTY(bool invokeURLs MEMBER m_invokeURLs)
    Q_PROPERTY(QString baseURL MEMBER m_baseURL)
    Q_PROPERTY(int volume READ volume WRITE setVolume)
    Q_PROPERTY(bool mute READ mute WRITE setMute)
    Q_PROPERTY(QString uiMode MEMBER m_uiMode)
    Q_PROPERTY(bool stretchToFit MEMBER m_stretchToFit)
    Q_PROPERTY(bool windowlessVideo MEMBER m_windowlessVideo)
    Q_PROPERTY(bool enableContextMenu MEMBER m_enableContextMenu)
    Q_PROPERTY(bool fullScreen MEMBER m_fullScreen)
    Q_PROPERTY(QString SAMIStyle MEMBER m_samiStyle)
    Q_PROPERTY(QString SAMILang MEMBER m_samiLang)
    Q_PROPERTY(QString SAMIFilename MEMBER m_samiFilename)
    Q_PROPERTY(QString captioningID MEMBER m_captioningId)
    Q_PROPERTY(bool enableErrorDialogs MEMBER m_enableErrorDialogs)
    // `enabled` is QWidget's own property.

public:
    explicit MediaPlayerPanel(QWidget *parent = nullptr);
    ~MediaPlayerPanel() override;

    // Where panels made from now on send their sound; tests put a fake output in place.
    static void setOutputFactory(PlaybackEngine::OutputFactory factory);

    PlayerControls &controls() override { return *this; }
    void setURL(const QString &path) override;
    QString URL() const override { return m_engine.source(); }

    double rate() const { return m_engine.rate(); }
    void setRate(double rate) { m_engine.setRate(rate); }
    int balance() const { return m_balance; }
    void setBalance(int balance) { m_balance = qBound(-100, balance, 100); }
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
    // Every action of the player, with its shortcut, for menus and for tests.
    QList<QAction *> playerActions() const;
    // The pause choices in the order the list offers them: none, 1 s, 2 s, 3 s, as long as a play.
    static QList<int> pauseChoices();
    // The player's own words for a failure, for its dialog and its display.
    static QString failureText(const PlaybackFailure &failure);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void stop() override;
    void play() override;
    void pause() override;

    void buildControls();
    void togglePlay();
    void seekBy(qint64 ms);
    void updateDisplay();
    void showFailure(const PlaybackFailure &failure);
    void buildPracticeActions();
    void updatePractice();
    void markLoopStart(qint64 ms);
    void markLoopEnd(qint64 ms);
    void clearLoop();
    void showSeekMenu(const QPoint &pos);

    PlaybackEngine m_engine;
    QLabel *m_title = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_time = nullptr;
    QToolButton *m_playButton = nullptr;
    QToolButton *m_stopButton = nullptr;
    QToolButton *m_muteButton = nullptr;
    SeekSlider *m_seek = nullptr;
    QSlider *m_volumeSlider = nullptr;
    QAction *m_playAction = nullptr;
    QAction *m_stopAction = nullptr;
    QAction *m_muteAction = nullptr;
    QAction *m_louderAction = nullptr;
    QAction *m_quieterAction = nullptr;
    QAction *m_backAction = nullptr;
    QAction *m_forwardAction = nullptr;
    QAction *m_moreRepeatsAction = nullptr;
    QAction *m_fewerRepeatsAction = nullptr;
    QAction *m_nextPauseAction = nullptr;
    QAction *m_fasterAction = nullptr;
    QAction *m_slowerAction = nullptr;
    QAction *m_normalSpeedAction = nullptr;
    QAction *m_loopStartAction = nullptr;
    QAction *m_loopEndAction = nullptr;
    QAction *m_clearLoopAction = nullptr;
    QSpinBox *m_repeats = nullptr;
    QComboBox *m_pause = nullptr;
    QDoubleSpinBox *m_speed = nullptr;
    QToolButton *m_loopStartButton = nullptr;
    QToolButton *m_loopEndButton = nullptr;
    QToolButton *m_clearLoopButton = nullptr;
    qint64 m_markA = -1; // ms; an A mark waiting for its B
    QTimer *m_ticker = nullptr;
    TakeBar *m_takes = nullptr;
    QString m_lastFailure;

    // Stored settings that act on video, captions and links only; held, not used.
    int m_balance = 0;
    QString m_defaultFrame;
    int m_currentMarker = 0;
    bool m_invokeURLs = true;
    QString m_baseURL;
    QString m_uiMode = QStringLiteral("full");
    bool m_stretchToFit = false;
    bool m_windowlessVideo = false;
    bool m_enableContextMenu = true;
    bool m_fullScreen = false;
    QString m_samiStyle;
    QString m_samiLang;
    QString m_samiFilename;
    QString m_captioningId;
    bool m_enableErrorDialogs = true;
};
