// Phrase by phrase: how long finding the phrases of a 10-minute lesson takes on one core, beside
// the decode of the same lesson (the anchor: the reference decoder, frame by frame, as the
// finder's own decode runs it), both in the same run.
//   phrasebench [RUNS]
//   phrasebench --list FILE...     the phrases found in recordings, to look at and listen to
#include "audio/amrdecoder.h"
#include "audio/amrfile.h"
#include "phraselessons.h"
#include "phrases/phrasefinder.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <ctime>
#include <sched.h>

static double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

static std::vector<qint16> decode(const QString &path)
{
    PlaybackFailure failure;
    const auto file = AmrFile::open(path, failure);
    while (file->scanMore(1 << 20)) {
    }
    AmrDecoder decoder(file->band());
    std::vector<qint16> pcm(size_t(file->frameCount() * decoder.samplesPerFrame()));
    AmrFile::Frame frame;
    file->seekToFrame(0);
    for (qint64 i = 0; i < file->frameCount() && file->readFrame(frame); ++i)
        decoder.decode(frame, pcm.data() + i * decoder.samplesPerFrame());
    return pcm;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--list") {
        QTextStream out(stdout);
        for (int i = 2; i < argc; ++i) {
            QString error;
            const QString path = QString::fromLocal8Bit(argv[i]);
            out << path << ":";
            for (const Phrase &p : PhraseFinder::findInFile(path, error))
                out << " " << p.startMs() << "-" << p.endMs();
            out << (error.isEmpty() ? QString() : QStringLiteral(" (") + error + u')') << Qt::endl;
        }
        return 0;
    }
    const int runs = argc > 1 ? atoi(argv[1]) : 9;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    QTemporaryDir dir;
    QTextStream out(stdout);

    // Ten minutes and more of phrases, the pauses going round 150 to 800 ms.
    QStringList pieces;
    QList<int> pauses;
    const QStringList texts = PhraseLessons::texts();
    const QList<int> lengths{400, 150, 800, 250, 150, 400};
    for (int i = 0; i < 260; ++i) {
        pieces << texts[i % texts.size()];
        pauses << lengths[i % lengths.size()];
    }
    const auto lesson = PhraseLessons::make(dir.path(), QStringLiteral("ten.amr"), pieces, pauses);
    const std::vector<qint16> pcm = decode(lesson.path);
    const double seconds = pcm.size() / 8000.0;

    std::vector<double> find, whole, anchor;
    qsizetype phrases = 0;
    for (int r = 0; r < runs; ++r) {
        double t = threadCpuMs();
        phrases = PhraseFinder::find(pcm.data(), qsizetype(pcm.size()), 8000).size();
        find.push_back(threadCpuMs() - t);
        t = threadCpuMs();
        QString error;
        PhraseFinder::findInFile(lesson.path, error);
        whole.push_back(threadCpuMs() - t);
        t = threadCpuMs();
        decode(lesson.path);
        anchor.push_back(threadCpuMs() - t);
    }
    out << "phrases of a " << seconds / 60 << "-minute lesson (" << phrases << " found, "
        << lesson.truthMs.size() << " made), one core, " << runs
        << " runs, median CPU:" << Qt::endl;
    out << "  finding on the decoded sound: " << median(find) << " ms (goal <= 100 ms)" << Qt::endl;
    out << "  from the file (read, decode, find): " << median(whole) << " ms" << Qt::endl;
    out << "  anchor, the decode alone: " << median(anchor)
        << " ms; finding / decode = " << median(find) / median(anchor)
        << ", file / decode = " << median(whole) / median(anchor) << Qt::endl;
    return 0;
}
