/*
 * Turns uploaded records from pending to marked, after proving that the database still holds what
 * the document was given. Both entry points create one change batch and run markRecorded, which
 * reads each record again inside a write transaction, compares digests and marks the matching rows
 * together. The waiting variant repeats that whole transaction while another program has the
 * database locked, so a try that fails leaves nothing behind for the next.
 */
#include "reporting/UploadMarking.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "core/DatabaseReason.h"
#include "core/Failure.h"
#include "core/JobProgress.h"
#include "core/Transaction.h"
#include "licence/ChangeHistory.h"
#include "licence/LicenseWriter.h"

namespace {

// The document's fields of a record still pending and unchanged since then.
QString selection() {
    // Columns follow the order of the Field enum, so a result column's index is also the index
    // into a Record.
    QStringList columns;
    for (int field = 0; field < UploadDocument::FieldCount; ++field)
        columns << QString::fromLatin1(UploadDocument::elementName(field));
    // IS, unlike =, also matches NULL with NULL, so a record that never got a change time can
    // still be found.
    return QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) +
           QStringLiteral(
               " FROM S_license WHERE rowid = ? AND STATUS = 0 AND "
               "LAST_UPDATE_TIME IS ?");
}

// How long one try waits for the database before events run again.
constexpr int kTryMs = 200;

const QString kWaitingHeadline = QStringLiteral("正在等待数据库，请稍候...");
const QString kWaitingLog =
    QStringLiteral("数据库被其他程序锁定，正在等待标记上传记录，可按“中止”放弃...");

bool heldByAnother(const DatabaseError& error) {
    return DatabaseReason::reasonFor(error.text()) == QStringLiteral("数据库被其他程序锁定");
}

// The connection's wait for a lock, for the scope's life.
class BusyTimeout {
public:
    // The former wait is read before the new one is set; if it cannot be read, the destructor sets
    // 0.
    BusyTimeout(QSqlDatabase& database, int ms) : database_(database) {
        QSqlQuery query(database_);
        if (query.exec(QStringLiteral("PRAGMA busy_timeout")) && query.next())
            before_ = query.value(0).toInt();
        set(ms);
    }
    ~BusyTimeout() { set(before_); }

private:
    void set(int ms) {
        QSqlQuery(database_).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms));
    }
    QSqlDatabase& database_;
    int before_ = 0;
};

void prepare(QSqlQuery& query, const QString& statement) {
    if (!query.prepare(statement)) throw DatabaseError(query.lastError());
}

int markRecorded(QSqlDatabase& database, const std::vector<UploadedRecord>& records,
                 const ChangeBatch& changes) {
    // No other program changes a record between its comparison and its mark.
    Transaction transaction(database, Transaction::WriteLockFirst);
    int marked = 0;
    {
        // Both queries live in this inner block, so they are gone before the transaction commits.
        QList<qint64> unchanged;
        QSqlQuery stored(database);
        stored.setForwardOnly(true);
        prepare(stored, selection());
        QSqlQuery update(database);
        LicenseWriter writer(update, changes);
        UploadDocument::Record values;
        for (const UploadedRecord& record : records) {
            stored.bindValue(0, record.rowId);
            stored.bindValue(1, record.lastUpdateTime);
            if (!stored.exec()) throw DatabaseError(stored.lastError());
            const bool pending = stored.next();
            // next() returns false for a missing row and for a failed read alike; only the error
            // tells them apart. A missing row just stays unmarked.
            if (stored.lastError().isValid()) throw DatabaseError(stored.lastError());
            if (pending)
                for (int field = 0; field < UploadDocument::FieldCount; ++field)
                    values[size_t(field)] = UploadDocument::storedText(stored.value(field));
            stored.finish();
            // The time alone would miss a second save within the same second; the digest catches
            // it if a written value differs.
            if (pending && DigestOf(values) == record.digest) unchanged << record.rowId;
        }
        marked = writer.markUploaded(unchanged);
    }
    transaction.commit();
    return marked;
}

ChangeBatch uploadMarking(QSqlDatabase& database) {
    return ChangeBatch(database, ChangeBatch::Kind::UploadMarking, ChangeBatch::uploadSource());
}

}  // namespace

// Each text is preceded by its length, so shifted borders change the digest: "ab", "c" hashes 2,
// ab, 1, c, while "a", "bc" hashes 1, a, 2, bc. A null text counts as an empty one, with length 0
// and no bytes.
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
    const ChangeBatch changes = uploadMarking(database);
    return markRecorded(database, records, changes);
}

int MarkUploadedWhenFree(QSqlDatabase& database, const std::vector<UploadedRecord>& records,
                         JobProgress& progress) {
    const BusyTimeout shortTries(database, kTryMs);
    // Every try belongs to the one marking: only the one that commits leaves history.
    const ChangeBatch changes = uploadMarking(database);
    for (;;) {
        try {
            return markRecorded(database, records, changes);
        } catch (const DatabaseError& error) {
            // Only a lock held elsewhere is worth another try; other errors, or an abort already
            // requested, go to the caller.
            if (!heldByAnother(error) || progress.aborted()) throw;
            if (!progress.logContains(kWaitingLog)) {
                progress.setHeadline(kWaitingHeadline);
                progress.appendLog(kWaitingLog);
                progress.flush();
            }
            progress.unitBoundary();
            // The abort may have come in during unitBoundary(), so it is looked at again before
            // the next try.
            if (progress.aborted()) throw;
        }
    }
}
