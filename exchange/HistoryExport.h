#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

struct HistoryBatch;
struct HistoryChange;

// What the history window shows, into an .xlsx workbook: the batches, or
// records with their changes, one row per changed field.
namespace HistoryExport {

const QStringList& batchTitles();  // 时间, 操作, 来源, 操作员, 记录数
const QStringList&
changeTitles();  // 时间, 操作, 来源, 操作员, 许可证编号, 企业名称, 字段, 原值, 新值

QList<QStringList> batchRows(const std::vector<HistoryBatch>& batches);
// A record whose change names no field still has its row.
QList<QStringList> changeRows(const std::vector<HistoryChange>& changes);

// The titles and rows into the workbook `target`, through a work file of
// `workFolder` as the Excel export writes. WorkbookError on any failure
// (the target open in another program included): the target is then left
// as it was.
void write(const QString& target, const QStringList& titles, const QList<QStringList>& rows,
           const QString& workFolder);

// The export's own work folder of the application folder.
QString workFolder();

}  // namespace HistoryExport
