/*
 * Turns statistics tables into text rows and writes them as sheets of one workbook. The workbook
 * is built in a work file and copied into a QSaveFile, which replaces the target only at the
 * commit.
 */
#include "exchange/StatisticsExport.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

#include "exchange/ExportTarget.h"
#include "exchange/workbook/WorkbookError.h"

namespace StatisticsExport {

namespace {

// Each export's own file in the work folder: another operator sharing the
// folder may export at the same time.
const QByteArray kWorkbookPrefix = QByteArrayLiteral("statistics-");

}  // namespace

QList<QStringList> rows(const Statistic& statistic) {
    QList<QStringList> rows{QStringList{statistic.labelTitle} + statistic.seriesTitles};
    for (const StatisticRow& row : statistic.rows) {
        QStringList cells{row.label};
        // A label "A" with counts 3 and 0 gives the cells "A", "3", "0".
        for (int count : row.counts) cells << QString::number(count);
        rows << cells;
    }
    return rows;
}

void write(const QString& target, const LicenseStatistics::Statistics& statistics,
           const QString& workFolder) {
    // Needs at least one table: the first one names the sheet the workbook starts with, so the
    // loop adds sheets only from the second on.
    ExportTarget::XlsxWorkFile workbook(workFolder, kWorkbookPrefix, statistics.front().title);
    QSaveFile out(target);
    ExportTarget::open(out, target);
    for (size_t table = 0; table < statistics.size(); ++table) {
        if (table > 0) workbook.addSheet(statistics[table].title);
        for (const QStringList& row : rows(statistics[table])) workbook.addRow(row);
    }
    workbook.saveInto(out);
    ExportTarget::commit(out, target);
}

}  // namespace StatisticsExport
