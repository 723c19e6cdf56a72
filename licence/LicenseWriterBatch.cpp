/*
 * Prepares one statement for each kind of import write directly on an sqlite3 connection and keeps
 * them until the batch is destroyed. A Write value is also the index into statements_: the caller
 * fetches a statement by its kind, binds it in the order boundColumns gives, and passes the same
 * kind to run. Since binding goes by position alone, sql and boundColumns must agree for each
 * kind.
 */
#include <sqlite3.h>

#include "core/Failure.h"
#include "licence/ChangeHistory.h"
#include "licence/LicenseColumns.h"
#include "licence/LicenseWriter.h"

using Write = LicenseWriter::Batch::Write;

namespace {

const QString kOverrideWhere = QStringLiteral("LICENSE_NUM = ? OR CORP_NAME = ?");
const QString kRowWhere = QStringLiteral("rowid = ?");

}  // namespace

const QStringList& LicenseWriter::Batch::keyColumns() {
    static const QStringList columns = {QStringLiteral("LICENSE_NUM"), QStringLiteral("CORP_NAME")};
    return columns;
}

QString LicenseWriter::Batch::sql(Write write) {
    switch (write) {
        case Write::Insert:
            return LicenseColumns::insertSql();
        case Write::Override:
            return LicenseColumns::updateSql(kOverrideWhere);
        case Write::OverrideRow:
            return LicenseColumns::updateSql(kRowWhere);
        case Write::OverrideRowLeavingKeys:
            return LicenseColumns::updateSql(kRowWhere, keyColumns());
    }
    return {};
}

const QStringList& LicenseWriter::Batch::boundColumns(Write write) {
    // Static because the function hands out a reference to it.
    static const QStringList leavingKeys = LicenseColumns::boundByUpdateLeaving(keyColumns());
    switch (write) {
        case Write::Insert:
            return LicenseColumns::bound(true);
        case Write::Override:
        case Write::OverrideRow:
            return LicenseColumns::bound(false);
        case Write::OverrideRowLeavingKeys:
            return leavingKeys;
    }
    return LicenseColumns::bound(true);
}

LicenseWriter::Batch::Batch(sqlite3* db, const ChangeBatch& changes) {
    changes.requireOpenOn(db);
    for (Write write :
         {Write::Insert, Write::Override, Write::OverrideRow, Write::OverrideRowLeavingKeys}) {
        const QByteArray text = sql(write).toUtf8();
        if (sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                               &statements_[size_t(write)], nullptr) != SQLITE_OK) {
            // The message is copied first, as later calls on the connection can replace it. A
            // destructor does not run for an object whose constructor throws, so the statements
            // made so far are released here; finalizing a null entry does nothing.
            const QString error = QString::fromUtf8(sqlite3_errmsg(db));
            for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
            throw DatabaseError(error);
        }
    }
}

LicenseWriter::Batch::~Batch() {
    for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
}

int LicenseWriter::Batch::run(Write write) {
    sqlite3_stmt* const statement = statements_[size_t(write)];
    const int result = sqlite3_step(statement);
    // Done after a failed step too, so the statement can be bound again. With the bindings
    // cleared, a parameter left unbound for the next record is NULL and not the previous record's
    // value.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return result;
}
