#include "reporting/UploadMarking.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "core/Failure.h"
#include "core/Transaction.h"

namespace {

// The document's fields of a record still pending and unchanged since then.
QString selection() {
    QStringList columns;
    for (int field = 0; field < UploadDocument::FieldCount; ++field)
        columns << QString::fromLatin1(UploadDocument::elementName(field));
    return QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) +
           QStringLiteral(
               " FROM S_license WHERE rowid = ? AND STATUS = 0 AND "
               "LAST_UPDATE_TIME IS ?");
}

void prepare(QSqlQuery& query, const QString& statement) {
    if (!query.prepare(statement)) throw DatabaseError(query.lastError());
}

}  // namespace

QByteArray DigestOf(const UploadDocument::Record& record) {
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (const QString& text : record) {
        const qint64 units = text.size();
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&units), sizeof units));
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(text.utf16()), units * 2));
    }
    return hash.result();
}

int MarkUploaded(QSqlDatabase& database, const std::vector<UploadedRecord>& records) {
    // No other program changes a record between its comparison and its mark.
    Transaction transaction(database, Transaction::WriteLockFirst);
    int marked = 0;
    {
        QSqlQuery stored(database);
        stored.setForwardOnly(true);
        prepare(stored, selection());
        QSqlQuery update(database);
        prepare(update, QStringLiteral("UPDATE S_license SET STATUS = 1 WHERE rowid = ?"));
        UploadDocument::Record values;
        for (const UploadedRecord& record : records) {
            stored.bindValue(0, record.rowId);
            stored.bindValue(1, record.lastUpdateTime);
            if (!stored.exec()) throw DatabaseError(stored.lastError());
            const bool pending = stored.next();
            if (stored.lastError().isValid()) throw DatabaseError(stored.lastError());
            if (pending)
                for (int field = 0; field < UploadDocument::FieldCount; ++field)
                    values[size_t(field)] = UploadDocument::storedText(stored.value(field));
            stored.finish();
            if (!pending || DigestOf(values) != record.digest) continue;
            update.bindValue(0, record.rowId);
            if (!update.exec()) throw DatabaseError(update.lastError());
            marked += update.numRowsAffected();
        }
    }
    transaction.commit();
    return marked;
}
