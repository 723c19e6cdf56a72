#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QSqlDatabase;
struct LicenseEntry;

// The licence changes the history tests start from, made by the program's
// own writes inside change batches.
namespace HistoryFixture {

// One import record of a workbook: company name, licence number, address.
struct Incoming {
    QString name, number, address;
};

// Imports a real .xls holding the records, overriding every clash, as
// "<fileName>" from `folder`. Returns the batch the import was recorded as.
qint64 importWorkbook(QSqlDatabase& database, const QString& folder, const QList<Incoming>& records,
                      const QString& fileName = QStringLiteral("import.xls"));
// Deletes the rows holding the licence numbers, as the list's delete does.
qint64 deleteListed(QSqlDatabase& database, const QStringList& numbers);
// Saves the editor's entry over the row `id`.
qint64 saveInEditor(QSqlDatabase& database, const QString& id, const LicenseEntry& entry);
// The editor's override: the entry over the row `otherId`, the edited row `editedId` removed.
qint64 overrideInEditor(QSqlDatabase& database, const QString& editedId, const QString& otherId,
                        const LicenseEntry& entry);
// STATUS 1 on the rows holding the licence numbers, as a confirmed upload marks them.
qint64 markUploaded(QSqlDatabase& database, const QStringList& numbers);

// An entry with every box filled from `name` and `number`.
LicenseEntry entry(const QString& name, const QString& number);

// The batch of the newest history row.
qint64 newestBatch(QSqlDatabase& database);
// Every row of S_license with its rowid, as text ("<NULL>" for NULL), by rowid.
QList<QStringList> registerRows(QSqlDatabase& database);
int historyRowCount(QSqlDatabase& database);
QVariant scalar(QSqlDatabase& database, const QString& sql, const QVariantList& values = {});

}  // namespace HistoryFixture
