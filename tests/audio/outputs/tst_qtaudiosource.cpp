// Qt's source, the one used where there is no PulseAudio of our own, against the test sound
// server through Qt Multimedia's own backend: what is played into the test microphone is
// recorded whole, and the device is closed again by stop().
#include "audio/outputs/qtaudiosource.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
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

// How alike `want` is to the best-matching stretch of `rec`: 1 for the same sound at any level.
[[maybe_unused]] double bestCorrelation(const std::vector<qint16> &rec,
                                        const std::vector<qint16> &want)
{
    double best = 0, energyWant = 0;
    for (qint16 w : want)
        energyWant += double(w) * w;
    for (size_t at = 0; at + want.size() <= rec.size(); at += 1) {
        double cross = 0, energyRec = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            cross += double(rec[at + i]) * want[i];
            energyRec += double(rec[at + i]) * rec[at + i];
        }
        if (energyRec > 0 && energyWant > 0)
            best = std::max(best, cross / std::sqrt(energyRec * energyWant));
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
    std::vector<qint16> fed(rate);
    for (int i = 0; i < rate; ++i)
        fed[size_t(i)] = qint16((i * 37) % 40001 - 20000);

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
    const qint64 from = qMax<qint64>(0, onset - rate / 10);
    const std::vector<qint16> around(got.begin() + from,
                                     got.begin() + onset + qint64(fed.size()) + rate / 5);
    const double alike = bestCorrelation(around, fed);
    qInfo("recorded alike the fed sound: %.3f", alike);
    QVERIFY2(alike > 0.9, "the fed sound is not in what was recorded");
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
