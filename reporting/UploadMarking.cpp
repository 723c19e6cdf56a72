#include "reporting/UploadMarking.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "core/Failure.h"

namespace {

void run(QSqlQuery& query, const QString& statement) {
    if (!query.exec(statement)) throw DatabaseError(query.lastError());
}

// Takes the write lock at once (BEGIN IMMEDIATE), so that no other program
// changes a record between its comparison and its marking; whatever leaves
// the scope before commit() takes the marks back.
class WriteTransaction {
public:
    explicit WriteTransaction(QSqlDatabase& database) : query_(database) {
        run(query_, QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~WriteTransaction() {
        if (!done_) query_.exec(QStringLiteral("ROLLBACK"));
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    void commit() {
        run(query_, QStringLiteral("COMMIT"));
        done_ = true;
    }

private:
    QSqlQuery query_;
    bool done_ = false;
};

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
    WriteTransaction transaction(database);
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
