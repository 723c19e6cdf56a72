#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "licence/LicenseStatistics.h"

// The statistics' tables into an .xlsx workbook, one sheet per table, named
// by its title: the column titles, then one row per group.
namespace StatisticsExport {

QList<QStringList> rows(const Statistic& statistic);

// Through a work file of `workFolder` as the Excel export writes. WorkbookError
// on any failure (the target open in another program included): the target is
// then left as it was.
void write(const QString& target, const LicenseStatistics::Statistics& statistics,
           const QString& workFolder);

}  // namespace StatisticsExport
