#pragma once

#include <QObject>
#include <QString>

// The player's stored settings that act on video, captions and links only: the form sets them
// and a reader gets them back, but nothing here uses them. The panel offers them as its own
// dynamic properties, under these names.
struct UnusedPlayerSettings {
    Q_GADGET
    Q_PROPERTY(int balance MEMBER balance)
    Q_PROPERTY(QString defaultFrame MEMBER defaultFrame)
    Q_PROPERTY(int currentMarker MEMBER currentMarker)
    Q_PROPERTY(bool invokeURLs MEMBER invokeURLs)
    Q_PROPERTY(QString baseURL MEMBER baseURL)
    Q_PROPERTY(QString uiMode MEMBER uiMode)
    Q_PROPERTY(bool stretchToFit MEMBER stretchToFit)
    Q_PROPERTY(bool windowlessVideo MEMBER windowlessVideo)
    Q_PROPERTY(bool fullScreen MEMBER fullScreen)
    Q_PROPERTY(QString SAMIStyle MEMBER samiStyle)
    Q_PROPERTY(QString SAMILang MEMBER samiLang)
    Q_PROPERTY(QString SAMIFilename MEMBER samiFilename)
    Q_PROPERTY(QString captioningID MEMBER captioningId)

public:
    // Each setting as a dynamic property of `owner`, with its value here.
    void publishOn(QObject *owner) const;
    // The value of `owner`'s property `name` kept here, when it is one of these.
    void take(const QObject *owner, const QByteArray &name);

    int balance = 0;
    QString defaultFrame;
    int currentMarker = 0;
    bool invokeURLs = true;
    QString baseURL;
    QString uiMode = QStringLiteral("full");
    bool stretchToFit = false;
    bool windowlessVideo = false;
    bool fullScreen = false;
    QString samiStyle;
    QString samiLang;
    QString samiFilename;
    QString captioningId;
};
