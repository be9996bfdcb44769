#pragma once

#include <QString>

// The folder of the running executable, in the platform's separators, without a trailing
// separator. For an executable in a root folder that is "" ("C:" on Windows), so that a data
// path joined onto it still names the data folder.
QString programFolder();
// The same for a given executable folder, in Qt's or the platform's separators.
QString programFolderOf(const QString &executableFolder);

// The program folder followed directly by a stored relative path ("\NEMLOR\SEFAT\..."), with the
// backslashes turned into the platform's separator. Blanks are kept as they are. Where the exact
// path does not exist, each missing component is looked up again ignoring case, as data copied
// from a Windows disc keeps its names but not always their case.
QString dataPath(const QString &programFolder, const QString &storedPath);
