/*
 * Reads the first worksheet of a chosen workbook and merges its records into the database.
 * ImportExcel makes sure that writing is allowed, has a file chosen, reads it, finds the title row
 * and the columns, and only then opens the progress window. Each row is put into the shared
 * ImportRecord, from which ImportMerge takes it, so filling and merging must alternate row by row.
 * The table in targets() ties each title to its field and its treatment, and its order is the
 * index used for the columns found.
 */
#include "exchange/ExcelImport.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include "core/Failure.h"
#include "core/FreedMemory.h"
#include "core/JobProgress.h"
#include "core/Modal.h"
#include "core/RegisterSchema.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/ImportCleaning.h"
#include "exchange/ImportFolder.h"
#include "exchange/ImportRecord.h"
#include "exchange/ImportSetup.h"
#include "exchange/WorkbookInUse.h"
#include "exchange/workbook/WorkbookReader.h"
#include "licence/ChangeHistory.h"

namespace {

const QString kFailed = QStringLiteral("失败");

// How a cell becomes a field's value; FillImportRecordFromRow holds the rule for each.
enum class Take { Text, CorpName, WorkingMode, LicenseNum, IsLogout };

// One expected column. The field is null for IsLogout, because IS_LOGOUT is a number and not a
// text; that case must never use the pointer.
struct Target {
    const char* title;
    QString THickeyInfo::*field;
    Take take;
};

// A title's place here is also its place in titles() and in ExcelImportColumns::column, so a new
// entry needs kCount raised with it.
const std::array<Target, ExcelImportColumns::kCount>& targets() {
    static const std::array<Target, ExcelImportColumns::kCount> list = {{
        {"企业名称", &THickeyInfo::CORP_NAME, Take::CorpName},
        {"注册地址", &THickeyInfo::REG_ADDRESS, Take::Text},
        {"法定代表人", &THickeyInfo::CORPORATION, Take::Text},
        {"企业负责人", &THickeyInfo::PRINCIPAL, Take::Text},
        {"质量负责人", &THickeyInfo::QUALITY_PRINCIPAL, Take::Text},
        {"经营方式", &THickeyInfo::WORKING_MODE, Take::WorkingMode},
        {"GSP证书编号", &THickeyInfo::GSP_NUM, Take::Text},
        {"GSP认证日期", &THickeyInfo::GSP_DATE, Take::Text},
        {"GSP证书有效期至", &THickeyInfo::GSP_END_DATE, Take::Text},
        {"经营范围", &THickeyInfo::WORKING_SCOPE, Take::Text},
        {"仓库地址", &THickeyInfo::STOREHOUSE_ADDRESS, Take::Text},
        {"许可证号", &THickeyInfo::LICENSE_NUM, Take::LicenseNum},
        {"发证机关", &THickeyInfo::MONITOR_ORG_NAME, Take::Text},
        {"发证日期", &THickeyInfo::LICENSE_DATE, Take::Text},
        {"许可期限至", &THickeyInfo::LICENSE_END_DATE, Take::Text},
        {"是否注销", nullptr, Take::IsLogout},
        {"注销日期", &THickeyInfo::LOGOUT_DATE, Take::Text},
    }};
    return list;
}

// Equal but for the letter case of the ASCII letters.
bool sameTitle(const QString& cell, const QString& title) {
    if (cell.size() != title.size()) return false;
    for (qsizetype i = 0; i < cell.size(); ++i) {
        char16_t a = cell.at(i).unicode();
        char16_t b = title.at(i).unicode();
        // Both sides are folded to capitals, so a cell "gsp证书编号" matches "GSP证书编号". Full-width
        // letters are not folded and stay different.
        if (a >= u'a' && a <= u'z') a = char16_t(a - 32);
        if (b >= u'a' && b <= u'z') b = char16_t(b - 32);
        if (a != b) return false;
    }
    return true;
}

QString openFailedText(const QString& path) {
    return QStringLiteral("打开 Excel 文件失败！\r\n如果在其它地方打开了 ") +
           QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()) +
           QStringLiteral(" 则请关闭，\r\n或检查文件格式是否正确！");
}

// Keeps the main window painted while the workbook is read.
class EventsNowAndThen {
public:
    EventsNowAndThen() { timer_.start(); }
    void operator()() {
        // The reader may call this very often; events are handled at most once in 10 ms.
        if (timer_.elapsed() < 10) return;
        QCoreApplication::processEvents();
        // Restarted after the events, so the time they took does not count towards the next 10 ms.
        timer_.start();
    }

private:
    QElapsedTimer timer_;
};

}  // namespace

const QStringList& ExcelImportColumns::titles() {
    static const QStringList list = [] {
        QStringList titles;
        for (const Target& target : targets()) titles << QString::fromUtf8(target.title);
        return titles;
    }();
    return list;
}

// The columns may stand in any order, and unknown titles are passed over. When a title occurs
// twice, the leftmost column is taken. Nothing is returned when there is no title row or when even
// one title is missing.
std::optional<ExcelImportColumns> ExcelImportColumns::find(const WorksheetCells& sheet,
                                                           int titleRow) {
    if (titleRow < 0) return std::nullopt;
    ExcelImportColumns found;
    // -1 marks a title not found yet, since 0 is a valid column.
    found.column.fill(-1);
    for (int c = 0; c < sheet.columnCount(); ++c) {
        const QString cell = sheet.text(titleRow, c);
        if (cell.isEmpty()) continue;
        for (int t = 0; t < kCount; ++t)
            if (found.column[t] < 0 && sameTitle(cell, titles().at(t))) found.column[t] = c;
    }
    for (int column : found.column)
        if (column < 0) return std::nullopt;
    return found;
}

// Empty rows above the titles are skipped; -1 means that the sheet holds no value at all.
int ExcelTitleRow(const WorksheetCells& sheet) {
    for (int row = 0; row < sheet.rowCount(); ++row)
        if (sheet.rowHasValue(row)) return row;
    return -1;
}

// Counts every row below the titles, empty ones too. With 10 rows and the titles in row 2 (counted
// from 0) there are 7 records, rows 3 to 9.
int ExcelRecordCount(const WorksheetCells& sheet, int titleRow) {
    return titleRow < 0 ? 0 : sheet.rowCount() - 1 - titleRow;
}

void FillImportRecordFromRow(const WorksheetCells& sheet, int row,
                             const ExcelImportColumns& columns) {
    THickeyInfo& record = ImportRecord;
    record.Id = TShare::instance().NewId();
    // The expected titles have no column for this field, so a value left from an earlier record
    // would otherwise be stored with this one.
    record.LICENSE_START_DATE.clear();
    for (int t = 0; t < ExcelImportColumns::kCount; ++t) {
        const Target& target = targets()[t];
        const QString cell = sheet.text(row, columns.column[t]);
        // The company name and the licence number get the cleaning for keys, since clashes are
        // looked for by these two.
        const bool key = target.take == Take::CorpName || target.take == Take::LicenseNum;
        const QString value = key ? CleanImportedKey(cell) : CleanImportedText(cell);
        switch (target.take) {
            case Take::Text:
            case Take::CorpName:
                record.*target.field = value;
                break;
            case Take::WorkingMode:
                record.*target.field = ImportedWorkingMode(value);
                break;
            case Take::LicenseNum:
                // Cleaned first, then brought to half width.
                record.*target.field = TSystemInfo::instance().ToHalfWidth(value);
                break;
            case Take::IsLogout:
                // Anything but "是", an empty cell included, counts as not logged out.
                record.IS_LOGOUT = value == QStringLiteral("是") ? 1 : 0;
                break;
        }
    }
}

// Fills and merges one row after the other until the end, an abort or a database error. In each
// case the counters reached so far are returned, so the caller can still show a summary.
ImportCounters MergeExcelRows(const WorksheetCells& sheet, int titleRow,
                              const ExcelImportColumns& columns, JobProgress& progress,
                              ImportMerge& merge) {
    ImportCounters counters;
    const int total = ExcelRecordCount(sheet, titleRow);
    progress.setMaximum(total);
    // Only the total is filled in here. For 7 records the text keeps its "%2", which arg(m)
    // replaces in each round.
    const QString counterText = QStringLiteral("（共 %1 条，当前第 %2 条）").arg(total);
    // Counts from 1, so titleRow + m is the row itself: with the titles in row 2, m = 1 reads row
    // 3.
    for (int m = 1; m <= total; ++m) {
        progress.setCounterText(counterText.arg(m));
        progress.unitBoundary();
        if (progress.aborted()) break;
        FillImportRecordFromRow(sheet, titleRow + m, columns);
        try {
            merge.MergeImportedRecord(counters);
        } catch (const DatabaseError& error) {
            // A database error ends the run, as later rows are not tried; other exceptions pass
            // through to the caller.
            merge.StopOnDatabaseError(counters, error.text());
            break;
        }
        progress.setPosition(m);
    }
    return counters;
}

ImportCounters ImportExcelRows(const WorksheetCells& sheet, int titleRow,
                               const ExcelImportColumns& columns, JobProgress& progress,
                               ImportMerge& merge) {
    const ImportCounters counters = MergeExcelRows(sheet, titleRow, columns, progress, merge);
    merge.ShowImportSummary(counters, ExcelRecordCount(sheet, titleRow));
    return counters;
}

void ImportExcel(const ImportSetup& setup) {
    // Declared first and so destroyed last, after the workbook, the window and the merge have let
    // go of their memory.
    const FreedMemoryReturn freedMemoryReturn;
    TShare& share = TShare::instance();
    QSqlDatabase database = setup.database;
    // Asked before the file dialog, so nobody chooses a file for a database that may not be
    // written.
    if (const QString refusal = RegisterSchema::writeRefusal(database); !refusal.isEmpty())
        share.ShowWarningAndAbort(refusal, kFailed);
    FileDialogRequest request;
    request.folder = ImportFolder();
    request.filter = QStringLiteral("Excel 文件 (*.xls);;Excel 工作簿 (*.xlsx);;所有文件 (*)");
    const QString path = setup.chooseFile(request);
    if (path.isEmpty()) return;
    const QFileInfo chosen(path);
    if (!chosen.exists() || !chosen.isFile()) return;
    // Remembered before the file is read, so the next dialog opens there even if this file is
    // refused.
    RememberImportFolder(path);

    // Declared before the window and the merge, so the program is released only after both are
    // gone.
    const std::shared_ptr<void> hold = setup.holdStill();
    // Refused like an unreadable file: another program is writing it.
    if (IsWorkbookBeingWritten(path)) share.ShowWarningAndAbort(openFailedText(path), kFailed);
    EventsNowAndThen keepAlive;
    WorkbookReadResult workbook = readFirstWorksheet(path, [&keepAlive] { keepAlive(); });
    if (workbook.status == WorkbookReadResult::OpenFailed) {
        // The exact reason goes to the log only; the operator sees the general text.
        qWarning().noquote() << "Excel import: not read:" << path << "-" << workbook.reason;
        share.ShowWarningAndAbort(openFailedText(path), kFailed);
    }
    if (workbook.status == WorkbookReadResult::NoWorksheet)
        share.ShowWarningAndAbort(QStringLiteral("Excel 文件中找不到工作表！"), kFailed);
    const int titleRow = ExcelTitleRow(workbook.sheet);
    const auto columns = ExcelImportColumns::find(workbook.sheet, titleRow);
    if (!columns)
        share.ShowWarningAndAbort(QStringLiteral("Excel 文件格式不正确，不能导入！"), kFailed);

    // Opened after the last refusal, so no warning appears over an empty progress window.
    const std::unique_ptr<JobWindow> window = setup.openWindow();
    JobProgress& progress = window->progress();
    // The batch is declared before the merge that uses it and so outlives it. It is given the
    // file's name without its folder.
    const ChangeBatch changes(database, ChangeBatch::Kind::Import, chosen.fileName());
    ImportMerge merge(database, changes, progress, setup.reopenList, setup.askConflict);
    progress.setHeadline(QStringLiteral("正在导入，请稍候..."));
    progress.setCounterVisible(true);
    progress.setBarVisible(true);
    window->showNow();
    const ImportCounters counters =
        MergeExcelRows(workbook.sheet, titleRow, *columns, progress, merge);
    // Counted while the cells are still there; the emptied sheet could no longer give the number
    // for the summary.
    const int total = ExcelRecordCount(workbook.sheet, titleRow);
    // The cells are let go before the list is read again.
    workbook.sheet = WorksheetCells();
    merge.ShowImportSummary(counters, total);
}
