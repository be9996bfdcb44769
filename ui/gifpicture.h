#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <memory>

// nemlor.pictures: the animated pictures, a file that holds none, and the way their frames are
// shown. Info and debug only, so that nothing shows by default (see README.md).
Q_DECLARE_LOGGING_CATEGORY(lcPictures)

// A GIF decoded once into ready-to-draw frames. Elements showing the same file share one copy.
class GifPicture
{
public:
    struct Frame {
        QPixmap pixmap; // the whole logical screen after this frame, disposal already applied
        int delayMs = 0;
        QRect changed; // what differs from the frame before it (the last one, for frame 0)
    };

    // The process-wide copy for this path, decoded on first use; null if it cannot be read.
    static std::shared_ptr<const GifPicture> load(const QString &path);

    QSize size() const { return m_size; }
    const QList<Frame> &frames() const { return m_frames; }
    int cycleMs() const { return m_cycleMs; }
    // The frame shown at this time into the cycle, and how long it stays.
    int frameAt(qint64 ms, int *msLeft) const;

private:
    GifPicture() = default;

    QSize m_size;
    QList<Frame> m_frames;
    int m_cycleMs = 0;
};
