#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Starts a program with its arguments, each passed as it is (no shell, no joined command line),
// without waiting for it. Returns false when the program cannot be started.
using ProcessStarter = std::function<bool(const QString &program, const QStringList &arguments)>;

// Starts the program for real, detached.
bool startDetached(const QString &program, const QStringList &arguments);

// Opens `folder` in the user's file manager, maximized where the platform allows, through
// `start`. A process that cannot be started throws RuntimeError.
void openFolder(const QString &folder, const ProcessStarter &start = startDetached);
