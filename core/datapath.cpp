#include "core/datapath.h"

#include "core/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString programFolder()
{
    return programFolderOf(QCoreApplication::applicationDirPath());
}

QString programFolderOf(const QString &executableFolder)
{
    QString folder = QDir::toNativeSeparators(executableFolder);
    while (folder.endsWith(QDir::separator()))
        folder.chop(1);
    return folder;
}

// Finds `name` in `dir` ignoring case; the exact name wins if it exists.
static QString matchIgnoringCase(const QString &dir, const QString &name)
{
    const QDir d(dir.isEmpty() ? QDir::rootPath() : dir);
    if (QFileInfo::exists(d.filePath(name)))
        return name;
    QStringList candidates;
    for (const QString &entry :
         d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            candidates << entry;
    if (candidates.isEmpty())
        return {};
    candidates.sort(); // the same choice every time where two names differ only in case
    return candidates.first();
}

QString dataPath(const QString &programFolder, const QString &storedPath)
{
    QString relative = storedPath;
    relative.replace(QLatin1Char('\\'), QDir::separator());
    const QString exact = programFolder + relative;
    if (QDir::separator() == QLatin1Char('\\') || QFileInfo::exists(exact))
        return exact;

    QString path = programFolder;
    const QStringList parts = relative.split(QDir::separator(), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString found = matchIgnoringCase(path, part);
        if (found.isEmpty()) {
            qCInfo(lcFolders) << "no" << part << "in" << path << "even ignoring case:" << exact;
            return exact; // let the player name the file as it was asked for
        }
        path += QDir::separator() + found;
    }
    qCInfo(lcFolders) << "found ignoring case:" << storedPath << "as" << path;
    return path;
}
