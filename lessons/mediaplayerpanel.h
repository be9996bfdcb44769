#pragma once

#include "lessons/mediaplayer.h"

#include <QWidget>

// The media player panel `WindowsMediaPlayer1`. Its 23 stored settings are Qt properties under
// the player's published names; the form sets them when the window is built.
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

    PlayerControls &controls() override { return *this; }
    void setURL(const QString &path) override;
    QString URL() const override { return m_url; }

    double rate() const { return m_rate; }
    void setRate(double rate) { m_rate = rate; }
    int balance() const { return m_balance; }
    void setBalance(int balance) { m_balance = balance; }
    double currentPosition() const { return m_currentPosition; }
    void setCurrentPosition(double seconds) { m_currentPosition = seconds; }
    int playCount() const { return m_playCount; }
    void setPlayCount(int count) { m_playCount = count; }
    bool autoStart() const { return m_autoStart; }
    void setAutoStart(bool on) { m_autoStart = on; }
    int volume() const { return m_volume; }
    void setVolume(int volume) { m_volume = volume; }
    bool mute() const { return m_mute; }
    void setMute(bool on) { m_mute = on; }

private:
    void stop() override;
    void play() override;
    void pause() override;

    // The player's own defaults; the form stores every one of them again.
    QString m_url;
    double m_rate = 1.0;
    int m_balance = 0;
    double m_currentPosition = 0.0;
    QString m_defaultFrame;
    int m_playCount = 1;
    bool m_autoStart = true;
    int m_currentMarker = 0;
    bool m_invokeURLs = true;
    QString m_baseURL;
    int m_volume = 50;
    bool m_mute = false;
    QString m_uiMode = QStringLiteral("full");
    bool m_stretchToFit = false;
    bool m_windowlessVideo = false;
    bool m_enableContextMenu = true;
    bool m_fullScreen = false;
    QString m_samiStyle;
    QString m_samiLang;
    QString m_samiFilename;
    QString m_captioningId;
    bool m_enableErrorDialogs = false;
};
