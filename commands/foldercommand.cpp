#include "commands/foldercommand.h"

#include "core/logging.h"
#include "core/runtimeerror.h"

#include <QProcess>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

bool startDetached(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
#ifdef Q_OS_WIN
    // The file manager's first window opens maximized and active.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_SHOWMAXIMIZED;
    });
#endif
    // Detached: the program neither waits for it nor keeps it.
    return process.startDetached();
}

void openFolder(const QString &folder, const ProcessStarter &start)
{
#ifdef Q_OS_WIN
    const QString program = QStringLiteral("explorer.exe");
#else
    // The desktop's standard way to open a folder in the user's file manager. It cannot pass on
    // a wish for a maximized window; the file manager opens as it is set up to.
    const QString program = QStringLiteral("xdg-open");
#endif
    qCDebug(lcFolders) << "opening" << folder << "with" << program;
    if (!start(program, {folder})) {
        qCInfo(lcFolders) << program << "could not be started for" << folder;
        throw RuntimeError(53, QStringLiteral("فايل پيدا نشد: %1").arg(program));
    }
}
