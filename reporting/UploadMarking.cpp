#include "reporting/UploadMarking.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "core/Failure.h"
#include "core/Transaction.h"

int MarkUploaded(QSqlDatabase& database, const std::vector<UploadedRecord>& records) {
    Transaction transaction(database);
    int marked = 0;
    {
        QSqlQuery update(database);
        if (!update.prepare(QStringLiteral("UPDATE S_license SET STATUS = 1 WHERE rowid = ? AND "
                                           "LAST_UPDATE_TIME IS ? AND STATUS = 0")))
            throw DatabaseError(update.lastError());
        for (const UploadedRecord& record : records) {
            update.bindValue(0, record.rowId);
            update.bindValue(1, record.lastUpdateTime);
            if (!update.exec()) throw DatabaseError(update.lastError());
            marked += update.numRowsAffected();
        }
    }
    transaction.commit();
    return marked;
}
