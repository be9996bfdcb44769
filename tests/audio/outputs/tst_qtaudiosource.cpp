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
#include <vector>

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
    QTemporaryDir dir;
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
    pacat.start(QStringLiteral("pacat"), {"-p", "--raw", "--format=s16le", "--rate=8000",
                                          "--channels=1", "--device=mic", file.fileName()});
    QVERIFY(pacat.waitForFinished(10000));
    const auto heard = [&] {
        for (size_t at = 0; at + fed.size() <= got.size(); ++at)
            if (got[at] == fed[0] &&
                std::equal(fed.begin(), fed.end(), got.begin() + qsizetype(at)))
                return true;
        return false;
    };
    QTRY_VERIFY2(heard(), "the fed sound is not in what was recorded");
    source.stop();
    const size_t kept = got.size();
    QTest::qWait(200); // a wait about time: nothing more comes once it is closed
    QCOMPARE(got.size(), kept);
    QCOMPARE(lost, 0);
}

QTEST_MAIN(TestQtAudioSource)
#include "tst_qtaudiosource.moc"
