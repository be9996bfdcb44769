// The outputs' one feed loop against devices that take the sound in different ways: every byte
// reaches the device once and in order, never more than it has room for, and a pause or a
// failed device reads nothing more from the stream.
#include "audio/outputs/pcmfeed.h"

#include <QBuffer>
#include <QTest>

namespace
{

// A device with `room` free bytes that takes at most `most` bytes a write.
struct Device {
    qint64 room = 0;
    qint64 most = 1 << 30;
    bool fails = false;
    QByteArray got;
    bool overrun = false;

    PcmFeed feed{[this] { return room; },
                 [this](const char *data, qint64 size) -> qint64 {
                     if (fails)
                         return -1;
                     overrun = overrun || size > room;
                     const qint64 n = qMin(size, most);
                     got.append(data, n);
                     room -= n;
                     return n;
                 }};
};

QByteArray counting(int bytes)
{
    QByteArray b(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        b[i] = char(i * 7 + i / 251);
    return b;
}

} // namespace

class TestPcmFeed : public QObject
{
    Q_OBJECT

private slots:
    void everyByteOnce_data();
    void everyByteOnce();
    void pausedOrFailedReadsNothing();
};

void TestPcmFeed::everyByteOnce_data()
{
    QTest::addColumn<int>("roomStep");
    QTest::addColumn<int>("most");
    QTest::addColumn<bool>("converted");
    QTest::newRow("takes what it has room for") << 4000 << (1 << 30) << false;
    QTest::newRow("room in odd sizes") << 333 << (1 << 30) << false;
    QTest::newRow("takes 6 bytes a write") << 1000 << 6 << false;
    QTest::newRow("converted, held back") << 1000 << (1 << 30) << true;
    QTest::newRow("converted, 6 bytes a write") << 1000 << 6 << true;
}

void TestPcmFeed::everyByteOnce()
{
    QFETCH(int, roomStep);
    QFETCH(int, most);
    QFETCH(bool, converted);
    const QByteArray sound = counting(40000);
    QBuffer stream;
    stream.setData(sound);
    stream.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    Device device;
    device.most = most;
    // A conversion that doubles every byte and gives out nothing until 100 bytes have come, as
    // a resampler's filter holds some back.
    QByteArray held;
    PcmFeed::Conversion conversion;
    conversion.convert = [&held](const char *in, qint64 size, QByteArray &out) {
        for (qint64 i = 0; i < size; ++i)
            held.append(2, in[i]);
        if (held.size() >= 200) {
            out.append(held);
            held.clear();
        }
    };
    conversion.deviceFrameBytes = 4;
    conversion.deviceBytesPerByte = 2;
    if (converted)
        device.feed.start(&stream, 2, conversion);
    else
        device.feed.start(&stream, 2);

    // A device that took less than offered is full until the next round.
    for (int round = 0; round < 100000 && !(stream.atEnd() && device.feed.pendingBytes() == 0);
         ++round) {
        device.room += roomStep;
        device.feed.run();
    }
    QVERIFY(stream.atEnd());
    QVERIFY2(!device.overrun, "offered more than the device had room for");
    QByteArray want = sound;
    if (converted) {
        want.clear();
        for (const char c : sound)
            want.append(2, c);
        want.chop(held.size());
        QVERIFY(held.size() < 200);
    }
    QCOMPARE(device.got.size(), want.size());
    QVERIFY(device.got == want);
    QCOMPARE(device.feed.pendingBytes(), 0);
}

void TestPcmFeed::pausedOrFailedReadsNothing()
{
    QBuffer stream;
    stream.setData(counting(10000));
    stream.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    Device device;
    device.feed.start(&stream, 2);
    device.room = 1000;
    device.feed.run();
    QCOMPARE(device.got.size(), 1000);

    device.feed.setPaused(true);
    device.room = 1000;
    device.feed.run();
    QCOMPARE(stream.pos(), 1000);
    device.feed.setPaused(false);
    device.feed.run();
    QCOMPARE(device.got, counting(2000));

    // A failed write keeps what was read; the device that fails takes nothing more.
    device.fails = true;
    device.room = 1000;
    device.feed.run();
    QCOMPARE(device.got.size(), 2000);
    QVERIFY(device.feed.pendingBytes() > 0);
    device.feed.stop();
    QVERIFY(!device.feed.isRunning());
    const qint64 at = stream.pos();
    device.fails = false;
    device.feed.run();
    QCOMPARE(stream.pos(), at);
    QCOMPARE(device.got.size(), 2000);
}

QTEST_GUILESS_MAIN(TestPcmFeed)
#include "tst_pcmfeed.moc"
