#pragma once

class TfrmMain;

// actExportExcel: the list as the main window shows it, into a workbook,
// with the window held still and a fresh progress window while it runs.
void ExportExcelCommand(TfrmMain& main);
