#pragma once

#include <QString>

namespace FolderGroup {

// In a folder its group shares (setgid), a file the program made there stays
// the group's to write, as the program's own files there are (SQLite and
// libzip make a new file 0644). Elsewhere nothing changes.
bool shareWithFolderGroup(const QString& file, const QString& folder, QString* error);

}  // namespace FolderGroup
