/*
 * Turns licence history into rows of text and saves them as a workbook. A caller pairs batchTitles
 * with batchRows, or changeTitles with changeRows, and passes both to write, which fills a work
 * file and then replaces the target with it. Titles and cells are matched by position alone, so a
 * column added or moved in one must be changed in the other too.
 */
#include "exchange/HistoryExport.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

#include "core/SystemInfo.h"
#include "exchange/ExportTarget.h"
#include "exchange/workbook/WorkbookError.h"
#include "licence/LicenseHistory.h"

namespace HistoryExport {

namespace {

// Each history export's own file in the work folder: another operator
// sharing the folder may export at the same time.
const QByteArray kWorkbookPrefix = QByteArrayLiteral("history-");

// The leading cells both kinds of row share, in the order of the first four titles of either list.
QStringList batchColumns(const QString& time, const QString& action, const QString& source,
                         const QString& operatorName) {
    return {time, action, source, operatorName};
}

}  // namespace

const QStringList& batchTitles() {
    static const QStringList titles = {QStringLiteral("时间"), QStringLiteral("操作"),
                                       QStringLiteral("来源"), QStringLiteral("操作员"),
                                       QStringLiteral("记录数")};
    return titles;
}

const QStringList& changeTitles() {
    static const QStringList titles = {
        QStringLiteral("时间"),   QStringLiteral("操作"),       QStringLiteral("来源"),
        QStringLiteral("操作员"), QStringLiteral("许可证编号"), QStringLiteral("企业名称"),
        QStringLiteral("字段"),   QStringLiteral("原值"),       QStringLiteral("新值")};
    return titles;
}

QList<QStringList> batchRows(const std::vector<HistoryBatch>& batches) {
    QList<QStringList> rows;
    for (const HistoryBatch& batch : batches)
        rows << batchColumns(batch.time, batch.actions, batch.source, batch.operatorName) +
                    QStringList{QString::number(batch.records)};
    return rows;
}

QList<QStringList> changeRows(const std::vector<HistoryChange>& changes) {
    QList<QStringList> rows;
    for (const HistoryChange& change : changes) {
        // The six cells that identify the record, repeated on each of its rows so that a row still
        // makes sense after sorting or filtering.
        const QStringList record =
            batchColumns(change.time, change.action, change.source, change.operatorName) +
            QStringList{change.licenseNum, change.corpName};
        // Three empty cells keep the row at nine, in line with the titles. A record with three
        // changed fields gives three rows; one with none gives this single row, as the loop below
        // then adds nothing.
        if (change.fields.empty()) rows << record + QStringList{QString(), QString(), QString()};
        for (const FieldChange& field : change.fields)
            rows << record + QStringList{field.title,
                                         LicenseHistory::valueText(field.column, field.before),
                                         LicenseHistory::valueText(field.column, field.after)};
    }
    return rows;
}

void write(const QString& target, const QStringList& titles, const QList<QStringList>& rows,
           const QString& workFolder) {
    // Declared before `out`, so a work file that cannot be made throws before the target is
    // opened.
    ExportTarget::XlsxWorkFile workbook(workFolder, kWorkbookPrefix);
    QSaveFile out(target);
    ExportTarget::open(out, target);
    workbook.addRow(titles);
    for (const QStringList& row : rows) workbook.addRow(row);
    // The rows have gone only to the work file so far; `out` receives the finished workbook here,
    // and the target changes only at the commit. An exception before that drops `out` uncommitted.
    workbook.saveInto(out);
    ExportTarget::commit(out, target);
}

// The name is appended without a separator, so this relies on AppFolder() ending in one.
QString workFolder() { return TSystemInfo::instance().AppFolder() + QStringLiteral("exporttemp"); }

}  // namespace HistoryExport
