#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <vector>

#include "reporting/UploadDocument.h"
#include "reporting/UploadMarking.h"

// The records still waiting for upload (STATUS 0), read forward only in the
// order of the table.
class PendingRecords {
public:
    // Runs the selection; DatabaseError on failure.
    explicit PendingRecords(const QSqlDatabase& database);

    // False when no record is pending.
    bool any() const { return any_; }
    // Writes every pending record into the document, each as it is read, and
    // returns them for the marking; `keepAlive` is called after each record.
    std::vector<UploadedRecord> writeInto(UploadDocument& document,
                                          const std::function<void()>& keepAlive = {});

private:
    QSqlQuery query_;
    bool any_ = false;
};

// Deletes an old file at path and writes the upload document anew; `fill`
// writes the records. Failure when the file cannot be written.
void SaveUploadDocument(const QString& path, const QString& zoneCode, UploadDocument::Fields fields,
                        const std::function<void(UploadDocument&)>& fill);
