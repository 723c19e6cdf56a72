#pragma once

#include <QString>

// The folder the open dialogs of both imports start in: the folder of the
// last file chosen for an import during this run (empty at first).
QString ImportFolder();
void RememberImportFolder(const QString& chosenFile);
