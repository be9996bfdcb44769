// Idle CPU of the window with its pictures running, page by page, in % of one core.
//
//   bench/idlecpu [SECONDS-PER-PAGE] [--qmovie|--surfaces]      (default 20 s)
//
// --qmovie puts a plain QLabel + QMovie in place of each picture, for comparison.
// --surfaces stops the pictures and lays a bare QWindow over each one that would run instead,
// filled with one colour and then another at the picture's frame time: what any Qt program
// pays for that many small surfaces changing that often, with none of our code in the loop.
//
// Counts this process (user + system time) and, with NEMLOR_SERVER_PID set, the display
// server's (the X server or the Wayland compositor) over the same time: bench/idle-platforms
// runs it on X11 and on weston side by side.
#include "app/waghf0.h"
#include "core/datapath.h"
#include "ui/anigif.h"
#include "ui/gifpicture.h"
#include "ui/tabstrip.h"

#include <QApplication>
#include <QBackingStore>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The display server's CPU seconds (utime + stime in /proc), or 0 when not known.
double serverSeconds()
{
    const QByteArray pid = qgetenv("NEMLOR_SERVER_PID");
    if (pid.isEmpty())
        return 0;
    QFile stat("/proc/" + QString::fromLatin1(pid) + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // fields after the command's closing parenthesis: state is field 3, utime 14, stime 15
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13)
        return 0;
    return double(f.at(11).toLongLong() + f.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double g_serverShare = 0;

// A bare child surface that changes its whole content at every tick.
class PlainSurface : public QWindow
{
public:
    PlainSurface(QWindow *top, const QRect &area, int ms) : QWindow(top), m_store(this)
    {
        setSurfaceType(QSurface::RasterSurface);
        setFlag(Qt::WindowTransparentForInput);
        setGeometry(area);
        m_tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_tick, &QTimer::timeout, this, [this] { draw(); });
        m_tick.start(ms);
    }

protected:
    void exposeEvent(QExposeEvent *) override { draw(); }

private:
    void draw()
    {
        if (!isExposed())
            return;
        const QRect whole(QPoint(0, 0), size());
        m_store.resize(size());
        m_store.beginPaint(whole);
        QPainter painter(m_store.paintDevice());
        painter.fillRect(whole, (m_count++ % 2) ? Qt::darkYellow : Qt::darkBlue);
        painter.end();
        m_store.endPaint();
        m_store.flush(whole);
    }

    QBackingStore m_store;
    QTimer m_tick;
    int m_count = 0;
};

// Stops the pictures that run and lays a plain surface, ticking at the picture's frame time
// (each picture's frames are equally long), over each.
QList<PlainSurface *> replaceBySurfaces(QWidget &window)
{
    QList<PlainSurface *> surfaces;
    for (AniGif *gif : window.findChildren<AniGif *>()) {
        if (!gif->isRunning())
            continue;
        const auto picture = GifPicture::load(gif->picture());
        const QRect area(gif->mapTo(&window, QPoint(0, 0)), gif->size());
        gif->setAutoPlay(false);
        auto *surface =
            new PlainSurface(window.windowHandle(), area, picture->frames().first().delayMs);
        surface->show();
        surfaces.append(surface);
    }
    return surfaces;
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
    const double serverBefore = serverSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(ms);
    const double seconds = double(wall.elapsed()) / 1000.0;
    g_serverShare = 100.0 * (serverSeconds() - serverBefore) / seconds;
    return 100.0 * (cpuSeconds() - before) / seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings); // as main() does
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const bool qmovie = argc > 2 && QByteArray(argv[2]) == "--qmovie";
    const bool surfaces = argc > 2 && QByteArray(argv[2]) == "--surfaces";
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
        const QList<PlainSurface *> plain =
            surfaces ? replaceBySurfaces(window) : QList<PlainSurface *>();
        const double own = measure(seconds * 1000);
        qDeleteAll(plain);
        if (surfaces) {
            for (AniGif *gif : window.findChildren<AniGif *>())
                gif->setAutoPlay(true);
        }
        std::printf("page %d: %d pictures running, program %.3f %%, display server %.3f %%, "
                    "sum %.3f %% of a core\n",
                    page, running, own, g_serverShare, own + g_serverShare);
    }
    if (qmovie || surfaces)
        return 0;
    for (AniGif *gif : window.findChildren<AniGif *>())
        gif->setAutoPlay(false);
    const double still = measure(seconds * 1000);
    std::printf("page 3, all pictures still: program %.3f %%, display server %.3f %% of a core\n",
                still, g_serverShare);
    return 0;
}
