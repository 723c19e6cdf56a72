/*
 * Holds the last import file's folder in memory, as an absolute path.
 */
#include "exchange/ImportFolder.h"

#include <QFileInfo>

namespace {
QString lastFolder;
}

QString ImportFolder() { return lastFolder; }

void RememberImportFolder(const QString& chosenFile) {
    lastFolder = QFileInfo(chosenFile).absolutePath();
}
