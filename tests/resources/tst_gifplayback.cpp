// The pictures as Qt's player composites them: disposal, looping, delays and transparency.
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QMovie>
#include <QtTest>

namespace
{

QByteArray readPicture(const QString &name)
{
    QFile f(QStringLiteral(NEMLOR_SOURCE_DIR "/resources/pictures/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Plays `count` frames from the start and returns each composited screen with its delay.
struct Played {
    QList<QImage> images;
    QList<int> delays;
};

Played play(const QByteArray &gif, int count)
{
    QBuffer buffer;
    buffer.setData(gif);
    QMovie movie(&buffer, "gif");
    // QMovie takes its own decoding time off the delay it reports, which makes it a matter of
    // load; the delays are read as the file gives them, frame by frame alongside.
    QBuffer delayBuffer;
    delayBuffer.setData(gif);
    QImageReader reader(&delayBuffer, "gif");
    Played out;
    for (int i = 0; i < count; ++i) {
        if (!movie.jumpToNextFrame())
            break;
        out.images.append(movie.currentImage().convertToFormat(QImage::Format_ARGB32));
        if (!reader.canRead())
            reader.jumpToImage(0);
        reader.read();
        out.delays.append(reader.nextImageDelay());
    }
    return out;
}

// The first differing pixel outside `keep`, as text for the failure message; empty if none.
QString differenceOutside(const QImage &a, const QImage &b, const QRect &keep)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!keep.contains(x, y) && a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("(%1, %2): %3 vs %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16);
    return {};
}

} // namespace

class TestGifPlayback : public QObject
{
    Q_OBJECT

private slots:
    void delays_data();
    void delays();
    void candleThirdFrameKeepsTheRest();
    void butterflyLoopsBackToFirstFrame();
    void commentHasNoEffect();
};

void TestGifPlayback::delays_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("delay");
    QTest::addColumn<QSize>("size");
    QTest::newRow("candle") << "candle.gif" << 3 << 100 << QSize(24, 24);
    QTest::newRow("butterfly") << "butterfly.gif" << 7 << 150 << QSize(80, 60);
}

void TestGifPlayback::delays()
{
    QFETCH(QString, file);
    QFETCH(int, frames);
    QFETCH(int, delay);
    QFETCH(QSize, size);

    const Played p = play(readPicture(file), 2 * frames); // two full cycles: it loops
    QCOMPARE(p.images.size(), 2 * frames);
    for (int i = 0; i < p.images.size(); ++i) {
        QCOMPARE(p.delays[i], delay);
        QCOMPARE(p.images[i].size(), size);
        // the corner lies outside both drawings: transparent, never the table's white
        QCOMPARE(qAlpha(p.images[i].pixel(0, 0)), 0);
    }
}

void TestGifPlayback::candleThirdFrameKeepsTheRest()
{
    const Played p = play(readPicture(QStringLiteral("candle.gif")), 3);
    QCOMPARE(p.images.size(), 3);
    const QRect flame(8, 0, 7, 10);
    QCOMPARE(differenceOutside(p.images[2], p.images[1], flame), QString());
    // ... and inside it the flame does change
    QVERIFY(!differenceOutside(p.images[2], p.images[1], QRect()).isEmpty());
    // frame 1 was drawn on a cleared screen: frame 0's restore-to-background disposal
    QVERIFY(p.images[0] != p.images[1]);
}

void TestGifPlayback::butterflyLoopsBackToFirstFrame()
{
    const Played p = play(readPicture(QStringLiteral("butterfly.gif")), 9);
    QCOMPARE(p.images.size(), 9);
    QVERIFY(p.images[6] != p.images[0]); // wings closed is not wings spread
    QCOMPARE(p.images[7], p.images[0]);
    QCOMPARE(p.images[8], p.images[1]);
    QCOMPARE(p.images[2], p.images[0]); // the table's "as frame 0"
    QCOMPARE(p.images[3], p.images[1]);
}

void TestGifPlayback::commentHasNoEffect()
{
    const QByteArray gif = readPicture(QStringLiteral("candle.gif"));
    const qsizetype at = gif.indexOf(QByteArray("\x21\xFE", 2));
    QVERIFY(at > 0);
    qsizetype end = at + 2;
    while (quint8(gif[end]) != 0)
        end += 1 + quint8(gif[end]);
    QByteArray stripped = gif;
    stripped.remove(at, end + 1 - at);

    const Played with = play(gif, 3), without = play(stripped, 3);
    QCOMPARE(with.images.size(), 3);
    QCOMPARE(without.images, with.images);
}

QTEST_MAIN(TestGifPlayback)
#include "tst_gifplayback.moc"
