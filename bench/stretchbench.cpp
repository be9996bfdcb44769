// What the speed setting costs: the sound of a 60 s lesson made as the output pulls it, at
// normal speed (the stretcher bypassed) and at the other speeds, timed over several runs.
//   bench/stretchbench [runs]
#include "audio/amrfile.h"
#include "audio/pcmstream.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <opencore-amrnb/interf_enc.h>
#include <vector>

// Speech-like sound: two tones that come and go, encoded at 12.2 kbit/s.
static QByteArray lesson(int frames)
{
    QByteArray out("#!AMR\n");
    std::vector<short> pcm(160);
    unsigned char buf[64];
    void *enc = Encoder_Interface_init(0);
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < 160; ++i) {
            const double t = (f * 160 + i) / 8000.0;
            const double on = std::sin(2 * M_PI * 1.5 * t) > -0.3 ? 1 : 0.02;
            pcm[size_t(i)] = short(
                on * (6000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 660 * t)));
        }
        const int n = Encoder_Interface_Encode(enc, MR122, pcm.data(), buf, 0);
        out.append(reinterpret_cast<const char *>(buf), n);
    }
    Encoder_Interface_exit(enc);
    return out;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QByteArray amr = lesson(3000);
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
