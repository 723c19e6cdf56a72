#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <vector>

#include "reporting/UploadDocument.h"

class JobProgress;
class QSqlDatabase;

// A record as it went into the upload document: its table row, the time of
// its last change then, and the digest of the values written.
struct UploadedRecord {
    qint64 rowId = 0;
    QVariant lastUpdateTime;
    QByteArray digest;
};

// The digest of a record's values as written into the document.
QByteArray DigestOf(const UploadDocument::Record& record);

// Marks the records uploaded (STATUS 1), in one transaction, but only those
// still pending and unchanged since they were written into the document
// (time of the last change and every value written): a record saved
// meanwhile stays pending, also within the same second. Returns the number
// marked; DatabaseError on failure, with nothing marked.
int MarkUploaded(QSqlDatabase& database, const std::vector<UploadedRecord>& records);

// MarkUploaded, waiting for as long as the operator lets it while another
// program holds the database: the progress says so, and between two tries
// events run, so its abort is seen. DatabaseError when it cannot mark (the
// wait aborted, another failure), with nothing marked.
int MarkUploadedWhenFree(QSqlDatabase& database, const std::vector<UploadedRecord>& records,
                         JobProgress& progress);
