// Our decode path as the player runs it, from opening the file to the last sample: the AMR
// reader, the opencore decoders and the PCM stream, at the recording's own rate.
//   nemlor_decode FILE    prints "<audio seconds> <seconds taken> <seconds to open>"
#include "audio/amrfile.h"
#include "audio/pcmstream.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QElapsedTimer clock;
    clock.start();
    PlaybackFailure failure;
    std::unique_ptr<AmrFile> file = AmrFile::open(QString::fromLocal8Bit(argv[1]), failure);
    if (!file) {
        std::fprintf(stderr, "nemlor_decode: cannot open %s\n", argv[1]);
        return 1;
    }
    const qint64 openNs = clock.nsecsElapsed();
    PcmStream stream(*file);
    // What a sink pulls at a time: 20 ms at 16 kHz.
    char buffer[640];
    qint64 bytes = 0;
    for (qint64 n; (n = stream.read(buffer, sizeof buffer)) > 0;)
        bytes += n;
    const double took = clock.nsecsElapsed() / 1e9;
    const double seconds = double(bytes) / 2 / AmrFormat::sampleRate(file->band());
    std::printf("%.3f %.6f %.6f\n", seconds, took, openNs / 1e9);
    return 0;
}
