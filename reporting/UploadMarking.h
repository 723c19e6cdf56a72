#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <vector>

class QSqlDatabase;

// A record as it went into the upload document: its table row and the time
// of its last change then.
struct UploadedRecord {
    qint64 rowId = 0;
    QVariant lastUpdateTime;
};

// Marks the records uploaded (STATUS 1), in one transaction, but only those
// still pending and unchanged since they were written into the document: a
// record saved meanwhile stays pending. Returns the number marked;
// DatabaseError on failure, with nothing marked.
int MarkUploaded(QSqlDatabase& database, const std::vector<UploadedRecord>& records);
