#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

#include "exchange/Merge.h"

class JobProgress;
class WorksheetCells;
struct ImportSetup;

// Where the 17 required titles stand in an import sheet's title row.
struct ExcelImportColumns {
    static constexpr int kCount = 17;
    // The titles, as the sheet must carry them (ASCII letter case aside).
    static const QStringList& titles();
    // The leftmost column of each title; nothing when a title is missing.
    static std::optional<ExcelImportColumns> find(const WorksheetCells& sheet, int titleRow);

    std::array<int, kCount> column{};
};

// The first row holding any value (-1 for an empty sheet) and the number of
// records below it, blank rows inside counted.
int ExcelTitleRow(const WorksheetCells& sheet);
int ExcelRecordCount(const WorksheetCells& sheet, int titleRow);

// Fills ImportRecord from one row of the sheet, cleaned, with a fresh Id.
void FillImportRecordFromRow(const WorksheetCells& sheet, int row,
                             const ExcelImportColumns& columns);

// Merges every record of the sheet, row by row, reporting to `progress` and
// stopping before the next row once it is aborted, or after a database error
// (ImportMerge::StopOnDatabaseError).
ImportCounters MergeExcelRows(const WorksheetCells& sheet, int titleRow,
                              const ExcelImportColumns& columns, JobProgress& progress,
                              ImportMerge& merge);
// The same, then the summary.
ImportCounters ImportExcelRows(const WorksheetCells& sheet, int titleRow,
                               const ExcelImportColumns& columns, JobProgress& progress,
                               ImportMerge& merge);

// The command "导入&Excel...": choose a workbook, check it, and import its
// first worksheet with a progress window, holding the program still.
void ImportExcel(const ImportSetup& setup);
