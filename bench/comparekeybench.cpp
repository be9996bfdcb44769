// Ctrl+J in the real window: from the key to the comparison of the newest take drawn in the
// compare window, against the analysis alone of the same two voices in the same run.
//   comparekeybench [SECONDS] [RUNS]   (inside scripts/with-test-env)
#include "app/waghf0.h"
#include "compare/voicecomparison.h"
#include "comparespeech.h"
#include "core/datapath.h"
#include "player/mediaplayerpanel.h"
#include "takes/takebar.h"
#include "takes/takestore.h"
#include "testservices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <algorithm>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? atoi(argv[1]) : 10;
    const int runs = argc > 2 ? atoi(argv[2]) : 10;
    QTemporaryDir dir;
    QTextStream out(stdout);
    // The compare module is built in the folder above the benchmarks.
    if (qEnvironmentVariableIsEmpty("NEMLOR_SOUND_MODULE_DIR"))
        qputenv("NEMLOR_SOUND_MODULE_DIR",
                QFile::encodeName(QCoreApplication::applicationDirPath() + "/.."));

    TestServices services;
    // The lesson behind the first lesson button, and one take of it in another voice.
    const Voice teacher = speech(dir.path(), seconds, QStringLiteral("fa"), 150);
    const Voice take = speech(dir.path(), seconds, QStringLiteral("fa+f3"), 140);
    QString error;
    const QString amr = SpeechFixtures::encodeLesson(dir.path(), "lesson.amr", teacher, error);
    const QString lesson = dataPath(services.dataFolder(), QStringLiteral("\\TARIKH-GHERAAT.amr"));
    if (amr.isEmpty() || !QFile::copy(amr, lesson))
        qFatal("no lesson: %s", qPrintable(error));
    const TakeStore store(services.services.takesFolder, services.dataFolder());
    const QString takePath = store.newTakePath(lesson, error);
    if (takePath.isEmpty() ||
        !QFile::copy(SpeechFixtures::writeWav(dir.path(), "take.wav", take), takePath))
        qFatal("no take: %s", qPrintable(error));

    Waghf0 window(services.services);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        qFatal("the window is not active");
    QTest::mouseClick(window.findChild<QRadioButton *>(QStringLiteral("Option94")), Qt::LeftButton);
    auto *panel = window.findChild<MediaPlayerPanel *>();
    if (!QTest::qWaitFor([&] { return panel->engine().isLoaded(); }, 10000))
        qFatal("the lesson did not load");
    auto *bar = window.findChild<TakeBar *>();

    std::vector<double> shown, alone;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(&window, Qt::Key_J, Qt::ControlModifier);
        const bool compared = QTest::qWaitFor(
            [&] {
                return bar->compareWindow() &&
                       bar->compareWindow()->property("comparedOnScreen").toBool();
            },
            20000);
        if (!compared)
            qFatal("no comparison on screen");
        shown.push_back(timer.nsecsElapsed() / 1e6);
        bar->compareWindow()->close();
        if (!QTest::qWaitFor([&] { return !bar->compareWindow(); }, 5000))
            qFatal("the compare window stays after closing");

        // The anchor: the analysis alone, the same voices, on the same machine at that moment.
        timer.restart();
        const VoiceComparison c = VoiceComparison::compare(teacher, take);
        alone.push_back(timer.nsecsElapsed() / 1e6);
        if (!c.matches())
            qFatal("the take does not match");
    }
    out << "Ctrl+J to the comparison on screen, " << seconds << " s lesson and " << seconds
        << " s take, " << runs << " runs: median " << median(shown) << " ms (min "
        << *std::min_element(shown.begin(), shown.end()) << ", max "
        << *std::max_element(shown.begin(), shown.end()) << "); the analysis alone "
        << median(alone) << " ms; ratio " << median(shown) / median(alone) << Qt::endl;
    return 0;
}
