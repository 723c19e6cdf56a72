#pragma once

#include <functional>
#include <memory>

class JobProgress;
class LicenseList;

// actExportExcel: the list as the main window shows it, into a workbook, with
// the rest of the program held still by `holdStill` and a fresh progress
// window from `newProgress`, already shown, while it runs.
void ExportExcelCommand(const LicenseList& list,
                        const std::function<std::shared_ptr<void>()>& holdStill,
                        const std::function<std::unique_ptr<JobProgress>()>& newProgress);
