#include "exchange/ExcelExportCommand.h"

#include "core/JobProgress.h"
#include "core/SystemInfo.h"
#include "exchange/ExcelExport.h"

void ExportExcelCommand(const LicenseList& list,
                        const std::function<std::shared_ptr<void>()>& holdStill,
                        const std::function<std::unique_ptr<JobProgress>()>& newProgress) {
    const std::shared_ptr<void> hold = holdStill();
    const QString workFolder = TSystemInfo::instance().AppFolder() + QStringLiteral("exporttemp");
    ExcelExport::Execute(list, workFolder, newProgress);
}
