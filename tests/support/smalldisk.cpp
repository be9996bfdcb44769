/*
 * Mounts a tmpfs for the object's lifetime; a successful mount is detached at destruction even
 * with files open.
 */
#include "smalldisk.h"

#include <QFile>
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
