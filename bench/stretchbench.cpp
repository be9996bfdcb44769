// What the speed setting costs: the sound of a 60 s lesson made as the output pulls it, at
// normal speed (the stretcher bypassed) and at the other speeds, timed over several runs.
//   bench/stretchbench [runs]
#include "amrfixtures.h"
#include "audio/amrfile.h"
#include "audio/pcmstream.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QByteArray amr = AmrFixtures::encode(AmrFormat::Band::Narrow, 7, false, 3000);
    std::printf("60 s AMR-NB 12.2k lesson, %d runs, best and median\n", runs);
    std::printf("%6s %12s %12s %14s %10s\n", "speed", "best ms", "median ms", "x real time",
                "seconds");
    for (const double tempo : {1.0, 0.5, 0.75, 0.9, 1.25, 1.5}) {
        std::vector<double> ms;
        qsizetype bytes = 0;
        for (int r = 0; r < runs; ++r) {
            PlaybackFailure failure;
            auto file = AmrFile::fromBytes(amr, failure);
            PcmStream stream(*file);
            stream.setTempo(tempo);
            QElapsedTimer t;
            t.start();
            char buf[320];
            bytes = 0;
            // Pulled in 20 ms pieces, as the sink pulls.
            while (const qint64 n = stream.read(buf, sizeof buf))
                bytes += n;
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        const double heard = bytes / 16000.0;
        std::printf("%6.2f %12.2f %12.2f %14.0f %10.2f\n", tempo, ms.front(), ms[ms.size() / 2],
                    heard * 1000 / ms[ms.size() / 2], heard);
    }
    return 0;
}
