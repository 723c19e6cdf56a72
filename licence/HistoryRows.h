#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantMap>

#include <vector>

// The rows of S_license_history as stored, for the history's readers.
namespace HistoryRows {

struct Row {
    qint64 historyId = 0, batchId = 0, rowId = 0, undoes = 0;
    QString time, action, source, operatorName, id, licenseNum, corpName;
    QVariantMap before, after;  // column to value; empty where the record did not exist
    bool isInsert = false;      // no values before
    bool isDelete = false;      // no values after
};

// The columns `read` expects, for "SELECT <columns> FROM S_license_history ...".
QString columns();
// Runs the prepared and bound `query` on `database` and reads its rows, an
// insert's values included; DatabaseError on failure.
std::vector<Row> read(const QSqlDatabase& database, QSqlQuery& query);

// An insert's values are not stored with it (an import would write every
// record twice): they are the record's own. The first later row of the same
// rowid that names a column, up to the delete that ends the record's life
// there, holds the column's value as the insert left it; a column no later
// row names holds it still. Fills `after` of each such insert in `rows`.
void fillInsertedValues(const QSqlDatabase& database, std::vector<Row>& rows);

// The column to value map of a stored JSON object; empty for NULL.
QVariantMap valuesOf(const QVariant& json);

// Exact equality of two stored values: NULL only equals NULL, a number its text.
bool sameValue(const QVariant& a, const QVariant& b);

inline const QString kUploadMarking = QStringLiteral("上传标记");

}  // namespace HistoryRows
