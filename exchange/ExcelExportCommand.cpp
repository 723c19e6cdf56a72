#include "exchange/ExcelExportCommand.h"

#include <QAction>

#include <memory>

#include "core/SystemInfo.h"
#include "exchange/ExcelExport.h"
#include "exchange/ImportProgress.h"
#include "register/LongJobGuard.h"
#include "register/Main.h"

void ExportExcelCommand(TfrmMain& main) {
    const LongJobGuard guard(main, main.actExportExcel);
    const QString workFolder = TSystemInfo::instance().AppFolder() + QStringLiteral("exporttemp");
    ExcelExport::Execute(main.List(), workFolder, [&main]() -> std::unique_ptr<JobProgress> {
        auto window = std::make_unique<TfrmImportProgress>(&main);
        window->ShowNow();
        return window;
    });
}
