#include "commands/foldercommand.h"

#include "app/runtimeerror.h"

#include <QProcess>

static bool startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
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
    const QString program = QStringLiteral("xdg-open");
#endif
    if (!starter()(program, {folder}))
        throw RuntimeError(53, QStringLiteral("فايل پيدا نشد: %1").arg(program));
}
