#pragma once

#include <QDir>
#include <QImage>
#include <QString>

// A picture a test takes for a person to look at. It is kept in the folder that
// NEMLOR_SCREENSHOTS names (bash scripts/test with NEMLOR_SCREENSHOTS=DIR), and otherwise not at
// all: tests write nothing outside their temporary folders.
inline void keepScreenshot(const QImage &image, const QString &fileName)
{
    const QString folder = qEnvironmentVariable("NEMLOR_SCREENSHOTS");
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    image.save(QDir(folder).filePath(fileName));
}
