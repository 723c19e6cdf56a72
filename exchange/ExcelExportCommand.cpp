/*
 * Runs the export with the rest of the program held still, keeping its work files in "exporttemp"
 * under the program's folder.
 */
#include "exchange/ExcelExportCommand.h"

#include "core/JobProgress.h"
#include "core/SystemInfo.h"

void ExportExcelCommand(const LicenseList& list, const ExportSetup& setup) {
    // Released on leaving the function, also by an exception.
    const std::shared_ptr<void> hold = setup.holdStill();
    const QString workFolder = TSystemInfo::instance().AppFolder() + QStringLiteral("exporttemp");
    ExcelExport::Execute(list, workFolder, setup.chooseFile, setup.newProgress);
}
