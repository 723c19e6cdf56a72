#pragma once

#include <functional>
#include <memory>

#include "exchange/ExcelExport.h"

class JobProgress;
class LicenseList;

// What the export command needs of the program around it. The windows' side
// fills it in; the export knows no window.
struct ExportSetup {
    ExcelExport::ChooseFile chooseFile;
    // Holds the rest of the program still until the result is released.
    std::function<std::shared_ptr<void>()> holdStill;
    // A fresh progress window, already shown.
    std::function<std::unique_ptr<JobProgress>()> newProgress;
};

// actExportExcel: the list as the main window shows it, into a workbook, with
// the rest of the program held still while it runs.
void ExportExcelCommand(const LicenseList& list, const ExportSetup& setup);
