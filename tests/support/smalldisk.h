#pragma once

#include <QString>

// A tmpfs of a test's own (CI runs as root), for a full disk or a read-only folder: Linux only,
// so tests/support/CMakeLists.txt builds it, and the tests that need it, there alone.
class SmallDisk
{
public:
    // `flags` as mount(2) takes them (MS_RDONLY), `options` as tmpfs does ("size=256k").
    SmallDisk(const QString &where, unsigned long flags, const char *options);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool mounted() const { return m_mounted; }

private:
    QString m_where;
    bool m_mounted = false;
};
