// Idle CPU of the window with its pictures running, page by page, in % of one core.
//
//   bench/idlecpu [SECONDS-PER-PAGE] [--qmovie]      (on an X display; default 20 s)
//
// --qmovie puts a plain QLabel + QMovie in place of each picture, for comparison.
//
// Counts this process only (user + system time); the X server's share is not in it.
#include "app/waghf0.h"
#include "core/datapath.h"
#include "ui/anigif.h"
#include "ui/tabstrip.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMovie>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace
{

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double measure(int ms)
{
    runFor(1000); // let the page switch settle
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(ms);
    return 100.0 * (cpuSeconds() - before) / (double(wall.elapsed()) / 1000.0);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const bool qmovie = argc > 2 && QByteArray(argv[2]) == "--qmovie";
    Services services; // nothing is clicked: the data folder is all it needs
    services.dataFolder = programFolder();
    Waghf0 window(services);
    if (qmovie) {
        for (AniGif *gif : window.findChildren<AniGif *>()) {
            auto *label = new QLabel(gif->parentWidget());
            label->setGeometry(gif->geometry());
            auto *movie = new QMovie(gif->picture(), QByteArray(), label);
            label->setMovie(movie);
            movie->start();
            gif->setAutoPlay(false);
            gif->setPicture(QString());
        }
    }
    window.show();
    runFor(1000);

    for (int page : {0, 1, 2, 3}) {
        window.tabStrip()->setCurrentPage(page);
        int running = 0;
        for (AniGif *gif : window.findChildren<AniGif *>())
            running += gif->isRunning();
        std::printf("page %d: %d pictures running, %.3f %% of a core\n", page, running,
                    measure(seconds * 1000));
    }
    if (qmovie)
        return 0;
    for (AniGif *gif : window.findChildren<AniGif *>())
        gif->setAutoPlay(false);
    std::printf("page 3, all pictures still: %.3f %% of a core\n", measure(seconds * 1000));
    return 0;
}
