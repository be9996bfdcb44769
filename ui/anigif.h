#pragma once

#include "ui/x11frameswitcher.h"

#include <QBasicTimer>
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <memory>

class FrameWindow;
class GifPicture;

// An animated GIF picture, played for ever at its natural size while it is in view.
//
// Of the component's stored settings, the first three have a meaning here: backColor (setting 1)
// fills the transparent pixels when transparent (setting 2) is false; with transparent true,
// as stored, they show the container behind. autoPlay (setting 3) lets the picture animate;
// when false it stands still on its first frame.
class AniGif : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString picture READ picture WRITE setPicture)
    Q_PROPERTY(QColor backColor READ backColor WRITE setBackColor)
    Q_PROPERTY(bool transparent READ isTransparent WRITE setTransparent)
    Q_PROPERTY(bool autoPlay READ autoPlay WRITE setAutoPlay)

public:
    explicit AniGif(QWidget *parent = nullptr);
    ~AniGif() override;

    QString picture() const { return m_picture; }
    void setPicture(const QString &path);
    QColor backColor() const { return m_backColor; }
    void setBackColor(const QColor &color);
    bool isTransparent() const { return m_transparent; }
    void setTransparent(bool on);
    bool autoPlay() const { return m_autoPlay; }
    void setAutoPlay(bool on);

    // The decoded picture, shared with every element that shows the same file.
    const GifPicture *sharedPicture() const { return m_gif.get(); }
    bool isRunning() const { return m_timer.isActive(); }
    int currentFrame() const { return m_frame; }
    // True while frames change on the X server, without repainting (X11 only).
    bool switchesOnServer() const { return m_switcher.isActive(); }
    // True while frames change in a small window of their own over the element (Wayland only).
    bool hasFrameWindow() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateRunning();
    void scheduleFrame();
    void composeFrames();
    void placeFrameWindow();
    // The frame on the display: on the X server, in the frame window, or by a repaint.
    void showFrame(int frame, const QRect &changed);

    QString m_picture;
    QColor m_backColor{0xC0, 0xC0, 0xC0};
    bool m_transparent = true;
    bool m_autoPlay = true;
    std::shared_ptr<const GifPicture> m_gif;
    QBasicTimer m_timer;
    int m_frame = 0;
    QWidget *m_watchedWindow = nullptr;
    // Each frame already laid over what stands behind the element, so a frame change repaints
    // this element alone and never its containers.
    QList<QPixmap> m_composed;
    bool m_grabbing = false;
    X11FrameSwitcher m_switcher;
    // A child of the top-level window, which deletes it if it goes first.
    QPointer<FrameWindow> m_frameWindow;
};
