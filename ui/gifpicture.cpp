#include "ui/gifpicture.h"

#include <QHash>
#include <QImage>
#include <QImageReader>

// Warnings and worse would show by default; this category logs nothing of that kind.
Q_LOGGING_CATEGORY(lcPictures, "nemlor.pictures", QtWarningMsg)

namespace
{

// Browsers treat delays under 2 cs as 10 cs; so do we, or such a file would spin the CPU.
int effectiveDelay(int ms)
{
    return ms < 20 ? 100 : ms;
}

QRect changedRect(const QImage &a, const QImage &b)
{
    int left = a.width(), right = -1, top = a.height(), bottom = -1;
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (pa[x] != pb[x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

std::shared_ptr<const GifPicture> GifPicture::load(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    static QHash<QString, std::weak_ptr<const GifPicture>> cache;
    if (auto shared = cache.value(path).lock())
        return shared;

    // Qt's GIF reader hands out each frame composited on the logical screen, so the frames are
    // stored finished and drawing one costs a single blit.
    QImageReader reader(path);
    std::shared_ptr<GifPicture> picture(new GifPicture);
    QList<QImage> images;
    QImage image;
    while (reader.read(&image)) {
        images.append(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        Frame frame;
        frame.delayMs = effectiveDelay(reader.nextImageDelay());
        picture->m_cycleMs += frame.delayMs;
        picture->m_frames.append(frame);
    }
    if (images.isEmpty()) {
        qCInfo(lcPictures) << path << "holds no picture:" << reader.errorString();
        return nullptr;
    }
    picture->m_size = images.first().size();
    for (qsizetype i = 0; i < images.size(); ++i) {
        Frame &frame = picture->m_frames[i];
        const QImage &before = images[(i + images.size() - 1) % images.size()];
        frame.changed = images.size() == 1 ? QRect() : changedRect(before, images[i]);
        frame.pixmap = QPixmap::fromImage(images[i]);
    }
    cache.insert(path, picture);
    return picture;
}

int GifPicture::frameAt(qint64 ms, int *msLeft) const
{
    int pos = m_cycleMs > 0 ? int(ms % m_cycleMs) : 0;
    for (int i = 0; i < m_frames.size(); ++i) {
        if (pos < m_frames[i].delayMs) {
            if (msLeft)
                *msLeft = m_frames[i].delayMs - pos;
            return i;
        }
        pos -= m_frames[i].delayMs;
    }
    if (msLeft)
        *msLeft = 0;
    return 0;
}
