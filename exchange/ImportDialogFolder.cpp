/*
 * Keeps the folder of the last chosen import file in memory for this run.
 */
#include "exchange/ImportDialogFolder.h"

#include <QFileInfo>

namespace {
QString& folder() {
    static QString remembered;
    return remembered;
}
}  // namespace

QString ImportDialogFolder() { return folder(); }

void RememberImportDialogFolder(const QString& chosenFile) {
    folder() = QFileInfo(chosenFile).absolutePath();
}
