// The take against the teacher: how long the analysis of a 60 s passage and a 60 s take takes,
// pinned to one core, and how soon the compare window shows a 10 s passage compared.
//   comparebench analysis [RUNS]
//   comparebench window [RUNS]
//   comparebench heldout
// "heldout" measures held sounds on voices the tests and their tuning never use: every true
// ratio 1.00, so any mark is false.
#include "compare/comparewindow.h"
#include "compare/voicecomparison.h"
#include "comparespeech.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <ctime>
#include <sched.h>

// CPU time of the calling thread alone: time spent waiting, or work done on other threads, does
// not show in it.
static double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // With no argument the analysis runs; the run count is read for every mode, but heldout makes
    // a single pass and ignores it.
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("analysis");
    const int runs = argc > 2 ? atoi(argv[2]) : 5;
    QTemporaryDir dir;
    QTextStream out(stdout);

    if (what == QLatin1String("analysis")) {
        cpu_set_t one;
        CPU_ZERO(&one);
        // The core the thread is on at this moment is the one it stays on. Pid 0 in the next call
        // means the calling thread, and threads it starts later inherit the pinning.
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
        const Voice teacher = speech(dir.path(), 60, QStringLiteral("fa"), 150);
        const Voice take = speech(dir.path(), 60, QStringLiteral("fa+f3"), 140);
        QString error;
        // A take recorded in the wide band, as the microphone gives it.
        const Voice wideTake = SpeechFixtures::resampled(dir.path(), take, 16000, error);
        // The same take is timed twice, at its own rate and resampled to 16 kHz, against the same
        // teacher, so the two output lines differ only in the take's rate.
        for (const Voice *t : {&take, &wideTake}) {
            std::vector<double> wall, cpu;
            int stretches = 0;
            bool matches = false;
            for (int r = 0; r < runs; ++r) {
                QElapsedTimer timer;
                timer.start();
                // The CPU clock is read inside the wall interval, at both ends, so the wall time
                // also covers these two reads. The speech was made beforehand and is in neither
                // figure.
                const double before = threadCpuMs();
                const VoiceComparison c = VoiceComparison::compare(teacher, *t);
                cpu.push_back(threadCpuMs() - before);
                wall.push_back(timer.nsecsElapsed() / 1e6);
                // Overwritten at each run: the printed match and count come from the last one,
                // while the times keep every run.
                stretches = int(c.stretches().size());
                matches = c.matches();
            }
            out << "analysis, 60 s teacher (8 kHz) and 60 s take (" << t->rate / 1000
                << " kHz), one core, " << runs << " runs: median " << median(wall) << " ms wall, "
                << median(cpu) << " ms CPU (wall min "
                << *std::min_element(wall.begin(), wall.end()) << ", max "
                << *std::max_element(wall.begin(), wall.end()) << "); matches " << matches << ", "
                << stretches << " held sounds" << Qt::endl;
        }
        return 0;
    }
    if (what == QLatin1String("window")) {
        const Voice teacher = speech(dir.path(), 10, QStringLiteral("fa"), 150);
        const Voice take = speech(dir.path(), 10, QStringLiteral("fa+f3"), 140);
        // Both files are written before any timer starts; the window gets paths, so what it does
        // to load them falls inside the measured time.
        const QString teacherPath = SpeechFixtures::writeWav(dir.path(), "teacher.wav", teacher);
        const QString takePath = SpeechFixtures::writeWav(dir.path(), "take.wav", take);
        std::vector<double> shown;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer timer;
            timer.start();
            CompareWindow *window = CompareWindow::open(teacherPath, takePath);
            // Opened: the comparison drawn in a window on screen.
            while (!window->isComparedOnScreen())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            // Taken before closing, so that tearing the window down is not counted. The delete and
            // the last round of events then clear this window away before the next run starts its
            // timer.
            shown.push_back(timer.nsecsElapsed() / 1e6);
            window->close();
            delete window;
            QCoreApplication::processEvents();
        }
        out << "compare window, 10 s passage and 10 s take, open to compared on screen, " << runs
            << " runs: median " << median(shown) << " ms (min "
            << *std::min_element(shown.begin(), shown.end()) << ", max "
            << *std::max_element(shown.begin(), shown.end()) << ")\n";
        return 0;
    }
    if (what == QLatin1String("heldout")) {
        const QString passages[] = {QStringLiteral("قوائد قرائت قرآن، تفخيم وترقيق"),
                                    QStringLiteral("همزه وصل، نون ساکن، ميم ساکن")};
        int sounds = 0, measured = 0, within = 0, marks = 0, unmatched = 0;
        double highest = 0;
        for (const QString &text : passages) {
            QString error;
            const Voice teacher = SpeechFixtures::lesson(dir.path(), text, error);
            for (const char *voice : {"fa+m7", "fa+f3", "fa+klatt", "fa+m1", "fa+f1", "fa+m5"}) {
                const Voice take = SpeechFixtures::spoken(dir.path(), text, error,
                                                          QLatin1String(voice), 150, 16000);
                // Missing speech ends the program, since an empty voice would otherwise be counted
                // as a result of the comparison.
                if (teacher.samples.empty() || take.samples.empty())
                    qFatal("no speech: %s", qPrintable(error));
                const VoiceComparison c = VoiceComparison::compare(teacher, take);
                // Raised before the match test, so the highest cost printed includes pairs that
                // were not found to match.
                highest = qMax(highest, c.cost());
                if (!c.matches()) {
                    // The held sounds of an unmatched pair enter no count, so the percentages
                    // below speak of matched pairs only.
                    ++unmatched;
                    continue;
                }
                for (const HeldStretch &s : c.stretches()) {
                    ++sounds;
                    // Marks are counted before the test for a measured sound, so a mark on an
                    // unmeasured one would show up too.
                    marks += s.verdict == HeldStretch::Verdict::TooShort ||
                             s.verdict == HeldStretch::Verdict::TooLong;
                    if (!s.isMeasured())
                        continue;
                    ++measured;
                    // The bound is 5 % or 20 ms of the teacher's sound, whichever is wider; they
                    // meet at 400 ms. A 200 ms sound gives 20 / 200 = 0.1, so ratios from 0.9 to
                    // 1.1 pass; at 800 ms the 5 % holds.
                    within += qAbs(s.ratio() - 1) <= qMax(0.05, 20 / s.teacherMs());
                }
            }
        }
        // The numbers of voices and passages and the rate are fixed words here and must follow the
        // lists above. qMax(1, ...) makes the shares 0 % when nothing was counted, instead of
        // dividing by zero.
        out << "held out: 6 voices, 2 passages, 16 kHz takes: " << unmatched
            << " not found, highest cost " << highest << "; " << sounds << " held sounds, " << marks
            << " marked (all false), " << measured << " measured, " << within
            << " within the bound (" << 100.0 * within / qMax(1, measured) << " %), "
            << sounds - measured << " not measured ("
            << 100.0 * (sounds - measured) / qMax(1, sounds) << " %)" << Qt::endl;
        return 0;
    }
    // Reached only by an unknown mode, as each known one returns 0 above.
    out << "usage: comparebench analysis|window|heldout [RUNS]\n";
    return 2;
}
