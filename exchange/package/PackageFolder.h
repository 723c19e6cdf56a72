#pragma once

#include <QString>

// The work folder of the package import and the files in it. Links are never
// followed: a link is removed as the link it is.

// Removes whatever exists at the path: a folder with all its content, or a
// file or link. Returns whether nothing is left there.
bool DeleteFolder(const QString& folder);

// Removes everything inside the folder open as `folderFd`, which stays open
// and the caller's. Returns whether it is empty now.
bool DeleteFolderContent(int folderFd);

// The folder, a separator and the name of the first file directly in the
// folder whose name ends with ".xml" (letter case ignored), or an empty text
// when there is none. Files only; names sorted ASCII case-insensitively, then
// byte by byte.
QString FindXmlFile(const QString& folder);
