/*
 * Checks TakeWriter from outside, by the files it leaves and the results it returns. Samples come
 * from a position-dependent pattern, go through open, write and close, and are read back through
 * readWithSox, so that sample count, order and values can be compared with what went in. The
 * harder cases end a take early, by killing the writing process or filling a tiny tmpfs, and then
 * check how much is still readable. Two more expect open itself to fail. The cases share no state
 * beyond the helpers: each works in its own temporary folder.
 */
#include "smalldisk.h"
#include "soundmatch.h"
#include "takefiles.h"
#include "takes/takewriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// Used by the cases that don't take their rate from a data row; rate / 50 is 320 samples, or 20
// ms.
constexpr int rate = 16000;

// A sound whose every sample says where it was, so that a lost or moved piece shows.
qint16 sampleAt(qint64 i)
{
    // For i from 0 up the result stays within -30000..30000, so the cast loses nothing. Index 0
    // gives -30000 and index 1 gives -29963; as 37 and 60001 share no factor, values repeat only
    // after 60001 samples, about 3.75 s at 16000 Hz.
    return qint16((i * 37) % 60001 - 30000);
}

// Chunks made with consecutive `from` values join without a seam: pattern(320, 320) starts with
// sampleAt(320), which is -18160.
std::vector<qint16> pattern(qint64 from, qint64 count)
{
    std::vector<qint16> s(static_cast<size_t>(count));
    for (qint64 i = 0; i < count; ++i)
        s[size_t(i)] = sampleAt(from + i);
    return s;
}

// The first sample of `got` that is not the pattern; -1 when all are.
qint64 firstWrong(const std::vector<qint16> &got)
{
    // An empty or shortened vector also gives -1, so callers check the number of samples
    // separately.
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != sampleAt(qint64(i)))
            return qint64(i);
    return -1;
}

} // namespace

class TstTakeWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writesWhatSoxReads_data();
    void writesWhatSoxReads();
    void neverReplacesATake();
    void killedMidTakeLeavesAllButTheLastSecond();
    void fullDiskStopsTheTakeOnce();
    void unwritableFolderFailsAtOpen();
};

void TstTakeWriter::initTestCase()
{
    // A skip in initTestCase makes Qt Test skip every case of the class, including those that
    // never call sox.
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
        QSKIP("sox is missing (run scripts/setup)");
}

void TstTakeWriter::writesWhatSoxReads_data()
{
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<qint64>("total");
    QTest::newRow("empty take") << 16000 << 320 << qint64(0);
    QTest::newRow("under a second") << 16000 << 320 << qint64(9000);
    // 48017 samples in chunks of 333 make 144 full chunks and a last one of 65, so neither the
    // seconds nor the end fall on a chunk border.
    QTest::newRow("header crossing, odd chunks") << 16000 << 333 << qint64(16000 * 3 + 17);
    QTest::newRow("narrowband lesson rate") << 8000 << 160 << qint64(8000 * 2 + 160);
}

void TstTakeWriter::writesWhatSoxReads()
{
    QFETCH(int, sampleRate);
    QFETCH(int, chunk);
    QFETCH(qint64, total);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.wav"));
    TakeWriter writer;
    QVERIFY2(writer.open(path, sampleRate), qPrintable(writer.errorString()));
    for (qint64 at = 0; at < total; at += chunk) {
        // The last chunk is cut to what remains. With a total of 0 the loop never runs, and the
        // file must be the bare header.
        const std::vector<qint16> s = pattern(at, qMin<qint64>(chunk, total - at));
        QVERIFY(writer.write(s.data(), qsizetype(s.size())));
    }
    QCOMPARE(writer.samples(), total);
    QVERIFY(writer.close());
    QCOMPARE(QFileInfo(path).size(), TakeWriter::headerBytes + total * 2);
    bool ok = false;
    int fileRate = 0;
    const std::vector<qint16> got = readWithSox(path, ok, &fileRate);
    QVERIFY(ok);
    QCOMPARE(fileRate, sampleRate);
    QCOMPARE(qint64(got.size()), total);
    QCOMPARE(firstWrong(got), -1);
}

void TstTakeWriter::neverReplacesATake()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.wav"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("kept");
    f.close();
    TakeWriter writer;
    // The file already exists, so open must refuse and leave its four bytes as they were.
    QVERIFY(!writer.open(path, rate));
    QVERIFY(!writer.errorString().isEmpty());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("kept"));
}

// A child process records "live" (a chunk of 20 ms at a time, telling the parent how far it
// got after each) and is killed with SIGKILL past 3 s.
void TstTakeWriter::killedMidTakeLeavesAllButTheLastSecond()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.wav"));
    int progress[2];
    QVERIFY(::pipe(progress) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(progress[0]);
        TakeWriter writer;
        // The child leaves through _exit with a code of its own: a QVERIFY here would only return,
        // and the forked copy would carry on with the remaining tests.
        if (!writer.open(path, rate))
            ::_exit(1);
        constexpr int chunk = rate / 50;
        for (qint64 at = 0;; at += chunk) {
            const std::vector<qint16> s = pattern(at, chunk);
            if (!writer.write(s.data(), chunk))
                ::_exit(2);
            const qint64 done = at + chunk;
            if (::write(progress[1], &done, sizeof done) != sizeof done)
                ::_exit(3);
            ::usleep(1000); // a writer that keeps writing, at a pace, until it is killed
        }
    }
    ::close(progress[1]);
    qint64 written = 0;
    // Stops at the first report of 48000 samples or more. If the child gives up early, read meets
    // the end of the pipe and the check fails instead of hanging.
    while (written < 3 * rate) {
        qint64 done;
        QVERIFY(::read(progress[0], &done, sizeof done) == sizeof done);
        written = done;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Rules out an exit through one of the child's own error codes.
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // What the child got to report before it died.
    qint64 done;
    // Drains reports still in the pipe. This ends because the parent closed its copy of the write
    // end and the child is dead, so read returns 0.
    while (::read(progress[0], &done, sizeof done) == sizeof done)
        written = done;
    ::close(progress[0]);

    bool ok = false;
    const std::vector<qint16> got = readWithSox(path, ok);
    QVERIFY2(ok, "sox cannot open the take a killed writer left");
    // At most one second may be missing: with 48000 samples reported, at least 32000 must be
    // readable.
    QVERIFY2(qint64(got.size()) >= written - rate,
             qPrintable(QStringLiteral("%1 of %2 samples").arg(got.size()).arg(written)));
    // A chunk may be written, and covered, before its report.
    QVERIFY(qint64(got.size()) <= written + rate / 50);
    QCOMPARE(firstWrong(got), -1);
}

void TstTakeWriter::fullDiskStopsTheTakeOnce()
{
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed before dir removes the folder.
    SmallDisk disk(dir.path(), 0, "size=256k,mode=0700");
    if (!disk.mounted())
        QSKIP("cannot mount a tmpfs here (not root)");
    // An earlier take on the same disk, which must come through.
    const QString earlier = dir.filePath(QStringLiteral("earlier.wav"));
    {
        TakeWriter w;
        QVERIFY(w.open(earlier, rate));
        const std::vector<qint16> s = pattern(0, rate * 2);
        QVERIFY(w.write(s.data(), qsizetype(s.size())));
        QVERIFY(w.close());
    }
    const QString path = dir.filePath(QStringLiteral("take.wav"));
    TakeWriter writer;
    QVERIFY(writer.open(path, rate));
    constexpr int chunk = rate / 50;
    int failures = 0;
    qint64 at = 0;
    // The limit is far out of reach: 60 s would take 1,920,000 bytes on a disk of 262,144, of
    // which the earlier take already uses over 64,000. On failure `at` stays at the start of the
    // refused chunk.
    for (; at < rate * 60; at += chunk) {
        const std::vector<qint16> s = pattern(at, chunk);
        if (!writer.write(s.data(), chunk)) {
            ++failures;
            break;
        }
    }
    QCOMPARE(failures, 1);
    QVERIFY(at < rate * 60);
    QVERIFY(!writer.isOpen());
    QVERIFY(!writer.errorString().isEmpty());
    // Closed: later writes fail quietly, and do not report again.
    const std::vector<qint16> more = pattern(at, chunk);
    QVERIFY(!writer.write(more.data(), chunk));
    QVERIFY(!writer.close());

    bool ok = false;
    const std::vector<qint16> got = readWithSox(path, ok);
    QVERIFY(ok);
    // What fitted is kept, the header made to cover it.
    QCOMPARE(qint64(got.size()), writer.samples());
    // More than a second must have been kept, so a nearly empty file can't pass the comparison
    // below.
    QVERIFY(writer.samples() > rate);
    QCOMPARE(firstWrong(got), -1);
    const std::vector<qint16> before = readWithSox(earlier, ok);
    QVERIFY(ok);
    QCOMPARE(qint64(before.size()), qint64(rate * 2));
    QCOMPARE(firstWrong(before), -1);
}

void TstTakeWriter::unwritableFolderFailsAtOpen()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("takes"));
    QVERIFY(QDir().mkpath(folder));
    // Root writes through permissions: a read-only mount then.
    std::unique_ptr<SmallDisk> disk;
    if (::geteuid() == 0) {
        disk = std::make_unique<SmallDisk>(folder, MS_RDONLY, "size=64k");
        if (!disk->mounted())
            QSKIP("cannot mount a read-only tmpfs here");
    } else {
        // The owner may still list and enter the folder, but not create a file in it.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }
    TakeWriter writer;
    QVERIFY(!writer.open(folder + QStringLiteral("/take.wav"), rate));
    QVERIFY(!writer.errorString().isEmpty());
    QVERIFY(!writer.isOpen());
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/take.wav")));
    const std::vector<qint16> s = pattern(0, 320);
    QVERIFY(!writer.write(s.data(), 320));
    // Without a mount the folder's permissions were changed above, so they are put back here.
    if (!disk)
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstTakeWriter)
#include "tst_takewriter.moc"
