#pragma once

#include <QString>

class QSqlQuery;
class QSqlRecord;

// A licence row as the editor read it. Under a save's write lock it tells
// whether another copy of the program has changed or deleted the row since.
namespace RowAsRead {

// The column of the editor's reads that holds the table row's rowid.
inline const QString kRowId = QStringLiteral("ROW_ID");

// True while the table holds the row just as `read` shows it: the same table
// row (rowid), with the same value in every column but STATUS. An upload
// changes STATUS alone, and a save sets it back to pending anyway.
bool unchanged(QSqlQuery& query, const QSqlRecord& read);

}  // namespace RowAsRead
