// A long AMR-WB lesson, every mode of the band in turn and silence compressed, played three
// times through the engine and the PulseAudio output (built with NEMLOR_TEST_PIPEWIRE_OUTPUT:
// PipeWire's own output, tst_longplay_native): the sink plays all three, every sample. The sink
// runs at the lesson's rate, 16 kHz, so that nothing is resampled.
#include "amrfixtures.h"
#ifdef NEMLOR_TEST_PIPEWIRE_OUTPUT
#include "audio/outputs/pipewireoutput.h"
using ServerOutput = PipeWireOutput;
#else
#include "audio/outputs/pulseaudiooutput.h"
using ServerOutput = PulseAudioOutput;
#endif
#include "audio/playbackengine.h"
#include "sinkrecorder.h"
#include "soundmatch.h"

#include <QTemporaryDir>
#include <QTest>

using namespace AmrFormat;
using Samples = SoundMatch::Samples;

class TestLongPlay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void threePlaysExact();
};

void TestLongPlay::initTestCase()
{
    if (!SinkRecorder::available() || !qEnvironmentVariableIsSet("NEMLOR_TEST_SINK")) {
        if (qgetenv("CI") == "true")
            QFAIL("no sound server: run inside scripts/with-test-env");
        QSKIP("needs scripts/with-test-env");
    }
    QCOMPARE(qEnvironmentVariableIntValue("NEMLOR_TEST_SINK_RATE"), 16000);
}

// Modes 0 to 8, 208 frames each: 37.44 s, one file.
static QByteArray everyMode()
{
    static constexpr int framesEach = 208;
    QByteArray amr;
    for (int mode = 0; mode <= 8; ++mode) {
        const QByteArray part = AmrFixtures::encode(Band::Wide, mode, true, framesEach);
        amr.append(mode == 0 ? part : part.mid(9)); // one header: "#!AMR-WB\n"
    }
    return amr;
}

// The stretches of `want` (as [from, to) in its samples) that `heard` does not hold exactly:
// after each, the rest is looked for again a little further on, so that every fault of the
// recording is found, not only its first. Empty when all of `want` is there; the whole of it
// when its start is not.
using Stretches = std::vector<std::pair<qint64, qint64>>;
static Stretches spoiled(const Samples &heard, const Samples &want, int rate)
{
    const qint64 n = qint64(want.size());
    const qint64 first = SoundMatch::firstSound(heard);
    qint64 shift =
        first < 0 ? -1 : SoundMatch::locate(heard, want, first - rate / 5, first + rate / 5);
    if (shift < 0)
        return {{0, n}};
    Stretches bad;
    qint64 done = 0; // want[0, done) is accounted for
    while (done < n) {
        const Samples rest(want.begin() + done, want.end());
        const qint64 miss = SoundMatch::firstMismatch(heard, shift + done, rest);
        if (miss < 0)
            break;
        const qint64 from = done + miss;
        // Where the sound is heard again: later by what was gained, or earlier by what was lost.
        qint64 again = -1;
        qint64 skip = 0;
        for (; skip < 4 * rate && from + skip < n; skip += rate / 500) {
            const Samples next(want.begin() + from + skip,
                               want.begin() + qMin(n, from + skip + 1600));
            // Silence would be found anywhere: only sound places the rest.
            if (SoundMatch::firstSound(next) < 0)
                continue;
            const qint64 near = shift + from + skip;
            again = SoundMatch::locate(heard, next, near - rate / 4, near + rate / 4);
            if (again >= 0)
                break;
        }
        if (again < 0) {
            bad.emplace_back(from, n);
            break;
        }
        bad.emplace_back(from, qMax(from + 1, from + skip));
        shift = again - (from + skip);
        done = qMax(from + 1, from + skip);
    }
    return bad;
}

void TestLongPlay::threePlaysExact()
{
    static constexpr int rate = 16000;
    QTemporaryDir dir;
    const QByteArray lesson = everyMode();
    const QString path = dir.filePath(QStringLiteral("lesson.amr"));
    QVERIFY(AmrFixtures::writeFile(path, lesson));
    const Samples want = SoundMatch::expected(lesson, 3);
    QVERIFY(want.size() > size_t(3 * 37 * rate));

    // Two recorders of the one sink: a fault of one recording's shows in it alone, a fault of
    // the play in both. On PipeWire the second is PipeWire's own capture, so that the two do not
    // share pipewire-pulse.
    SinkRecorder recorder, second;
    const bool onPipeWire = qEnvironmentVariable("NEMLOR_TEST_SOUND") == QLatin1String("pipewire");
    QVERIFY(recorder.start(dir.filePath(QStringLiteral("rec.raw"))));
    QVERIFY(
        second.start(dir.filePath(QStringLiteral("second.raw")),
                     onPipeWire ? SinkRecorder::Through::PipeWire : SinkRecorder::Through::Pulse));
    ServerOutput *output = nullptr;
    PlaybackEngine engine([&output] {
        auto made = std::make_unique<ServerOutput>();
        output = made.get();
        return made;
    });
    int failures = 0;
    connect(&engine, &PlaybackEngine::failed, this, [&failures] { ++failures; });
    engine.setVolume(88);
    engine.setPlayCount(3);
    engine.setSource(path);
    QCOMPARE(engine.state(), PlaybackEngine::State::Playing);
    const int wantMs = int(qint64(want.size()) * 1000 / rate);
    QTRY_COMPARE_WITH_TIMEOUT(engine.state(), PlaybackEngine::State::Stopped, wantMs + 30000);
    // The last of it through the server, as the recorder receives it.
    const qint64 end = recorder.size();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.size() >= end + rate / 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(second.size() >= end + rate / 2, 5000);
    const Samples rec = recorder.stop();
    const Samples rec2 = second.stop();
    QCOMPARE(failures, 0);
    QVERIFY(output);
    qInfo("underruns: %d", output->underruns());

    // What differs in one recording; empty when all three plays are in it exactly.
    const auto differs = [&want](const Samples &heard) {
        const qint64 first = SoundMatch::firstSound(heard);
        if (first < 0)
            return QStringLiteral("nothing was heard");
        const qint64 at = SoundMatch::locate(heard, want, first - rate / 5, first + rate / 5);
        if (at < 0)
            return SoundMatch::notFound(heard, want, first - rate / 5, first + rate / 5, rate);
        return SoundMatch::difference(heard, at, want, rate);
    };
    // The second recording's evidence first, kept beside the first's under names of its own.
    const QString other = differs(rec2);
    const QString folder = SoundMatch::evidenceFolder();
    for (const char *name : {"recorded.wav", "difference.txt"})
        QFile::rename(folder + u'/' + QLatin1String(name),
                      folder + QStringLiteral("/second-") + QLatin1String(name));
    const QString one = differs(rec);
    // A recorder can only lose what was played, never make up what was not: a stretch that one
    // recording heard exactly was played exactly. On PipeWire at the smallest quanta each
    // recorder (parec through pipewire-pulse, and pw-record) now and then loses one quantum of
    // its own, at places where the other heard every sample; a fault of the play is in both.
    const Stretches a = spoiled(rec, want, rate);
    const Stretches b = spoiled(rec2, want, rate);
    qint64 bothAt = -1;
    for (const auto &[from, to] : a)
        for (const auto &[from2, to2] : b)
            if (bothAt < 0 && from < to2 && from2 < to)
                bothAt = qMax(from, from2);
    qInfo("spoiled stretches: %zu in the recording, %zu in the second", a.size(), b.size());
    if (onPipeWire && bothAt < 0 && (!a.empty() || !b.empty()))
        qInfo("each recording lost sound where the other heard it all: the play was exact "
              "(the recording: %s; the second: %s)",
              qPrintable(one.isEmpty() ? QStringLiteral("exact") : one),
              qPrintable(other.isEmpty() ? QStringLiteral("exact") : other));
    QVERIFY2(onPipeWire ? bothAt < 0 : one.isEmpty(),
             qPrintable(QStringLiteral("%1the recording: %2; the second recording (%3): %4")
                            .arg(bothAt >= 0 ? QStringLiteral("both recordings lost the sound at "
                                                              "%1 ms: ")
                                                   .arg(bothAt * 1000 / rate)
                                             : QString(),
                                 one.isEmpty() ? QStringLiteral("exact") : one,
                                 onPipeWire ? QStringLiteral("pw-record") : QStringLiteral("parec"),
                                 other.isEmpty() ? QStringLiteral("exact") : other)));
}

QTEST_MAIN(TestLongPlay)
#include "tst_longplay.moc"
