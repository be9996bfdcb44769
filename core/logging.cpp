#include "core/logging.h"

#include <QFile>
#include <QMutex>
#include <cstdio>

// Warnings and worse would show by default; these categories log nothing of that kind.
Q_LOGGING_CATEGORY(lcWindow, "nemlor.window", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFolders, "nemlor.folders", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStore, "nemlor.store", QtWarningMsg)

namespace
{
QMutex logMutex;
QFile *logFile = nullptr; // never closed: messages come until the very end

void writeLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray line = qFormatLogMessage(type, context, message).toUtf8() + '\n';
    const QMutexLocker lock(&logMutex);
    logFile->write(line);
    logFile->flush();
}
} // namespace

void installLogHandler()
{
    const QString target = qEnvironmentVariable("NEMLOR_LOG");
    if (target.isEmpty())
        return;
    auto *file = new QFile(target);
    const bool open = target == QLatin1String("-")
                          ? file->open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered)
                          : file->open(QIODevice::WriteOnly | QIODevice::Append);
    // Qt's own output is not stderr everywhere (on Windows it is the debugger's): the log goes
    // to stderr rather than out of sight.
    if (!open) {
        std::fprintf(stderr, "nemlor: NEMLOR_LOG: %s; the log goes to stderr\n",
                     qPrintable(file->errorString()));
        if (!file->open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            delete file;
            return;
        }
    }
    logFile = file;
    qInstallMessageHandler(writeLog);
}
