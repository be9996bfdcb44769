// The two pictures read byte by byte, without Qt's GIF reader: every field the window relies on.
#include <QFile>
#include <QSet>
#include <QtTest>

namespace
{

// parse() fills this in two steps: the control extension gives delay, disposal and transparent,
// and the image block that follows gives the rest. A -1 left in delay or disposal means no control
// extension came before the image, which a stored 0 could not tell.
struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    int delay = -1, disposal = -1, transparent = -1;
    bool localTable = false, interlaced = false;
    int minCodeSize = 0;
    QList<int> pixels;
};

// The -1 defaults mark what parse() never met. A loopCount of -1 means no looping extension was
// found, while 0 is a stored value and means repeat forever.
struct Gif {
    QByteArray signature;
    int width = 0, height = 0;
    bool globalTable = false, sorted = false;
    int colorResolution = 0, tableSize = 0, background = -1, aspect = -1;
    QByteArray table;
    int loopCount = -1;
    bool loopBeforeFirstFrame = false;
    // comment lengths, each with the number of frames fully read before it and whether it
    // came after that next frame's control extension
    struct Comment {
        int length;
        int framesBefore;
        bool afterControl;
    };
    QList<Comment> comments;
    QList<GifFrame> frames;
    bool trailerAtEnd = false;
};

// The decoder side of GIF's LZW, written from the format's rules.
QList<int> lzwDecode(const QByteArray &data, int minCodeSize)
{
    // The two codes after the colours are reserved. With minCodeSize 4, colours are 0 to 15, clear
    // is 16, eoi is 17, the first new entry becomes 18, and codes start out 5 bits wide.
    const int clear = 1 << minCodeSize, eoi = clear + 1;
    int size = minCodeSize + 1;
    QList<QList<int>> table;
    // A code is looked up by its position, so the slots for clear and eoi must be filled too. They
    // are never output, because both codes are handled before the lookup.
    auto reset = [&] {
        table.clear();
        for (int i = 0; i < clear + 2; ++i)
            table.append(QList<int>{i});
        size = minCodeSize + 1;
    };
    reset();
    QList<int> out, prev;
    quint32 acc = 0;
    int bits = 0;
    qsizetype pos = 0;
    for (;;) {
        // Codes are packed from the lowest bit up, so each new byte goes above the bits still
        // waiting. With 5-bit codes, the second one takes the top 3 bits of the first byte and the
        // low 2 bits of the next.
        while (bits < size) {
            if (pos >= data.size())
                return out; // ran out without an end code: the caller's size check fails
            acc |= quint32(quint8(data[pos++])) << bits;
            bits += 8;
        }
        const int code = int(acc & ((1u << size) - 1));
        acc >>= size;
        bits -= size;
        // With prev emptied, the first code after a clear adds no entry, since there is nothing
        // before it to extend.
        if (code == clear) {
            reset();
            prev.clear();
            continue;
        }
        if (code == eoi)
            return out;
        QList<int> entry;
        if (code < table.size()) {
            entry = table[code];
            // A full table of 4096 entries stops growing but stays in use until the next clear
            // code.
            if (!prev.isEmpty() && table.size() < 4096)
                table.append(prev + QList<int>{entry.first()});
        } else if (!prev.isEmpty()) {
            // The encoder may use an entry one step before the decoder has made it; such an entry
            // starts and ends with the same index. For pixels 5 5 5 at minCodeSize 4 the codes are
            // 5 and 18: 18 is not in the table yet, so it becomes 5 5.
            entry = prev + QList<int>{prev.first()};
            table.append(entry);
        } else {
            return out;
        }
        out += entry;
        prev = entry;
        // The width grows as soon as the table has used up the codes of the current one: once
        // entry 31 is stored, the next code is read with 6 bits. Growing one code earlier or later
        // would garble all that follows.
        if (table.size() == (1 << size) && size < 12)
            ++size;
    }
}

Gif parse(const QByteArray &d)
{
    Gif g;
    auto u8 = [&](qsizetype i) { return int(quint8(d.at(i))); };
    auto u16 = [&](qsizetype i) { return u8(i) | (u8(i + 1) << 8); };
    g.signature = d.left(6);
    g.width = u16(6);
    g.height = u16(8);
    // Four fields share this byte. 0xB3, for example, means a global table (bit 7), 3 + 1 = 4 bits
    // of colour resolution (bits 4 to 6), not sorted (bit 3) and 2 << 3 = 16 colours (bits 0 to
    // 2).
    const int packed = u8(10);
    g.globalTable = packed & 0x80;
    g.colorResolution = ((packed >> 4) & 7) + 1;
    g.sorted = packed & 0x08;
    g.tableSize = 1 << ((packed & 7) + 1);
    g.background = u8(11);
    g.aspect = u8(12);
    // The signature takes 6 bytes and the screen fields 7. A table of 16 colours at 3 bytes each
    // then puts the first block at 13 + 48 = 61.
    qsizetype p = 13;
    if (g.globalTable) {
        g.table = d.mid(p, 3 * g.tableSize);
        p += 3 * g.tableSize;
    }
    // Reads a chain of sub-blocks, each a length byte and that many bytes, up to the zero length
    // that ends it. It leaves p just after that zero; a null `into` skips the data.
    auto readBlocks = [&](QByteArray *into) {
        while (p < d.size() && u8(p) != 0) {
            const int n = u8(p);
            if (into)
                *into += d.mid(p + 1, n);
            p += 1 + n;
        }
        ++p;
    };
    // Control settings wait here for the next image and are cleared once it is read, so they never
    // leak into a later frame.
    GifFrame pending;
    bool controlPending = false;
    while (p < d.size()) {
        const int kind = u8(p++);
        if (kind == 0x3B) {
            // p already stands after the trailer byte, so the two are equal only when nothing
            // follows it.
            g.trailerAtEnd = p == d.size();
            break;
        }
        if (kind == 0x21) {
            const int label = u8(p++);
            if (label == 0xF9) {
                // p is on the block's size byte, so the fields start one further on. Flags of 0x09
                // give disposal 2 and a transparent index.
                const int flags = u8(p + 1);
                pending.disposal = (flags >> 2) & 7;
                pending.delay = u16(p + 2);
                pending.transparent = (flags & 1) ? u8(p + 4) : -1;
                controlPending = true;
                // Steps over the size byte and the fields, which leaves readBlocks() just the
                // closing zero to consume.
                p += 1 + u8(p);
                readBlocks(nullptr);
            } else if (label == 0xFE) {
                QByteArray text;
                readBlocks(&text);
                g.comments.append({int(text.size()), int(g.frames.size()), controlPending});
            } else if (label == 0xFF) {
                const QByteArray app = d.mid(p + 1, u8(p));
                p += 1 + u8(p);
                QByteArray body;
                readBlocks(&body);
                // The looping data is a 1 followed by the count, low byte first.
                if (app == "NETSCAPE2.0" && body.size() == 3 && body[0] == 1) {
                    g.loopCount = quint8(body[1]) | (quint8(body[2]) << 8);
                    g.loopBeforeFirstFrame = g.frames.isEmpty();
                }
            } else {
                readBlocks(nullptr);
            }
        } else if (kind == 0x2C) {
            GifFrame f = pending;
            f.left = u16(p);
            f.top = u16(p + 2);
            f.width = u16(p + 4);
            f.height = u16(p + 6);
            const int flags = u8(p + 8);
            f.localTable = flags & 0x80;
            f.interlaced = flags & 0x40;
            p += 9;
            // A local table is stepped over and only its presence is kept, since frames() requires
            // that there be none.
            if (f.localTable)
                p += 3 * (1 << ((flags & 7) + 1));
            f.minCodeSize = u8(p++);
            QByteArray data;
            readBlocks(&data);
            // The number of pixels is not checked here: cut-off data gives a short list, which
            // frames() compares with the frame's area.
            f.pixels = lzwDecode(data, f.minCodeSize);
            g.frames.append(f);
            pending = GifFrame();
            controlPending = false;
        } else {
            break; // not a GIF block: the trailer check fails
        }
    }
    return g;
}

QByteArray readPicture(const QString &name)
{
    QFile f(QStringLiteral(NEMLOR_SOURCE_DIR "/resources/pictures/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test runs each _data() function first and then the test of the same name once per row. The
// names in QFETCH must match the columns. Every test parses its file anew, so no test depends on
// another.
class TestGifStructure : public QObject
{
    Q_OBJECT

private slots:
    void screenAndTable_data();
    void screenAndTable();
    void frames_data();
    void frames();
    void comments();
};

void TestGifStructure::screenAndTable_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("tableSize");
    QTest::addColumn<int>("colorResolution");
    QTest::addColumn<int>("background");
    QTest::addColumn<int>("frameCount");
    QTest::addColumn<int>("colorsInUse"); // indices 0 .. n-1, and no other

    // The table size is a power of two, so the candle's 11 colours need 16 entries, and indices 11
    // to 15 must stay unused.
    QTest::newRow("candle") << "candle.gif" << QSize(24, 24) << 16 << 4 << 10 << 3 << 11;
    QTest::newRow("butterfly") << "butterfly.gif" << QSize(80, 60) << 256 << 8 << 255 << 7 << 256;
}

void TestGifStructure::screenAndTable()
{
    QFETCH(QString, file);
    QFETCH(QSize, screen);
    QFETCH(int, tableSize);
    QFETCH(int, colorResolution);
    QFETCH(int, background);
    QFETCH(int, frameCount);
    QFETCH(int, colorsInUse);

    const Gif g = parse(readPicture(file));
    QCOMPARE(g.signature, QByteArray("GIF89a"));
    QCOMPARE(QSize(g.width, g.height), screen);
    QVERIFY(g.globalTable);
    QCOMPARE(g.tableSize, tableSize);
    QCOMPARE(g.colorResolution, colorResolution);
    QVERIFY(!g.sorted);
    QCOMPARE(g.background, background);
    QCOMPARE(g.aspect, 0);
    QCOMPARE(g.loopCount, 0);
    QVERIFY(g.loopBeforeFirstFrame);
    QCOMPARE(g.frames.size(), frameCount);
    QVERIFY(g.trailerAtEnd);

    // Comparing whole sets over all frames catches both a colour that is never used and an index
    // outside the expected range.
    QSet<int> used;
    for (const GifFrame &f : g.frames)
        for (int v : f.pixels)
            used.insert(v);
    QSet<int> expected;
    for (int i = 0; i < colorsInUse; ++i)
        expected.insert(i);
    QCOMPARE(used, expected);
}

void TestGifStructure::frames_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("frame");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("disposal");

    const QRect candle(0, 0, 24, 24), butterfly(0, 0, 80, 60);
    // Disposal 1 leaves a frame standing and 2 clears its area. The candle's last frame is a 7 x
    // 10 patch, which is drawn over frame 1 because that one stays.
    QTest::newRow("candle 0") << "candle.gif" << 0 << candle << 2;
    QTest::newRow("candle 1") << "candle.gif" << 1 << candle << 1;
    QTest::newRow("candle 2") << "candle.gif" << 2 << QRect(8, 0, 7, 10) << 1;
    for (int i = 0; i < 7; ++i)
        QTest::addRow("butterfly %d", i) << "butterfly.gif" << i << butterfly << (i == 6 ? 1 : 2);
}

void TestGifStructure::frames()
{
    QFETCH(QString, file);
    QFETCH(int, frame);
    QFETCH(QRect, rect);
    QFETCH(int, disposal);

    const Gif g = parse(readPicture(file));
    // A failed QVERIFY leaves the test, so the index below is within the list.
    QVERIFY(frame < g.frames.size());
    const GifFrame &f = g.frames[frame];
    const bool candle = file == QLatin1String("candle.gif");
    QCOMPARE(QRect(f.left, f.top, f.width, f.height), rect);
    QCOMPARE(f.disposal, disposal);
    // Delays count hundredths of a second: 100 ms for the candle and 150 ms for the butterfly.
    QCOMPARE(f.delay, candle ? 10 : 15);
    QCOMPARE(f.transparent, candle ? 10 : 255);
    // The transparent index must also be white in the table. For the candle's index 10 these are
    // bytes 30 to 32.
    QCOMPARE(g.table.mid(3 * f.transparent, 3), QByteArray("\xFF\xFF\xFF"));
    QVERIFY(!f.localTable);
    QVERIFY(!f.interlaced);
    QCOMPARE(f.minCodeSize, candle ? 4 : 8);
    QCOMPARE(f.pixels.size(), f.width * f.height); // the LZW data decodes to the whole rectangle
}

void TestGifStructure::comments()
{
    const Gif candle = parse(readPicture(QStringLiteral("candle.gif")));
    QCOMPARE(candle.comments.size(), 1);
    QCOMPARE(candle.comments[0].length, 52);
    QCOMPARE(candle.comments[0].framesBefore, 0);
    QVERIFY(candle.comments[0].afterControl); // between frame 0's control extension and image

    QVERIFY(parse(readPicture(QStringLiteral("butterfly.gif"))).comments.isEmpty());
}

// QSize and QRect are plain QtCore values, so no display is needed.
QTEST_GUILESS_MAIN(TestGifStructure)
#include "tst_gifstructure.moc"
