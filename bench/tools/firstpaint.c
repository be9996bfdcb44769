/* Starts a program and prints the milliseconds from its exec to the first paint of its first
 * mapped top-level window on the X display, seen from outside through the DAMAGE extension.
 *   firstpaint [--keep] program args...
 * Prints "<ms> <pid> <window id>". Without --keep the program is ended; with it, left running. */
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double nowMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int main(int argc, char **argv)
{
    int keep = 0, first = 1;
    if (argc > 1 && strcmp(argv[1], "--keep") == 0) {
        keep = 1;
        first = 2;
    }
    if (first >= argc) {
        fprintf(stderr, "usage: firstpaint [--keep] program args...\n");
        return 2;
    }
    Display *dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "firstpaint: no display\n");
        return 1;
    }
    int damageEvent, damageError;
    if (!XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
        fprintf(stderr, "firstpaint: no DAMAGE extension\n");
        return 1;
    }
    Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);

    const double start = nowMs();
    pid_t pid = fork();
    if (pid == 0) {
        if (keep) {
            /* A program left running must not hold our output open. */
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(argv[first], argv + first);
        _exit(127);
    }
    /* Damage is watched from each top-level window's creation on, so no paint can slip in
     * between its map and the watch. */
    Window created[64];
    int createdCount = 0;
    Window mapped = None;
    double paint = -1;
    const double deadline = start + 30000;
    while (paint < 0 && nowMs() < deadline) {
        if (!XPending(dpy)) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                fprintf(stderr, "firstpaint: the program ended before painting\n");
                return 1;
            }
            usleep(200);
            continue;
        }
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == CreateNotify && ev.xcreatewindow.parent == root && createdCount < 64 &&
            !ev.xcreatewindow.override_redirect) {
            created[createdCount++] = ev.xcreatewindow.window;
            XDamageCreate(dpy, ev.xcreatewindow.window, XDamageReportNonEmpty);
            XFlush(dpy);
        } else if (ev.type == MapNotify && mapped == None && ev.xmap.event == root &&
                   !ev.xmap.override_redirect) {
            for (int i = 0; i < createdCount; ++i)
                if (created[i] == ev.xmap.window)
                    mapped = ev.xmap.window;
        } else if (ev.type == damageEvent + XDamageNotify) {
            XDamageNotifyEvent *d = (XDamageNotifyEvent *)&ev;
            if (mapped != None && d->drawable == mapped && d->area.width > 0 && d->area.height > 0)
                paint = nowMs();
        }
    }
    XCloseDisplay(dpy);
    if (paint < 0) {
        fprintf(stderr, "firstpaint: no paint within 30 s\n");
        kill(pid, SIGKILL);
        return 1;
    }
    printf("%.2f %d 0x%lx\n", paint - start, (int)pid, (unsigned long)mapped);
    fflush(stdout);
    if (!keep) {
        kill(pid, SIGTERM);
        waitpid(pid, NULL, 0);
    }
    return 0;
}
