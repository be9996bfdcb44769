// The AMR reader over recordings of every kind, good and bad: what it plays, and what it says
// when there is nothing to play.
#include "amrfixtures.h"
#include "audio/amrfile.h"
#include "audio/amrscanner.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace AmrFormat;
using Status = AmrIndex::Status;

// Recordings are built byte by byte or read from shared samples, and what the scanner and the file
// reader make of them is compared with known counts and offsets. The table of recordings drives
// one check that scans the bytes whole, scans them again in small pieces and then reads them frame
// by frame, so the three ways must agree. The remaining tests work on AmrFile itself: paths that
// cannot be opened, seeking, and a file too long to be scanned when it is opened.
Q_DECLARE_METATYPE(Status)
Q_DECLARE_METATYPE(Band)

class TestAmrReader : public QObject
{
    Q_OBJECT

private slots:
    void scan_data();
    void scan();
    void fileErrors();
    void seekReadsTheSameFrames();
    void longFileScannedAsItPlays();
};

// The same seed gives the same bytes on each run. Rows below rely on that: another seed could put
// a believable frame header where the row expects an impossible one.
static QByteArray randomBytes(quint32 seed, int n)
{
    QRandomGenerator gen(seed);
    QByteArray b(n, 0);
    for (char &c : b)
        c = char(gen.bounded(256));
    return b;
}

void TestAmrReader::scan_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Status>("status");
    QTest::addColumn<Band>("band");
    QTest::addColumn<qint64>("frames");      // frames that play
    QTest::addColumn<qint64>("soundFrames"); // speech and silence descriptors
    QTest::addColumn<qint64>("junkAt");      // -1: none
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<qint64>("damagedAt");

    const Band nb = Band::Narrow;
    const Band wb = Band::Wide;
    for (int mode = 0; mode <= 7; ++mode)
        QTest::addRow("nb mode %d", mode) << AmrFixtures::encode(nb, mode, false, 60) << Status::Ok
                                          << nb << 60ll << 60ll << -1ll << false << -1ll;
    // Wide band has nine speech modes, 0 to 8, against narrow band's eight.
    for (int mode = 0; mode <= 8; ++mode)
        QTest::addRow("wb mode %d", mode) << AmrFixtures::encode(wb, mode, false, 60) << Status::Ok
                                          << wb << 60ll << 60ll << -1ll << false << -1ll;

    // Silence compression: the quiet gaps become silence descriptors and no-data frames, and
    // every one of them still takes its 20 ms.
    for (const Band band : {nb, wb}) {
        const QByteArray dtx = AmrFixtures::encode(band, band == nb ? 7 : 8, true, 150);
        const QByteArray types = AmrFixtures::frameTypes(dtx, band);
        // Makes sure the encoder really went quiet: without both kinds of frame in it, the row
        // would pass and test no silence compression.
        QVERIFY(types.contains(char(silenceType(band))));
        QVERIFY(types.contains(char(noDataType)));
        // Speech types are numbered below the band's silence type, so this counts speech and
        // silence descriptors and leaves out no-data frames. The expected count comes from the
        // encoded bytes, as the encoder decides where the silence falls.
        const qint64 sound = std::count_if(types.begin(), types.end(),
                                           [&](char t) { return t <= silenceType(band); });
        QTest::addRow("%s dtx", band == nb ? "nb" : "wb")
            << dtx << Status::Ok << band << 150ll << sound << -1ll << false << -1ll;
    }

    // The base for many rows: a 6-byte header and 60 frames of 32 bytes, 1926 bytes in all.
    // Cutting 5 bytes leaves the last frame 27 of its 32, so 59 play and the recording is still
    // Ok.
    const QByteArray nb122 = AmrFixtures::encode(nb, 7, false, 60);
    QTest::newRow("truncated last frame")
        << nb122.left(nb122.size() - 5) << Status::Ok << nb << 59ll << 59ll << -1ll << true << -1ll;
    QTest::newRow("trailing junk") << nb122 + QByteArray("\xff\x01garbage", 9) << Status::Ok << nb
                                   << 60ll << 60ll << qint64(nb122.size()) << false << -1ll;
    // The scan ends at the first impossible header and does not look for a later good one: the
    // junk is at 6 + 10 * 32 = 326, and the 50 sound frames after it are not counted.
    QTest::newRow("junk between frames")
        << nb122.left(6 + 10 * 32) + "\x81" + nb122.mid(6 + 10 * 32) << Status::Ok << nb << 10ll
        << 10ll << qint64(6 + 10 * 32) << false << -1ll;

    // Long enough that the scan and the frame reader cross many read chunks.
    QByteArray longOne(narrowMagic);
    // Only the frames are repeated, since a second file header would be junk: 1000 times 60 frames
    // of 20 ms is 1200 s.
    for (int i = 0; i < 1000; ++i)
        longOne += nb122.mid(6);
    QTest::newRow("20 minutes") << longOne << Status::Ok << nb << 60000ll << 60000ll << -1ll
                                << false << -1ll;

    // Reserved types (NB 9-14) and a frame marked bad by its quality bit still take their
    // 20 ms; only speech and silence descriptors count as sound.
    QByteArray reserved(narrowMagic);
    // A frame header holds the type from bit 3 up and the quality bit as 4. The reserved types are
    // given no payload, so a scan that expected one would lose step. In all 1 + 6 + 1 + 1 = 9
    // frames, of which two are sound: the good speech frame and the one marked bad, whose type is
    // still speech.
    reserved += nb122.mid(6, 32);
    for (int type = 9; type <= 14; ++type)
        reserved += char(type << 3 | 4);
    reserved += char(7 << 3) + nb122.mid(7, 31); // quality bit 0
    reserved += char(noDataType << 3 | 4);
    QTest::newRow("reserved, bad and no-data frames")
        << reserved << Status::Ok << nb << 9ll << 2ll << -1ll << false << -1ll;

    QTest::newRow("empty") << QByteArray() << Status::Empty << nb << 0ll << 0ll << -1ll << false
                           << -1ll;
    // With no frame at all, the damage is placed where the first should begin: byte 6 here, byte 9
    // after the longer wide-band header.
    QTest::newRow("header only") << QByteArray(narrowMagic) << Status::Damaged << nb << 0ll << 0ll
                                 << -1ll << false << 6ll;
    QTest::newRow("wb header only")
        << QByteArray(wideMagic) << Status::Damaged << wb << 0ll << 0ll << -1ll << false << 9ll;
    QTest::newRow("header and a cut frame")
        << nb122.left(6 + 20) << Status::Damaged << nb << 0ll << 0ll << -1ll << true << 6ll;
    // Ten well-formed frames without any sound are nothing to play, so the count is 0 and not 10.
    // The damage is placed at the end, 6 + 10 = 16.
    QTest::newRow("no-data frames only")
        << QByteArray(narrowMagic) + QByteArray(10, char(0x7c)) << Status::Damaged << nb << 0ll
        << 0ll << -1ll << false << 16ll;
    QTest::newRow("random bytes") << randomBytes(7, 4000) << Status::NotAmr << nb << 0ll << 0ll
                                  << -1ll << false << -1ll;
    // Random bytes look like a frame header one time in four; this seed has none that is sound
    // before the first impossible header at byte 6.
    QTest::newRow("magic + random") << QByteArray(narrowMagic) + randomBytes(3, 4000)
                                    << Status::Damaged << nb << 0ll << 0ll << 6ll << false << 6ll;
    // The magic alone decides this, even with sound frames behind it. The explicit length 4 keeps
    // the zero bytes, at the first of which a plain literal would end.
    QTest::newRow("nb multichannel")
        << QByteArray(narrowMultiMagic) + QByteArray("\0\0\0\1", 4) + nb122.mid(6)
        << Status::Multichannel << nb << 0ll << 0ll << -1ll << false << -1ll;
    QTest::newRow("wb multichannel")
        << QByteArray(wideMultiMagic) + QByteArray("\0\0\0\2", 4) << Status::Multichannel << wb
        << 0ll << 0ll << -1ll << false << -1ll;
    QTest::newRow("magic cut short")
        << QByteArray("#!AMR") << Status::NotAmr << nb << 0ll << 0ll << -1ll << false << -1ll;
    QTest::newRow("wave file") << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + randomBytes(1, 64)
                               << Status::NotAmr << nb << 0ll << 0ll << -1ll << false << -1ll;
    QTest::newRow("lower-case magic") << QByteArray("#!amr\n") + nb122.mid(6) << Status::NotAmr
                                      << nb << 0ll << 0ll << -1ll << false << -1ll;

    // Recordings made by others, with the lengths their README gives.
    const QString dir = AmrFixtures::sharedSamplesDir();
    // The counts differ by the frames that take time but hold no sound: two of 220 in the
    // narrow-band recording with silence, one of 170 in the wide-band one.
    const struct {
        const char *name;
        Band band;
        qint64 frames, sound;
    } samples[] = {
        {"sample_nb.amr", nb, 218, 218},
        {"sample_nb_with_silence_frames.amr", nb, 220, 218},
        {"sample_wb.amr", wb, 169, 169},
        {"sample_wb_with_silence_frames.amr", wb, 170, 169},
    };
    for (const auto &s : samples)
        QTest::newRow(s.name) << AmrFixtures::readFile(dir + u'/' + QLatin1String(s.name))
                              << Status::Ok << s.band << s.frames << s.sound << -1ll << false
                              << -1ll;
}

void TestAmrReader::scan()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Status, status);
    QFETCH(Band, band);
    QFETCH(qint64, frames);
    QFETCH(qint64, soundFrames);
    QFETCH(qint64, junkAt);
    QFETCH(bool, truncated);
    QFETCH(qint64, damagedAt);
    if (QByteArray(QTest::currentDataTag()).startsWith("sample_"))
        QVERIFY2(!bytes.isEmpty(), "shared/amr-samples not found beside the source tree");

    const AmrIndex index = AmrScanner::scan(bytes);
    QCOMPARE(index.status, status);
    QCOMPARE(index.frameCount, frames);
    QCOMPARE(index.durationMs(), frames * 20);
    // An Empty or NotAmr recording has no known band, and the nb in those rows only fills the
    // column.
    if (status == Status::Ok || status == Status::Multichannel || status == Status::Damaged)
        QCOMPARE(index.band, band);
    if (status == Status::Ok)
        QCOMPARE(index.soundFrames, soundFrames);
    QCOMPARE(index.junkOffset, junkAt);
    QCOMPARE(index.truncated, truncated);
    QCOMPARE(index.damagedAt, damagedAt);

    // Fed in small pieces, as a file is read, the scan learns the same.
    AmrScanner pieces;
    // Three bytes at a time split the file header and the 32-byte frames across calls, so the
    // scanner has to carry a half-read frame from one feed to the next. The last piece may be
    // shorter.
    for (qsizetype i = 0; i < bytes.size(); i += 3)
        pieces.feed(QByteArrayView(bytes).sliced(i, qMin<qsizetype>(3, bytes.size() - i)));
    const AmrIndex again = pieces.finish();
    QCOMPARE(again.status, index.status);
    QCOMPARE(again.frameCount, index.frameCount);
    QCOMPARE(again.endOffset, index.endOffset);
    QCOMPARE(again.checkpoints, index.checkpoints);

    // Reading frame by frame yields exactly the frames the scan counted.
    PlaybackFailure failure;
    auto file = AmrFile::fromBytes(bytes, failure);
    QCOMPARE(bool(file), status == Status::Ok);
    if (file) {
        AmrFile::Frame frame;
        qint64 n = 0;
        while (file->readFrame(frame))
            ++n;
        QCOMPARE(n, frames);
    } else {
        // A refused recording reports the same place as the scan, and -1 where there is none to
        // point at, as with NotAmr.
        QCOMPARE(failure.byteOffset, damagedAt);
    }
}

void TestAmrReader::fileErrors()
{
    // The process id keeps two runs at the same time out of each other's directory.
    const QString dir = QDir::tempPath() + QStringLiteral("/nemlor-reader-") +
                        QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(dir + QStringLiteral("/folder.amr"));
    const QString unreadable = dir + QStringLiteral("/locked.amr");
    {
        // The block closes the file, which writes it out, before its permissions are taken away.
        // Its five frames are a good recording, so that whoever can still read it gets no failure.
        QFile f(unreadable);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(AmrFixtures::encode(Band::Narrow, 7, false, 5));
    }
    QFile::setPermissions(unreadable, QFileDevice::Permissions());
    const bool canStillRead = QFile(unreadable).open(QIODevice::ReadOnly); // root can

    const struct {
        QString path;
        PlaybackFailure::Kind kind;
    } cases[] = {
        {dir + QStringLiteral("/absent.amr"), PlaybackFailure::Kind::NotFound},
        {dir + QStringLiteral("/folder.amr"), PlaybackFailure::Kind::NotReadable},
        {unreadable,
         canStillRead ? PlaybackFailure::Kind::None : PlaybackFailure::Kind::NotReadable},
    };
    for (const auto &c : cases) {
        PlaybackFailure failure;
        auto file = AmrFile::open(c.path, failure);
        QCOMPARE(failure.kind, c.kind);
        QCOMPARE(bool(file), c.kind == PlaybackFailure::Kind::None);
        // The path is expected in the failure even when the file opened and the kind is None.
        QCOMPARE(failure.path, c.path);
    }
    QDir(dir).removeRecursively();
}

void TestAmrReader::seekReadsTheSameFrames()
{
    // Mixed sizes (DTX) over several checkpoints, so a wrong checkpoint shows.
    const QByteArray bytes = AmrFixtures::encode(Band::Narrow, 7, true, 180);
    PlaybackFailure failure;
    auto file = AmrFile::fromBytes(bytes, failure);
    QVERIFY(file);
    // Read in order once, as the reference for the seeks. Each frame is copied, because the next
    // readFrame writes into the same Frame.
    QList<QByteArray> frames;
    AmrFile::Frame frame;
    while (file->readFrame(frame))
        frames.append(QByteArray(reinterpret_cast<const char *>(frame.bytes), frame.size));
    QCOMPARE(frames.size(), 180);
    // The first and last frames, and those on either side of 50, 100 and 150. The file stands at
    // its end here, so the first seek also goes backwards.
    for (int target : {0, 1, 49, 50, 51, 99, 100, 149, 150, 179}) {
        QVERIFY(file->seekToFrame(target));
        QVERIFY(file->readFrame(frame));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(frame.bytes), frame.size),
                 frames[target]);
    }
    // A target equal to the frame count is allowed and means the end, where nothing is left to
    // read; one more is refused.
    QVERIFY(file->seekToFrame(180));
    QVERIFY(!file->readFrame(frame));
    QVERIFY(!file->seekToFrame(181));
}

void TestAmrReader::longFileScannedAsItPlays()
{
    // Longer than the first scan, with a frame cut short at the end.
    const QByteArray one = AmrFixtures::encode(Band::Narrow, 7, true, 500);
    QByteArray bytes = one;
    while (bytes.size() < 3 * AmrFile::firstScanBytes)
        bytes += one.mid(6);
    bytes.chop(3);
    const AmrIndex whole = AmrScanner::scan(bytes);
    // Three bytes off the end cut a frame only if the last one is longer than that, and with
    // silence compression it could be a single byte. This makes sure there is a cut frame to test.
    QVERIFY(whole.truncated);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.amr"));
    QVERIFY(AmrFixtures::writeFile(path, bytes));
    PlaybackFailure failure;
    auto file = AmrFile::open(path, failure);
    QVERIFY(file);
    // Opening has scanned only the first part, so the frame count is a lower bound until the rest
    // is read.
    QVERIFY(!file->isScanned());
    QVERIFY(file->frameCount() < whole.frameCount);

    // Playing reads past what was scanned at opening, to the last whole frame.
    qint64 frames = 0;
    AmrFile::Frame frame;
    while (file->readFrame(frame))
        ++frames;
    QCOMPARE(frames, whole.frameCount);
    // False means that nothing is left to scan. The index built up during play must then equal the
    // one from a single scan, checkpoints included.
    QVERIFY(!file->scanMore(1 << 20));
    QVERIFY(file->isScanned());
    QCOMPARE(file->frameCount(), whole.frameCount);
    QCOMPARE(file->index().checkpoints, whole.checkpoints);
    QVERIFY(file->index().truncated);
    // The last whole frame can be reached by seeking, and the cut one after it is not handed out.
    QVERIFY(file->seekToFrame(whole.frameCount - 1));
    QVERIFY(file->readFrame(frame));
    QVERIFY(!file->readFrame(frame));
}

QTEST_GUILESS_MAIN(TestAmrReader)
#include "tst_amrreader.moc"
