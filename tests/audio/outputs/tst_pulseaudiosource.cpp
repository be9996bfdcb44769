// The PulseAudio source against the test sound server, whose default source is a source of its
// own over the monitor of the null sink "mic": what is played into "mic" is recorded sample for
// sample; no source, a sink's monitor as the default, and a source unloaded mid-take, are told
// once, and the next take works once it is back.
#include "audio/outputs/pulseaudiosource.h"
#include "takefiles.h"

#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

namespace
{
constexpr int rate = 8000;

qint16 fedAt(qint64 i)
{
    return qint16((i * 37) % 60001 - 30000);
}

bool pactl(const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(10000))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitCode() == 0;
}

// Where `want` begins in `got`, or -1.
qint64 locate(const std::vector<qint16> &got, const std::vector<qint16> &want)
{
    if (want.empty() || got.size() < want.size())
        return -1;
    for (size_t at = 0; at + want.size() <= got.size(); ++at)
        if (std::equal(want.begin(), want.end(), got.begin() + qsizetype(at)))
            return qint64(at);
    return -1;
}
} // namespace

class TestPulseAudioSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recordsWhatTheMicrophoneHears();
    void noSourceIsToldAtStart_data();
    void noSourceIsToldAtStart();
    void aSinksMonitorIsNoMicrophone();
    void sourceGoneMidTakeIsToldOnce();

private:
    // Plays `samples` into "mic" (pacat, raw); the process runs until they are played.
    bool feed(QProcess &pacat, const std::vector<qint16> &samples);
    std::vector<qint16> record(PulseAudioSource &source, int ms);

    QTemporaryDir m_dir;
};

void TestPulseAudioSource::initTestCase()
{
    if (!qEnvironmentVariableIsSet("NEMLOR_TEST_MIC")) {
        if (qgetenv("CI") == "true")
            QFAIL("no test microphone: run inside scripts/with-test-env");
        QSKIP("needs scripts/with-test-env (PulseAudio with the null sink \"mic\")");
    }
}

bool TestPulseAudioSource::feed(QProcess &pacat, const std::vector<qint16> &samples)
{
    const QString file = m_dir.filePath(QStringLiteral("fed.raw"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * 2));
    f.close();
    pacat.start(QStringLiteral("pacat"), {"-p", "--raw", "--format=s16le", "--rate=8000",
                                          "--channels=1", "--device=mic", file});
    return pacat.waitForStarted();
}

std::vector<qint16> TestPulseAudioSource::record(PulseAudioSource &source, int ms)
{
    std::vector<qint16> got;
    source.setSamplesHandler(
        [&got](const qint16 *s, qsizetype n) { got.insert(got.end(), s, s + n); });
    PlaybackFailure failure;
    if (!source.start(rate, failure))
        return got;
    QTest::qWait(ms); // a wait about time: a take `ms` long
    source.stop();
    return got;
}

void TestPulseAudioSource::recordsWhatTheMicrophoneHears()
{
    std::vector<qint16> fed(rate); // 1 s
    for (qint64 i = 0; i < rate; ++i)
        fed[size_t(i)] = fedAt(i);
    PulseAudioSource source;
    std::vector<qint16> got;
    source.setSamplesHandler(
        [&got](const qint16 *s, qsizetype n) { got.insert(got.end(), s, s + n); });
    PlaybackFailure failure;
    QVERIFY2(source.start(rate, failure), qPrintable(failure.detail));
    QProcess pacat;
    QVERIFY(feed(pacat, fed));
    QVERIFY(pacat.waitForFinished(10000));
    QTRY_VERIFY2(locate(got, fed) >= 0, "the fed sound is not in what was recorded");
    source.stop();
    const size_t before = got.size();
    QTest::qWait(100); // a wait about time: nothing more comes once it is closed
    QCOMPARE(got.size(), before);
    // Recording again on the same connection.
    got.clear();
    QVERIFY(source.start(rate, failure));
    QVERIFY(feed(pacat, fed));
    QVERIFY(pacat.waitForFinished(10000));
    QTRY_VERIFY(locate(got, fed) >= 0);
    source.stop();
}

void TestPulseAudioSource::noSourceIsToldAtStart_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("no such source") << QByteArray("PULSE_SOURCE") << QByteArray("absent");
    QTest::newRow("no sound server")
        << QByteArray("PULSE_SERVER") << QFile::encodeName("unix:" + m_dir.filePath("none"));
}

void TestPulseAudioSource::noSourceIsToldAtStart()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    const QByteArray old = qgetenv(variable.constData());
    qputenv(variable.constData(), value);
    PulseAudioSource source;
    int lost = 0;
    source.setFailureHandler([&lost](const PlaybackFailure &) { ++lost; });
    PlaybackFailure failure;
    const bool started = source.start(rate, failure);
    if (old.isNull())
        qunsetenv(variable.constData());
    else
        qputenv(variable.constData(), old);
    QVERIFY(!started);
    QCOMPARE(failure.kind, PlaybackFailure::Kind::NoDevice);
    QTest::qWait(200); // a wait about time: no report comes after start()'s
    QCOMPARE(lost, 0);
}

// What the server falls back to once the last microphone is unplugged.
void TestPulseAudioSource::aSinksMonitorIsNoMicrophone()
{
    QVERIFY(pactl({"set-default-source", "mic.monitor"}));
    auto restore = qScopeGuard([] {
        qunsetenv("PULSE_SOURCE");
        pactl({"set-default-source", qEnvironmentVariable("NEMLOR_TEST_MIC_SOURCE")});
    });
    PulseAudioSource source;
    int lost = 0;
    source.setFailureHandler([&lost](const PlaybackFailure &) { ++lost; });
    PlaybackFailure failure;
    QVERIFY(!source.start(rate, failure));
    QCOMPARE(failure.kind, PlaybackFailure::Kind::NoDevice);
    QVERIFY2(failure.detail.contains(QLatin1String("mic.monitor")), qPrintable(failure.detail));
    QTest::qWait(200); // a wait about time: no report comes
    QCOMPARE(lost, 0);
    // Named by the user, it is what they chose.
    qputenv("PULSE_SOURCE", "mic.monitor");
    std::vector<qint16> fed(rate / 2);
    for (qint64 i = 0; i < rate / 2; ++i)
        fed[size_t(i)] = fedAt(i + 777);
    std::vector<qint16> got;
    source.setSamplesHandler(
        [&got](const qint16 *s, qsizetype n) { got.insert(got.end(), s, s + n); });
    QVERIFY2(source.start(rate, failure), qPrintable(failure.detail));
    QProcess pacat;
    QVERIFY(feed(pacat, fed));
    QVERIFY(pacat.waitForFinished(10000));
    // The last of it through the server.
    QTRY_VERIFY(locate(got, fed) >= 0);
    source.stop();
}

void TestPulseAudioSource::sourceGoneMidTakeIsToldOnce()
{
    PulseAudioSource source;
    int lost = 0;
    source.setFailureHandler([&lost](const PlaybackFailure &f) {
        ++lost;
        QCOMPARE(f.kind, PlaybackFailure::Kind::DeviceLost);
    });
    std::vector<qint16> got;
    source.setSamplesHandler(
        [&got](const qint16 *s, qsizetype n) { got.insert(got.end(), s, s + n); });
    PlaybackFailure failure;
    QVERIFY(source.start(rate, failure));
    QTRY_VERIFY(got.size() > 800);
    QVERIFY(TestMicrophone::unplug());
    QTRY_COMPARE(lost, 1);
    QTest::qWait(300); // a wait about time: no second report comes
    QCOMPARE(lost, 1);
    // Back, as the test environment made it.
    QVERIFY(TestMicrophone::plugIn());
    std::vector<qint16> fed(rate / 2);
    for (qint64 i = 0; i < rate / 2; ++i)
        fed[size_t(i)] = fedAt(i);
    got.clear();
    QVERIFY2(source.start(rate, failure), qPrintable(failure.detail));
    QProcess pacat;
    QVERIFY(feed(pacat, fed));
    QVERIFY(pacat.waitForFinished(10000));
    QTRY_VERIFY(locate(got, fed) >= 0);
    source.stop();
    QCOMPARE(lost, 1);
}

QTEST_GUILESS_MAIN(TestPulseAudioSource)
#include "tst_pulseaudiosource.moc"
