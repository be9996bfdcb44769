#include "app/afterfirstpaint.h"
#include "app/fontsetup.h"
#include "app/waghf0.h"
#include "audio/defaultaudiooutput.h"
#include "audio/defaultaudiosource.h"
#include "commands/foldercommand.h"
#include "compare/compareopener.h"
#include "core/datapath.h"
#include "core/logging.h"
#include "practice/practicestore.h"
#include "takes/takestore.h"
#include "ui/persianmessage.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QWindow>
#include <cstdio>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace
{

int runProgram(int argc, char *argv[])
{
    installLogHandler();
    // `nemlor --compare LESSON TAKE`: the comparison's table on stdout, no window.
    if (argc == 4 && qstrcmp(argv[1], "--compare") == 0) {
        QCoreApplication app(argc, argv);
        return CompareOpener::printCsv(QString::fromLocal8Bit(argv[2]),
                                       QString::fromLocal8Bit(argv[3]));
    }
    // The pictures are native child windows of their own; the controls around them need not be.
    QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("nemlor"));
    // The Wayland app id and the X11 class hint: the shell finds the menu entry's name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.nemlor.Nemlor"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/nemlor-32.png")));
    setupFontSubstitutions();

#ifdef Q_OS_WIN
    // An owned window has no taskbar button; the owner itself is never shown.
    QWidget owner;
    QWidget *const ownerWidget = &owner;
#else
    QWidget *const ownerWidget = nullptr;
#endif
    // Before the window, which it outlives: the window keeps the place of what plays as it goes.
    PracticeStore store(PracticeStore::userFolder());
    Services services;
    services.dataFolder = programFolder();
    services.makeOutput = &DefaultAudioOutput::make;
    services.makeSource = &DefaultAudioSource::make;
    services.takesFolder = TakeStore().root();
    services.openFolder = [](const QString &folder) { openFolder(folder); };
    // Leaves the event loop: main() returns the status and the window goes with the player.
    services.endProgram = [](int status) { QCoreApplication::exit(status); };
    services.practiceStore = &store;
    std::unique_ptr<Waghf0> window;
    try {
        window = std::make_unique<Waghf0>(services, ownerWidget);
    } catch (const std::exception &e) {
        // What went wrong is for the log; the learner is told in Persian.
        qCCritical(lcWindow) << "the window was not made:" << e.what();
        showPersianMessage(nullptr, QMessageBox::Critical, QStringLiteral("nemlor"),
                           QStringLiteral("پنجره برنامه ساخته نشد."));
        return 1;
    }
    // Once the window is up, not at the first lesson's click: the now-playing line's face, the
    // sound module and the sound server.
    new AfterFirstPaint(window.get(), [w = window.get()] {
        w->prepareForClicks();
        DefaultAudioOutput::prepare();
    });
#ifdef Q_OS_WIN
    // Owned, the window is no primary window to Qt, whose closing would end the program: its
    // closing ends it here, or the program would go on with no window.
    QObject::connect(window->windowHandle(), &QWindow::visibleChanged, &app, [](bool visible) {
        if (!visible)
            QCoreApplication::quit();
    });
#endif
    window->show();
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    const int status = runProgram(argc, argv);
#ifdef Q_OS_WIN
    // All is saved and closed by now. Ended here, not through exit(): mingw's runtime can wait
    // for good in its DLLs' detach (libstdc++ for a winpthreads lock that a thread ended by
    // ExitProcess held), and the program would stay with no window.
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), UINT(status));
#endif
    return status;
}
