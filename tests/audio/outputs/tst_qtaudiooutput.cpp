// A device that refuses the lesson's rate: the lesson's sound converted to the device's format
// keeps its tone and makes no images of it, measured on the conversion itself and on what the
// test sound server's sink played through QAudioSink. Plays in a row through one sink are each
// heard from their first sample, with nothing of the one before, and a play goes on whole while
// the thread that started it is busy.
#include "audio/outputs/qtaudioconverter.h"
#include "audio/outputs/qtaudiooutput.h"
#include "sinkrecorder.h"
#include "soundmatch.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <chrono>
#include <cmath>
#include <fftw3.h>
#include <thread>

Q_DECLARE_METATYPE(QAudioFormat::SampleFormat)

namespace
{

constexpr int lessonRate = 8000;
constexpr double toneHz = 3500;
constexpr double toneAmplitude = 0.5;

// `seconds` of the tone at the lesson's rate, as the engine hands it over.
QByteArray tone(double seconds)
{
    const auto n = qsizetype(seconds * lessonRate);
    QByteArray bytes(n * 2, Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(bytes.data());
    for (qsizetype i = 0; i < n; ++i)
        s[i] = qint16(
            std::lrint(toneAmplitude * 32767 * std::sin(2 * M_PI * toneHz * i / lessonRate)));
    return bytes;
}

struct Spectrum {
    double toneDb = -1000;  // the tone's level, relative to a full-scale sine
    double imageDb = -1000; // the loudest bin above 4.5 kHz, relative to the tone
    double imageHz = 0;
};

// Levels of `x` (full scale 1) at `rate` through a Hann window.
Spectrum measure(const std::vector<float> &x, int rate)
{
    const int n = int(x.size());
    std::vector<float> in(static_cast<size_t>(n));
    double windowSum = 0;
    for (int i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);
        in[size_t(i)] = float(x[size_t(i)] * w);
        windowSum += w;
    }
    std::vector<fftwf_complex> out(static_cast<size_t>(n / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    const auto db = [&](int k) {
        const double amplitude = 2 * std::hypot(out[size_t(k)][0], out[size_t(k)][1]) / windowSum;
        return 20 * std::log10(std::max(amplitude, 1e-12));
    };
    Spectrum s;
    const double binHz = double(rate) / n;
    const int toneBin = int(std::lround(toneHz / binHz));
    for (int k = toneBin - 2; k <= toneBin + 2; ++k)
        s.toneDb = std::max(s.toneDb, db(k));
    for (int k = int(std::ceil(4500 / binHz)); k <= n / 2; ++k)
        if (db(k) - s.toneDb > s.imageDb) {
            s.imageDb = db(k) - s.toneDb;
            s.imageHz = k * binHz;
        }
    return s;
}

// `seconds` of noise at `rate`, the same for the same seed: found in a recording by its samples.
SoundMatch::Samples noise(double seconds, int rate, quint32 seed)
{
    SoundMatch::Samples s(size_t(seconds * rate));
    for (qint16 &v : s) {
        seed = seed * 1664525u + 1013904223u;
        v = qint16(int(seed >> 16) % 16000 - 8000);
    }
    return s;
}

bool needsSink()
{
    if (SinkRecorder::available() && qEnvironmentVariableIsSet("NEMLOR_TEST_SINK"))
        return false;
#ifdef Q_OS_WIN
    // The sink is recorded with PulseAudio's parec, which a Windows run does not have.
    QTest::qSkip("records the sink with parec: Linux only", __FILE__, __LINE__);
    return true;
#endif
    if (qgetenv("CI") == "true")
        QTest::qFail("no sound server: run inside scripts/with-test-env", __FILE__, __LINE__);
    else
        QTest::qSkip("needs scripts/with-test-env (PulseAudio)", __FILE__, __LINE__);
    return true;
}

float sampleAt(const QByteArray &bytes, const QAudioFormat &f, qsizetype frame, int channel)
{
    const char *p = bytes.constData() + frame * f.bytesPerFrame() + channel * f.bytesPerSample();
    switch (f.sampleFormat()) {
    case QAudioFormat::UInt8:
        return (quint8(*p) - 128) / 128.0f;
    case QAudioFormat::Int32:
        return float(*reinterpret_cast<const qint32 *>(p) / 2147483648.0);
    case QAudioFormat::Float:
        return *reinterpret_cast<const float *>(p);
    default:
        return *reinterpret_cast<const qint16 *>(p) / 32768.0f;
    }
}

} // namespace

class TestQtAudioOutput : public QObject
{
    Q_OBJECT

private slots:
    void convertsWithoutImages_data();
    void convertsWithoutImages();
    void playsThroughTheSinkWithoutImages();
    void startsInARow_data();
    void startsInARow();
    void sinkKeptPerFormat();
    void heardWhileTheCallerIsBusy();
};

void TestQtAudioOutput::convertsWithoutImages_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QAudioFormat::SampleFormat>("sampleFormat");
    QTest::newRow("48000 stereo float") << 48000 << 2 << QAudioFormat::Float;
    QTest::newRow("48000 mono int16") << 48000 << 1 << QAudioFormat::Int16;
    QTest::newRow("44100 stereo int16") << 44100 << 2 << QAudioFormat::Int16;
    QTest::newRow("16000 mono int32") << 16000 << 1 << QAudioFormat::Int32;
    QTest::newRow("8000 mono uint8") << 8000 << 1 << QAudioFormat::UInt8;
}

void TestQtAudioOutput::convertsWithoutImages()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(QAudioFormat::SampleFormat, sampleFormat);
    QAudioFormat device;
    device.setSampleRate(rate);
    device.setChannelCount(channels);
    device.setSampleFormat(sampleFormat);
    const QByteArray sound = tone(2);

    // In pieces of odd sizes, as the feed hands them over, and in one go: the same.
    QtAudioConverter pieces(PcmFormat::mono(lessonRate), device);
    QVERIFY(!pieces.isPassThrough());
    QByteArray converted;
    for (qsizetype at = 0, step = 2; at < sound.size(); at += step, step = step % 998 + 334)
        pieces.convert(sound.constData() + at, qMin(step, sound.size() - at), converted);
    pieces.finish(converted);
    QtAudioConverter whole(PcmFormat::mono(lessonRate), device);
    QByteArray once;
    whole.convert(sound.constData(), sound.size(), once);
    whole.finish(once);
    QCOMPARE(converted.size(), once.size());
    QVERIFY2(converted == once, "the pieces do not join as one");

    // One frame for every 1/rate s, give or take one: nothing lost, no drift.
    const qint64 frames = converted.size() / device.bytesPerFrame();
    const qint64 want = sound.size() / 2 * rate / lessonRate;
    QVERIFY2(qAbs(frames - want) <= 1,
             qPrintable(QStringLiteral("%1 frames of %2").arg(frames).arg(want)));
    for (qint64 f = 0; f < frames; f += 97)
        for (int c = 1; c < channels; ++c)
            QCOMPARE(sampleAt(converted, device, f, c), sampleAt(converted, device, f, 0));

    // One second from the middle.
    std::vector<float> x;
    for (qint64 f = frames / 4; f < frames / 4 + rate; ++f)
        x.push_back(sampleAt(converted, device, f, 0));
    const Spectrum s = measure(x, rate);
    qInfo("tone %.2f dB, the loudest image %.1f dB below it (%.0f Hz)", s.toneDb, -s.imageDb,
          s.imageHz);
    const double wantDb = 20 * std::log10(toneAmplitude);
    QVERIFY2(qAbs(s.toneDb - wantDb) < 0.5,
             qPrintable(QStringLiteral("tone at %1 dB").arg(s.toneDb)));
    QVERIFY2(s.imageDb <= -60, qPrintable(QStringLiteral("an image at %1 Hz, %2 dB below the tone")
                                              .arg(s.imageHz)
                                              .arg(-s.imageDb)));
}

// The test sound server at 48 kHz, one channel, and QAudioSink opened at that rate: what the
// sink played holds the tone and no image of it.
void TestQtAudioOutput::playsThroughTheSinkWithoutImages()
{
    if (needsSink())
        return;
    SinkRecorder recorder;
    if (recorder.rate() != 48000)
        QSKIP("needs the test sink at 48 kHz (scripts/with-test-env --rate 48000)");
    QAudioFormat device;
    device.setSampleRate(48000);
    device.setChannelCount(1);
    device.setSampleFormat(QAudioFormat::Int16);

    QTemporaryDir dir;
    QtAudioOutput output;
    output.setDeviceFormat(device);
    int failures = 0;
    output.setFailureHandler([&](const PlaybackFailure &) { ++failures; });
    QBuffer sound;
    sound.setData(tone(3) + QByteArray(output.drainMs() * lessonRate / 1000 * 2, 0));
    sound.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QVERIFY(recorder.start(dir.filePath(QStringLiteral("rec.raw"))));
    PlaybackFailure failure;
    QVERIFY2(output.start(&sound, PcmFormat::mono(lessonRate), failure),
             qPrintable(failure.detail));
    QCOMPARE(output.openedFormat(), device); // the server has nothing to convert
    QTRY_VERIFY_WITH_TIMEOUT(sound.atEnd(), 10000);
    output.stop();
    const SinkRecorder::Samples rec = recorder.stop();
    QCOMPARE(failures, 0);

    const auto first =
        std::find_if(rec.begin(), rec.end(), [](qint16 v) { return qAbs(v) > 1000; });
    QVERIFY2(first != rec.end(), "nothing was heard");
    // Half a second from within the tone, clear of its start, where the stream did not run dry
    // (a loaded machine can hold the feed's thread for longer than the sink's buffer): a gap
    // would sound at every frequency, and what is measured here is the conversion.
    const qint64 start = (first - rec.begin()) + 48000 / 4;
    const qint64 end = qMin<qint64>(start + 48000 * 5 / 2, qint64(rec.size()));
    qint64 from = start;
    for (qint64 i = start, quiet = 0; i < end && i - from < 24000; ++i) {
        quiet = qAbs(rec[size_t(i)]) < 100 ? quiet + 1 : 0;
        if (quiet >= 24)
            from = i + 1;
    }
    QVERIFY2(from + 24000 <= end, "no half second of the tone without the stream running dry");
    std::vector<float> x;
    for (qint64 i = from; i < from + 24000; ++i)
        x.push_back(rec[size_t(i)] / 32768.0f);
    const Spectrum s = measure(x, 48000);
    qInfo("tone %.2f dB, the loudest image %.1f dB below it (%.0f Hz)", s.toneDb, -s.imageDb,
          s.imageHz);
    QVERIFY2(s.toneDb > 20 * std::log10(toneAmplitude) - 1,
             qPrintable(QStringLiteral("tone at %1 dB").arg(s.toneDb)));
    QVERIFY2(s.imageDb <= -60, qPrintable(QStringLiteral("an image at %1 Hz, %2 dB below the tone")
                                              .arg(s.imageHz)
                                              .arg(-s.imageDb)));
}

void TestQtAudioOutput::startsInARow_data()
{
    QTest::addColumn<bool>("cut");
    QTest::newRow("each stopped mid-play") << true;
    QTest::newRow("each played to its end") << false;
}

// Ten plays through one output at the sink's own rate, so that the server passes every sample
// as it is: each is heard from its first sample, and after each stop nothing of it, nor of what
// the sink held, until the next begins.
void TestQtAudioOutput::startsInARow()
{
    if (needsSink())
        return;
    QFETCH(bool, cut);
    SinkRecorder recorder;
    const int rate = recorder.rate();
    const PcmFormat format = PcmFormat::mono(rate);
    static constexpr int plays = 10;
    const qint64 heardBeforeStop = rate * 3 / 10; // samples: 300 ms
    const SoundMatch::Samples sounds[2] = {noise(1, rate, 1), noise(1, rate, 2)};
    QTemporaryDir dir;
    QVERIFY(recorder.start(dir.filePath(QStringLiteral("rec.raw"))));
    QtAudioOutput output;
    int failures = 0;
    output.setFailureHandler([&failures](const PlaybackFailure &) { ++failures; });

    std::array<QBuffer, plays> sources;
    qint64 from = 0;
    for (int i = 0; i < plays; ++i) {
        const SoundMatch::Samples &want = sounds[i % 2];
        // With the silence after it that the engine feeds, so that the last sample is heard.
        QByteArray pcm = SoundMatch::toBytes(want);
        pcm.append(QByteArray(format.bytesForDuration(qint64(output.drainMs()) * 1000), '\0'));
        sources[i].setData(pcm);
        sources[i].open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        PlaybackFailure failure;
        QVERIFY2(output.start(&sources[i], format, failure), qPrintable(failure.detail));
        const qint64 enough = cut ? heardBeforeStop : qint64(want.size()) + rate * 3 / 10;
        qint64 at = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const SoundMatch::Samples rec = recorder.samples();
                at = SoundMatch::locate(rec, want, from, qint64(rec.size()));
                return at >= 0 && qint64(rec.size()) - at >= enough;
            }(),
            10000);
        output.stop();
        from = at + 1;
    }
    const qint64 end = recorder.size();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.size() >= end + rate * 3 / 10, 5000);
    const SoundMatch::Samples rec = recorder.stop();
    QCOMPARE(failures, 0);

    qint64 at = SoundMatch::locate(rec, sounds[0], 0, qint64(rec.size()));
    QVERIFY2(at >= 0, "the first play was not heard");
    QVERIFY2(SoundMatch::silent(rec, 0, at), "sound before the first play");
    for (int i = 0; i < plays; ++i) {
        const SoundMatch::Samples &want = sounds[i % 2];
        const qint64 stopped = SoundMatch::firstMismatch(rec, at, want);
        if (cut)
            QVERIFY2(stopped >= heardBeforeStop,
                     qPrintable(QStringLiteral("play %1 was not heard from its start").arg(i + 1)));
        else
            QVERIFY2(stopped < 0,
                     qPrintable(QStringLiteral("play %1: %2")
                                    .arg(i + 1)
                                    .arg(SoundMatch::difference(rec, at, want, rate))));
        const qint64 over = at + (stopped < 0 ? qint64(want.size()) : stopped);
        const qint64 next =
            i + 1 < plays ? SoundMatch::locate(rec, sounds[(i + 1) % 2], over, qint64(rec.size()))
                          : qint64(rec.size());
        QVERIFY2(next >= 0, qPrintable(QStringLiteral("play %1 was not heard").arg(i + 2)));
        QVERIFY2(SoundMatch::silent(rec, over, next),
                 qPrintable(QStringLiteral("sound between play %1 and the next").arg(i + 1)));
        at = next;
    }
    QCOMPARE(output.sinksMade(), 1);
}

// Plays in turn at the rates given: a sink is made only when the format changes.
void TestQtAudioOutput::sinkKeptPerFormat()
{
    if (needsSink())
        return;
    QtAudioOutput output;
    struct Play {
        int rate;
        int sinks;
    };
    const Play plays[] = {{8000, 1}, {8000, 1}, {16000, 2}, {16000, 2}, {8000, 3}};
    for (const Play &play : plays) {
        const PcmFormat format = PcmFormat::mono(play.rate);
        QBuffer source;
        source.setData(QByteArray(format.bytesForDuration(200 * 1000), '\0'));
        source.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        PlaybackFailure failure;
        QVERIFY2(output.start(&source, format, failure), qPrintable(failure.detail));
        QTRY_VERIFY(source.atEnd());
        output.stop();
        QCOMPARE(output.sinksMade(), play.sinks);
    }
}

// The window's thread held up for five times the sink's buffer in the middle of a play, as a
// long layout or a loaded machine holds it: the sink is fed all the same, and the play is heard
// whole, every sample, with no gap.
void TestQtAudioOutput::heardWhileTheCallerIsBusy()
{
    if (needsSink())
        return;
    SinkRecorder recorder;
    const int rate = recorder.rate();
    const PcmFormat format = PcmFormat::mono(rate);
    const SoundMatch::Samples want = noise(2, rate, 3);
    QTemporaryDir dir;
    QVERIFY(recorder.start(dir.filePath(QStringLiteral("rec.raw"))));
    QtAudioOutput output;
    int failures = 0;
    output.setFailureHandler([&failures](const PlaybackFailure &) { ++failures; });
    QBuffer source;
    QByteArray pcm = SoundMatch::toBytes(want);
    pcm.append(QByteArray(format.bytesForDuration(qint64(output.drainMs()) * 1000), '\0'));
    source.setData(pcm);
    source.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    PlaybackFailure failure;
    QVERIFY2(output.start(&source, format, failure), qPrintable(failure.detail));
    qint64 at = -1;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const SoundMatch::Samples rec = recorder.samples();
            at = SoundMatch::locate(rec, want, 0, qint64(rec.size()));
            return at >= 0 && qint64(rec.size()) - at >= rate / 5;
        }(),
        10000);
    // The busy thread itself: it answers no event meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * QtAudioOutput::bufferMs));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.size() >= at + qint64(want.size()) + rate / 10, 10000);
    output.stop();
    const SoundMatch::Samples rec = recorder.stop();
    QCOMPARE(failures, 0);
    QVERIFY2(SoundMatch::firstMismatch(rec, at, want) < 0,
             qPrintable(SoundMatch::difference(rec, at, want, rate)));
}

QTEST_GUILESS_MAIN(TestQtAudioOutput)
#include "tst_qtaudiooutput.moc"
