#include "takefiles.h"

#include "soundmatch.h"

#include <QFile>
#include <QProcess>
#include <sys/mount.h>

SmallDisk::SmallDisk(const QString &where, unsigned long flags, const char *options)
    : m_where(where)
{
    m_mounted =
        ::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", flags, options) == 0;
}

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_where).constData(), MNT_DETACH);
}

std::vector<qint16> readWithSox(const QString &path, bool &ok, int *fileRate)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {"-V1", path, "-t", "raw", "-e", "signed", "-b", "16", "-L", "-"});
    ok = sox.waitForFinished(20000) && sox.exitStatus() == QProcess::NormalExit &&
         sox.exitCode() == 0;
    std::vector<qint16> s = SoundMatch::fromBytes(sox.readAllStandardOutput());
    if (fileRate) {
        QProcess soxi;
        soxi.start(QStringLiteral("soxi"), {"-r", path});
        soxi.waitForFinished();
        *fileRate = soxi.readAllStandardOutput().trimmed().toInt();
    }
    return s;
}
