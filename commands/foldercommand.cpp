#include "commands/foldercommand.h"

#include "core/runtimeerror.h"

#include <QProcess>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

static bool startDetached(const QString &program, const QStringList &arguments)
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

static ProcessStarter &starter()
{
    static ProcessStarter s = startDetached;
    return s;
}

void setProcessStarter(ProcessStarter s)
{
    starter() = s ? std::move(s) : ProcessStarter(startDetached);
}

void openFolder(const QString &folder)
{
#ifdef Q_OS_WIN
    const QString program = QStringLiteral("explorer.exe");
#else
    // The desktop's standard way to open a folder in the user's file manager. It cannot pass on
    // a wish for a maximized window; the file manager opens as it is set up to.
    const QString program = QStringLiteral("xdg-open");
#endif
    if (!starter()(program, {folder}))
        throw RuntimeError(53, QStringLiteral("فايل پيدا نشد: %1").arg(program));
}
