// Not a test: figures for the note on the sound side.
//   nemlor-bench latency engine|qmediaplayer FILE [runs]   (inside scripts/with-test-env; the
//       QMediaPlayer backend comes from QT_MEDIA_BACKEND)
//   nemlor-bench latency phrase FILE [runs]   next phrase while playing: FILE holds 1.5 s of
//       silence, the first phrase, then sound, the second; from the call to its first sound
//   nemlor-bench decode [seconds]
//   nemlor-bench make FILE.amr   (3 s, loud from the start)
// Latency is from the call that starts the sound to the first non-silent sample that the null
// sink's monitor hands to parec, dated by its place in the chunk it came in.
#include "amrfixtures.h"
#include "audio/amrfile.h"
#include "audio/defaultaudiooutput.h"
#include "audio/pcmstream.h"
#include "audio/playbackengine.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMediaPlayer>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>

using namespace AmrFormat;

namespace
{

// Measures how soon sound is heard after a call to play, and how fast AMR data is decoded; main
// picks the mode from the first argument. For latency, parec records the sink's monitor, and a
// listener object notes when the first loud sample arrived, on the same clock that stamps the
// start call. The measuring loop waits for quiet, arms the listener, starts a player and polls
// until a loud sample is noted. All this runs on one thread, so every wait has to keep processing
// events or the listener would receive nothing. The decode mode needs no sink and times reads from
// memory.
class MonitorListener : public QObject
{
public:
    // The clock is kept by reference, so it must outlive this object; latency() declares it first
    // for that reason.
    explicit MonitorListener(const QElapsedTimer &clock) : m_clock(clock)
    {
        m_rate = qEnvironmentVariableIntValue("NEMLOR_TEST_SINK_RATE");
        m_channels = qEnvironmentVariableIntValue("NEMLOR_TEST_SINK_CHANNELS");
        connect(&m_parec, &QProcess::readyReadStandardOutput, this, &MonitorListener::onData);
        m_parec.start(QStringLiteral("parec"),
                      {"-d", qEnvironmentVariable("NEMLOR_TEST_SINK") + ".monitor", "--raw",
                       "--format=s16le", "--rate=" + QString::number(m_rate),
                       "--channels=" + QString::number(m_channels), "--latency-msec=2"});
        m_parec.waitForStarted();
    }
    ~MonitorListener() override
    {
        m_parec.kill();
        m_parec.waitForFinished();
    }
    // Clears only the first-loud mark. m_lastLoudNs carries on across runs, because the wait for
    // quiet needs to know about sound left over from the run before.
    void arm() { m_loudAtNs = -1; }
    qint64 loudAtNs() const { return m_loudAtNs; }
    qint64 lastLoudNs() const { return m_lastLoudNs; }

private:
    void onData()
    {
        // Taken before the data is read and scanned, so that work does not push the arrival time
        // later.
        const qint64 now = m_clock.nsecsElapsed();
        // A chunk may end in the middle of a frame. The odd bytes stay in m_pending and are
        // completed by the next chunk.
        m_pending += m_parec.readAllStandardOutput();
        const qsizetype frameBytes = 2 * m_channels;
        const qsizetype frames = m_pending.size() / frameBytes;
        const auto *s = reinterpret_cast<const qint16 *>(m_pending.constData());
        for (qsizetype i = 0; i < frames * m_channels; ++i)
            if (qAbs(s[i]) >= 256) {
                // Frames from this one to the end of the chunk, counting itself. The chunk's end
                // is taken as now, so at 48000 Hz stereo with 480 frames, i = 480 is frame 240,
                // after is 240 and the sample is dated 5 ms before now.
                const qsizetype after = frames - i / m_channels;
                if (m_loudAtNs < 0)
                    m_loudAtNs = now - after * 1000000000ll / m_rate;
                // Dated by the chunk, not the sample, which is near enough for the 300 ms quiet
                // test.
                m_lastLoudNs = now;
            }
        m_pending.remove(0, frames * frameBytes);
    }

    const QElapsedTimer &m_clock;
    QProcess m_parec;
    QByteArray m_pending;
    int m_rate = 8000;
    int m_channels = 1;
    qint64 m_loudAtNs = -1;
    qint64 m_lastLoudNs = -1;
};

// Where the recording itself first gets loud, played from `fromFrame`: every player has to
// play that much first.
double leadInMs(const QString &path, qint64 fromFrame = 0)
{
    PlaybackFailure failure;
    auto file = AmrFile::open(path, failure);
    if (!file)
        return 0;
    PcmStream stream(*file);
    stream.seekToFrame(fromFrame);
    const QByteArray pcm = stream.readAll();
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    // Uses the same threshold of 256 as the listener, so both agree on where sound begins. At 8000
    // Hz a first loud sample at i = 400 gives 50 ms. A file that will not open or has no loud
    // sample gives 0, so nothing is subtracted.
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        if (qAbs(s[i]) >= 256)
            return i * 1000.0 / sampleRate(file->band());
    return 0;
}

// Polls the event loop instead of sleeping, so parec's output and the players' own events are
// handled meanwhile.
void wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Needs at least one run, since the report reads the first result.
int latency(const QString &who, const QString &path, int runs)
{
    if (!qEnvironmentVariableIsSet("NEMLOR_TEST_SINK")) {
        fprintf(stderr, "run inside scripts/with-test-env\n");
        return 2;
    }
    QElapsedTimer clock;
    clock.start();
    MonitorListener monitor(clock);
    wait(500);

    std::unique_ptr<PlaybackEngine> engine;
    std::unique_ptr<QMediaPlayer> player;
    std::unique_ptr<QAudioOutput> output;
    const bool phrase = who == QLatin1String("phrase");
    // The second phrase begins at frame 75, which is 1.5 s at 20 ms a frame, so its lead-in is
    // counted from there.
    const double leadIn = leadInMs(path, phrase ? 75 : 0);
    QList<double> ms;
    for (int run = 0; run < runs; ++run) {
        // Start from silence, whatever the last run left playing.
        QElapsedTimer quiet;
        quiet.start();
        // Goes on once no loud chunk has come for 300 ms, or gives up after 8 s and measures
        // anyway.
        while (clock.nsecsElapsed() - monitor.lastLoudNs() < 300000000ll && quiet.elapsed() < 8000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (quiet.elapsed() >= 8000)
            printf("  (%s: still sounding 8 s after stop)\n", qPrintable(who));
        monitor.arm();
        qint64 start = clock.nsecsElapsed();
        if (phrase) {
            if (!engine) {
                // Built on the first run and kept. In this mode the building falls before start is
                // taken again, so it is not in the figure.
                engine = std::make_unique<PlaybackEngine>(&DefaultAudioOutput::make);
                engine->setVolume(100);
                engine->setAutoStart(false);
                engine->setSource(path);
                const qint64 frames = engine->duration() / frameMs;
                engine->setPassages({{0, 75}, {75, frames}});
            }
            engine->stop();
            engine->play(); // the silent first phrase
            // Long enough to be playing, yet well inside the 1.5 s of silence when the second
            // phrase is asked for.
            wait(400);
            // Armed and timed afresh, so only the passage change is measured.
            monitor.arm();
            start = clock.nsecsElapsed();
            engine->startPassage(1);
        } else if (who == QLatin1String("engine")) {
            if (!engine) {
                // Here start was taken before the engine is built, so the first run includes that
                // cost and later runs do not.
                engine = std::make_unique<PlaybackEngine>(&DefaultAudioOutput::make);
                engine->setVolume(100);
            }
            engine->stop();
            engine->setSource(path);
            engine->play();
        } else {
            // A fresh player each run: a stopped QMediaPlayer (FFmpeg) replays what it had
            // buffered before the new source, which would read as a negative latency.
            player.reset();
            output.reset();
            {
                player = std::make_unique<QMediaPlayer>();
                output = std::make_unique<QAudioOutput>();
                output->setVolume(1.0);
                player->setAudioOutput(output.get());
            }
            player->stop();
            player->setSource(QUrl::fromLocalFile(path));
            player->play();
        }
        QElapsedTimer waited;
        waited.start();
        while (monitor.loudAtNs() < 0 && waited.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // Sound 62 ms after start with a 20 ms lead-in gives 42 ms. With nothing heard in 3 s the
        // run is listed as -1.
        const double latencyMs =
            monitor.loudAtNs() < 0 ? -1 : (monitor.loudAtNs() - start) / 1e6 - leadIn;
        ms << latencyMs;
        if (engine)
            engine->stop();
        if (player)
            player->stop();
        wait(700);
    }
    // The first run is reported apart as the cold start. Six runs leave five warm ones, whose
    // median is index 2; a single run leaves none and prints zeros.
    QList<double> warm = ms.mid(1);
    std::sort(warm.begin(), warm.end());
    QString all;
    for (double v : ms)
        all += QString::number(v, 'f', 1) + u' ';
    printf("%-22s (lead-in of the file %.1f ms taken off)\n", "", leadIn);
    printf("%-22s first %.1f ms, then median %.1f ms (min %.1f, max %.1f)   [%s]\n",
           qPrintable(who == QLatin1String("engine")
                          ? who + u'/' + qEnvironmentVariable("NEMLOR_AUDIO_OUTPUT", "default")
                          : who + u'/' + qEnvironmentVariable("QT_MEDIA_BACKEND", "default")),
           ms.first(), warm.isEmpty() ? 0.0 : warm[warm.size() / 2],
           warm.isEmpty() ? 0.0 : warm.first(), warm.isEmpty() ? 0.0 : warm.last(),
           qPrintable(all.trimmed()));
    return 0;
}

int decode(int seconds)
{
    const struct {
        const char *name;
        Band band;
        int mode;
        bool dtx;
    } cases[] = {
        {"NB 4.75k", Band::Narrow, 0, false},    {"NB 12.2k", Band::Narrow, 7, false},
        {"NB 12.2k DTX", Band::Narrow, 7, true}, {"WB 6.6k", Band::Wide, 0, false},
        {"WB 23.85k", Band::Wide, 8, false},
    };
    for (const auto &c : cases) {
        // Encoded before the timer starts, at 50 frames a second of sound.
        const QByteArray amr = AmrFixtures::encode(c.band, c.mode, c.dtx, seconds * 50);
        PlaybackFailure failure;
        QElapsedTimer t;
        t.start();
        auto file = AmrFile::fromBytes(amr, failure);
        const qint64 scanNs = t.nsecsElapsed();
        PcmStream stream(*file);
        QByteArray buf(4096, 0);
        qint64 bytes = 0;
        t.restart();
        // Reading to the end drives the decoding; the samples are only counted.
        for (qint64 n; (n = stream.read(buf.data(), buf.size())) > 0;)
            bytes += n;
        const double secs = t.nsecsElapsed() / 1e9;
        // Two bytes a sample, one channel: 9,600,000 bytes at 8000 Hz is 600 s.
        const double audio = bytes / 2.0 / sampleRate(c.band);
        printf(
            "%-14s %4.0f s of sound decoded in %6.3f s: %5.0f x real time; header scan %.2f ms\n",
            c.name, audio, secs, audio / secs, scanNs / 1e6);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Copied before the application object exists, because Qt may take its own options out of
    // argv.
    const QStringList args = [&] {
        QStringList a;
        for (int i = 1; i < argc; ++i)
            a << QString::fromLocal8Bit(argv[i]);
        return a;
    }();
    if (args.value(0) == QLatin1String("latency") && args.size() >= 3) {
        QGuiApplication app(argc, argv);
        // Six runs by default: one cold and five warm.
        return latency(args[1], args[2], args.value(3, QStringLiteral("6")).toInt());
    }
    if (args.value(0) == QLatin1String("make") && args.size() >= 2) {
        // A recording that is loud from its first frame, so the lead-in is small.
        QFile f(args[1]);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        // 150 frames of 20 ms make the 3 s.
        f.write(AmrFixtures::encode(Band::Narrow, 7, false, 150));
        return 0;
    }
    if (args.value(0) == QLatin1String("decode")) {
        QCoreApplication app(argc, argv);
        return decode(args.value(1, QStringLiteral("600")).toInt());
    }
    fprintf(stderr, "usage: nemlor-bench latency engine|qmediaplayer FILE [runs]\n"
                    "       nemlor-bench decode [seconds]\n");
    return 2;
}
