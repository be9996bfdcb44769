#pragma once

#include <QBackingStore>
#include <QList>
#include <QPixmap>
#include <QWindow>

// An element's finished frames in a small window of their own, laid over the element inside its
// top-level window: on Wayland a subsurface of the window's surface. A frame change draws and
// commits this window's small buffer alone, at once. Qt 6.4 draws a native child widget into its
// top-level window's buffer there, so without it each frame would commit the whole window.
class FrameWindow : public QWindow
{
public:
    // True on Wayland, the one platform that needs it (X11 has X11FrameSwitcher).
    static bool isSupported();

    // Over `area` (in the top-level window's coordinates) of `topLevel`.
    FrameWindow(QWindow *topLevel, const QList<QPixmap> &frames, int frame, const QRect &area);
    // `changed`: what differs from the frame shown before, in the window's coordinates.
    void showFrame(int frame, const QRect &changed);

protected:
    void exposeEvent(QExposeEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void draw(const QRect &area);

    QBackingStore m_store;
    QList<QPixmap> m_frames;
    int m_frame = 0;
};
