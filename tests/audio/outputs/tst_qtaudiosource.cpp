// Qt's source, the one used where there is no PulseAudio of our own, against the test sound
// server through Qt Multimedia's own backend: what is played into the test microphone is
// recorded whole, and the device is closed again by stop().
#include "audio/outputs/qtaudiosource.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace
{
// The test server's own player: under Wine, from its Linux path.
QString pacatProgram()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Z:/usr/bin/pacat");
#else
    return QStringLiteral("pacat");
#endif
}

// `path` as the Linux player names it: under Wine, drive Z: is Linux's root.
QString linuxPath(const QString &path)
{
#ifdef Q_OS_WIN
    return QString(path).replace(u'\\', u'/').mid(2);
#else
    return path;
#endif
}

// How alike `want` is to `rec` from `at` on: 1 for the same sound at any level.
double correlationAt(const std::vector<qint16> &rec, size_t at, const qint16 *want, size_t n)
{
    double cross = 0, energyRec = 0, energyWant = 0;
    for (size_t i = 0; i < n && at + i < rec.size(); ++i) {
        cross += double(rec[at + i]) * want[i];
        energyRec += double(rec[at + i]) * rec[at + i];
        energyWant += double(want[i]) * want[i];
    }
    return energyRec > 0 && energyWant > 0 ? cross / std::sqrt(energyRec * energyWant) : 0;
}

// Where in `rec`, from `from` to `to`, the stretch `want[0, n)` fits best.
[[maybe_unused]] size_t bestOffset(const std::vector<qint16> &rec, size_t from, size_t to,
                                   const qint16 *want, size_t n)
{
    size_t best = from;
    double bestAlike = -1;
    for (size_t at = from; at <= to && at + n <= rec.size(); ++at) {
        const double alike = correlationAt(rec, at, want, n);
        if (alike > bestAlike) {
            bestAlike = alike;
            best = at;
        }
    }
    return best;
}
} // namespace

class TestQtAudioSource : public QObject
{
    Q_OBJECT

private slots:
    void recordsWhatTheMicrophoneHears();
};

void TestQtAudioSource::recordsWhatTheMicrophoneHears()
{
    if (!qEnvironmentVariableIsSet("NEMLOR_TEST_MIC")) {
        if (qgetenv("CI") == "true")
            QFAIL("no test microphone: run inside scripts/with-test-env");
        QSKIP("needs scripts/with-test-env (PulseAudio with the null sink \"mic\")");
    }
    // The test microphone is a source of its own, not a sink's monitor, which Qt does not list.
    // Qt learns of the server's devices a moment after it first connects.
    QMediaDevices devices;
    QVERIFY2(QTest::qWaitFor([] { return !QMediaDevices::defaultAudioInput().isNull(); }, 3000),
             "Qt Multimedia sees no input device");
    constexpr int rate = 8000;
    // Noise kept under about 500 Hz: nothing in it repeats, so a recording that lost or gained
    // 1 ms is out of step from there on, while a rate conversion's fraction of a sample is not.
    std::vector<double> noise(rate + 14);
    QRandomGenerator random(27);
    for (double &v : noise)
        v = random.bounded(2.0) - 1;
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i + 8 <= noise.size(); ++i)
            noise[i] = std::accumulate(noise.begin() + qsizetype(i),
                                       noise.begin() + qsizetype(i) + 8, 0.0) /
                       8;
    const double peak =
        std::abs(*std::max_element(noise.begin(), noise.begin() + rate,
                                   [](double a, double b) { return std::abs(a) < std::abs(b); }));
    std::vector<qint16> fed(rate);
    for (int i = 0; i < rate; ++i)
        fed[size_t(i)] = qint16(std::lround(noise[size_t(i)] / peak * 16000));

        // Under Wine in Linux's own /tmp (drive Z:), where the Linux player finds it.
#ifdef Q_OS_WIN
    QTemporaryDir dir(QStringLiteral("Z:/tmp/tst_qtaudiosource-XXXXXX"));
#else
    QTemporaryDir dir;
#endif
    QFile file(dir.filePath(QStringLiteral("fed.raw")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char *>(fed.data()), qsizetype(fed.size() * 2));
    file.close();

    QtAudioSource source;
    std::vector<qint16> got;
    source.setSamplesHandler(
        [&got](const qint16 *s, qsizetype n) { got.insert(got.end(), s, s + n); });
    int lost = 0;
    source.setFailureHandler([&lost](const PlaybackFailure &) { ++lost; });
    PlaybackFailure failure;
    QVERIFY2(source.start(rate, failure), qPrintable(failure.detail));
    QProcess pacat;
    pacat.start(pacatProgram(), {"-p", "--raw", "--format=s16le", "--rate=8000", "--channels=1",
                                 "--device=mic", linuxPath(file.fileName())});
    QVERIFY(pacat.waitForStarted());
#ifdef Q_OS_WIN
    // Wine gives no end of a Linux process to wait for: what is recorded tells. Windows records
    // through its own rate conversion, from the server's 48 kHz: alike, not the same samples.
    qint64 onset = -1;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            if (onset < 0) {
                const auto loud = std::find_if(got.begin(), got.end(),
                                               [](qint16 v) { return std::abs(v) > 1000; });
                onset = loud == got.end() ? -1 : qint64(loud - got.begin());
            }
            return onset >= 0 && qint64(got.size()) >= onset + qint64(fed.size()) + rate / 5;
        }(),
        10000);
    // Every stretch of the fed sound where the whole of it fits best: a capture that drops
    // samples (a buffer too small for the caller's pauses) puts the later stretches early.
    constexpr size_t stretch = rate / 32;
    const size_t start = bestOffset(got, size_t(qMax<qint64>(0, onset - rate / 10)),
                                    size_t(onset + rate / 10), fed.data(), fed.size());
    for (size_t at = 0; at + stretch <= fed.size(); at += stretch) {
        const double alike = correlationAt(got, start + at, fed.data() + at, stretch);
        QVERIFY2(alike > 0.95, qPrintable(QStringLiteral("the fed sound from %1 ms is not where it "
                                                         "belongs in what was recorded (%2)")
                                              .arg(at * 1000 / rate)
                                              .arg(alike, 0, 'f', 3)));
    }
    pacat.kill();
#else
    QVERIFY(pacat.waitForFinished(10000));
    const auto heard = [&] {
        for (size_t at = 0; at + fed.size() <= got.size(); ++at)
            if (got[at] == fed[0] &&
                std::equal(fed.begin(), fed.end(), got.begin() + qsizetype(at)))
                return true;
        return false;
    };
    QTRY_VERIFY2(heard(), "the fed sound is not in what was recorded");
#endif
    source.stop();
    const size_t kept = got.size();
    QTest::qWait(200); // a wait about time: nothing more comes once it is closed
    QCOMPARE(got.size(), kept);
    QCOMPARE(lost, 0);
}

QTEST_MAIN(TestQtAudioSource)
#include "tst_qtaudiosource.moc"
