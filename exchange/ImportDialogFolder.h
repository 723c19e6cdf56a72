#pragma once

#include <QString>

// The folder the open dialog of the imports shows: both imports share the
// dialog, so it opens where the last chosen file of either lay.
QString ImportDialogFolder();
void RememberImportDialogFolder(const QString& chosenFile);
