// The program icon: its PNG sizes, the Windows .ico beside them, and the window carrying it.
#include "app/waghf0.h"
#include "testservices.h"

#include <QFile>
#include <QImage>
#include <QtEndian>
#include <QtTest>

namespace
{

// Points at the files in the source tree, not at resources built into the program.
QString iconFile(const QString &name)
{
    return QStringLiteral(NEMLOR_SOURCE_DIR "/resources/icons/") + name;
}

} // namespace

class TestProgramIcon : public QObject
{
    Q_OBJECT

private slots:
    void pngSizes_data();
    void pngSizes();
    void icoHoldsOne8BitImageWithMask();
    void icoShowsThePngsPicture();
    void windowCarriesIt();
};

void TestProgramIcon::pngSizes_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512})
        QTest::addRow("%d", size) << size;
}

void TestProgramIcon::pngSizes()
{
    QFETCH(int, size);
    // A missing or unreadable file gives a null image, whose size of 0 x 0 fails the next check.
    const QImage image(iconFile(QStringLiteral("nemlor-%1.png").arg(size)));
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // a transparent ground
    QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
}

void TestProgramIcon::icoHoldsOne8BitImageWithMask()
{
    QFile f(iconFile(QStringLiteral("nemlor.ico")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray d = f.readAll();
    // Multi-byte fields are little-endian whatever the host. A 6-byte header comes first, then one
    // 16-byte directory entry, whose last two fields are the image's length at 14 and its offset
    // at 18.
    auto u16 = [&](int i) { return qFromLittleEndian<quint16>(d.constData() + i); };
    auto u32 = [&](int i) { return qFromLittleEndian<quint32>(d.constData() + i); };
    QCOMPARE(u16(2), 1); // an icon
    QCOMPARE(u16(4), 1); // one image
    QCOMPARE(quint8(d[6]), 32);
    QCOMPARE(quint8(d[7]), 32);
    QCOMPARE(u16(12), 8);
    const quint32 bytes = u32(14), offset = u32(18);
    // 40 + 256 x 4 + 32 x 32 + 32 x 4 = 2216. A mask row holds 32 bits, so 4 bytes.
    QCOMPARE(bytes, 2216u); // header, 256 colours, 32 x 32 bytes, 32 rows of mask
    // The image must end exactly where the file does, so nothing trails it.
    QCOMPARE(qsizetype(offset + bytes), d.size());
    QCOMPARE(u32(offset), 40u);
    QCOMPARE(u32(offset + 4), 32u);
    QCOMPARE(u32(offset + 8), 64u); // colour image and mask, stacked
    QCOMPARE(u16(offset + 14), 8);
    QCOMPARE(u32(offset + 16), 0u); // not compressed
    QCOMPARE(u32(offset + 32), 256u);
}

void TestProgramIcon::icoShowsThePngsPicture()
{
    const QImage ico =
        QImage(iconFile(QStringLiteral("nemlor.ico"))).convertToFormat(QImage::Format_ARGB32);
    const QImage png =
        QImage(iconFile(QStringLiteral("nemlor-32.png"))).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(ico.size(), QSize(32, 32));
    // The colour difference is summed over opaque pixels only, as the colour under a transparent
    // pixel is never seen.
    qint64 error = 0;
    int opaque = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb a = ico.pixel(x, y), b = png.pixel(x, y);
            // The mask has one bit per pixel, so soft edges in the PNG must fall to one side:
            // alpha 127 becomes transparent, 128 opaque.
            QCOMPARE(qAlpha(a) == 255, qAlpha(b) >= 128); // the mask follows the PNG's alpha
            if (qAlpha(a) == 255) {
                ++opaque;
                error += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) +
                         qAbs(qBlue(a) - qBlue(b));
            }
        }
    }
    // Besides proving that there is a picture, this keeps the division below from meeting a zero.
    QVERIFY(opaque > 400);
    // The limit covers three channels together, so the average difference stays under 2 per
    // channel. It leaves room for the reduction to 256 colours.
    QVERIFY2(error / opaque < 6, qPrintable(QString::number(double(error) / opaque)));
}

void TestProgramIcon::windowCarriesIt()
{
    // compared premultiplied, as pixmaps hold them
    const auto premultiplied = QImage::Format_ARGB32_Premultiplied;
    // Declared before the window so that it is destroyed after it.
    const TestServices services;
    Waghf0 window(services.services);
    const QImage shown =
        window.windowIcon().pixmap(32, 32).toImage().convertToFormat(premultiplied);
    const QImage png =
        QImage(iconFile(QStringLiteral("nemlor-32.png"))).convertToFormat(premultiplied);
    QCOMPARE(shown, png);
}

// Widgets and pixmaps need a full application object, so the guiless main would not do here.
QTEST_MAIN(TestProgramIcon)
#include "tst_programicon.moc"
