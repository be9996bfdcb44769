// The learner's turn through the engine, the PulseAudio output and the PulseAudio source, with
// the test sink's own monitor as the microphone, so that the take and what the sink played share
// one clock: the take is found sample for sample in the sink's recording. A quiet marker (a
// known pseudo-random signal) played into the sink all along makes every stretch of it unique.
//   takes [runs]     default 20
// Turn start: the teacher's last sample on the sink to the take's first sample. Take playback
// start: the take's last sample to its first sample played back on the sink (negative: the take
// is heard back while its end is still being recorded, as the pause ends before it does).
#include "amrfixtures.h"
#include "audio/outputs/pulseaudiooutput.h"
#include "audio/outputs/pulseaudiosource.h"
#include "audio/playbackengine.h"
#include "sinkrecorder.h"
#include "soundmatch.h"
#include "takes/practiceturn.h"
#include "takes/takerecorder.h"
#include "takes/takestore.h"
#include "takes/takewriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>

using Samples = std::vector<qint16>;
static constexpr int rate = 8000;

static Samples marker(qint64 count)
{
    Samples m(static_cast<size_t>(count));
    quint32 x = 12345;
    for (qint16 &s : m) {
        x = x * 1664525u + 1013904223u;
        s = qint16(int(x >> 21) % 1601 - 800);
    }
    return m;
}

static qint64 find(const Samples &in, const Samples &part, qint64 from, qint64 to)
{
    to = qMin<qint64>(to, qint64(in.size()) - qint64(part.size()));
    for (qint64 at = qMax<qint64>(0, from); at <= to; ++at)
        if (in[size_t(at)] == part[0] &&
            std::equal(part.begin(), part.end(), in.begin() + qsizetype(at)))
            return at;
    return -1;
}

static Samples readTake(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray raw = f.readAll().mid(TakeWriter::headerBytes);
    Samples s(static_cast<size_t>(raw.size() / 2));
    memcpy(s.data(), raw.constData(), s.size() * 2);
    return s;
}

static double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int main(int argc, char **argv)
{
    // The microphone is the sink's monitor here.
    qputenv("PULSE_SOURCE", qgetenv("NEMLOR_TEST_SINK") + ".monitor");
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, atoi(argv[1])) : 20;
    QTemporaryDir dir;
    const QByteArray lesson = AmrFixtures::encodeTone(440, 50); // 1 s, sound to its last frame
    const QString path = dir.filePath(QStringLiteral("lesson.amr"));
    const Samples mark = marker(qint64(rate) * (runs * 6 + 20));
    QFile markFile(dir.filePath(QStringLiteral("marker.raw")));
    if (!AmrFixtures::writeFile(path, lesson) || !markFile.open(QIODevice::WriteOnly)) {
        fprintf(stderr, "takes: cannot write in %s\n", qPrintable(dir.path()));
        return 1;
    }
    markFile.write(reinterpret_cast<const char *>(mark.data()), qsizetype(mark.size() * 2));
    markFile.close();

    PlaybackEngine engine([] { return std::make_unique<PulseAudioOutput>(); });
    engine.setPlayCount(2);
    engine.setPauseMs(1000);
    engine.setVolume(88);
    TakeRecorder recorder([] { return std::make_unique<PulseAudioSource>(); });
    PracticeTurn turn(engine, recorder, TakeStore(dir.filePath(QStringLiteral("takes"))));
    turn.setRecordsTurns(true);
    QStringList takes;
    int failures = 0;
    QObject::connect(&turn, &PracticeTurn::takeKept, &app,
                     [&](const QString &take) { takes << take; });
    QObject::connect(&turn, &PracticeTurn::failed, &app, [&] { ++failures; });
    QObject::connect(&engine, &PlaybackEngine::failed, &app, [&] { ++failures; });

    SinkRecorder sink;
    if (!sink.start(dir.filePath(QStringLiteral("sink.raw")))) {
        fprintf(stderr, "takes: parec did not start\n");
        return 1;
    }
    QProcess feeder;
    feeder.start(QStringLiteral("pacat"),
                 {"-p", "--raw", "--format=s16le", "--rate=8000", "--channels=1",
                  "--latency-msec=200", "--device=" + qEnvironmentVariable("NEMLOR_TEST_SINK"),
                  markFile.fileName()});
    feeder.waitForStarted();
    QTest::qWait(500);
    for (int i = 0; i < runs; ++i) {
        engine.setSource(path);
        if (!QTest::qWaitFor([&] { return engine.state() == PlaybackEngine::State::Stopped; },
                             20000)) {
            fprintf(stderr, "takes: turn %d did not end\n", i + 1);
            return 1;
        }
        QTest::qWait(300);
    }
    const Samples rec = sink.stop();
    feeder.kill();
    feeder.waitForFinished();
    if (failures || takes.size() != runs) {
        fprintf(stderr, "takes: %d failures, %lld takes of %d\n", failures, qint64(takes.size()),
                runs);
        return 1;
    }

    const Samples once = SoundMatch::expected(lesson, 1);
    std::vector<double> turnStart, playbackStart;
    qint64 from = 0;
    for (const QString &take : takes) {
        const Samples s = readTake(take);
        const qint64 n = qint64(s.size());
        const qint64 j = find(rec, Samples(s.begin(), s.begin() + 400), from, qint64(rec.size()));
        if (n < rate / 2 || j < 0) {
            fprintf(stderr, "takes: %s not found in what the sink played\n", qPrintable(take));
            return 1;
        }
        // The marker's place here, from the middle of the take (the pause: marker alone).
        const Samples mid(s.begin() + n / 2, s.begin() + n / 2 + 200);
        const qint64 m = find(mark, mid, 0, qint64(mark.size()));
        if (m < 0) {
            fprintf(stderr, "takes: the marker is not in the take\n");
            return 1;
        }
        const qint64 offset = j + n / 2 - m; // rec[i] = sound[i] + mark[i - offset]
        auto sound = [&](qint64 a, qint64 b) {
            Samples out;
            for (qint64 i = a; i < b; ++i)
                out.push_back(qint16(rec[size_t(i)] - mark[size_t(i - offset)]));
            return out;
        };
        const qint64 lookFrom = qMax<qint64>(offset, j - rate * 13 / 10);
        const Samples before = sound(lookFrom, j + rate / 2);
        const qint64 at = SoundMatch::locate(before, once, 0, qint64(before.size()));
        const Samples after = sound(j, qMin<qint64>(j + n + 2 * rate, qint64(rec.size())));
        Samples back(s.size());
        for (size_t i = 0; i < s.size(); ++i)
            back[i] = qint16(std::lrint(s[i] * 0.88));
        const qint64 q = SoundMatch::locate(after, back, 0, qint64(after.size()));
        if (at < 0 || q < 0) {
            fprintf(stderr, "takes: the teacher or the take heard back not found\n");
            return 1;
        }
        const qint64 teacherEnd = lookFrom + at + qint64(once.size()); // first sample after it
        turnStart.push_back((j - teacherEnd) * 1000.0 / rate);
        playbackStart.push_back((j + q - (j + n)) * 1000.0 / rate);
        from = j + n;
    }
    auto range = [](const std::vector<double> &v) {
        return QStringLiteral("%1–%2")
            .arg(*std::min_element(v.begin(), v.end()), 0, 'f', 1)
            .arg(*std::max_element(v.begin(), v.end()), 0, 'f', 1);
    };
    printf("%d turns, pause 1 s, take length %lld ms\n", runs,
           qint64(readTake(takes[0]).size()) * 1000 / rate);
    printf("turn start (teacher's last sample on the sink -> first sample of the take): median "
           "%.1f ms, %s\n",
           median(turnStart), qPrintable(range(turnStart)));
    printf("take playback start (take's last sample -> its first sample on the sink): median %.1f "
           "ms, %s\n",
           median(playbackStart), qPrintable(range(playbackStart)));
    return 0;
}
