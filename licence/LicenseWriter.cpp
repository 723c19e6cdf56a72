#include "licence/LicenseWriter.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include "core/Failure.h"
#include "core/Share.h"
#include "licence/ChangeHistory.h"
#include "licence/LicenseStatements.h"

namespace {

sqlite3* connectionOf(const QSqlQuery& query) {
    const QVariant handle = query.driver() ? query.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DatabaseError(QStringLiteral("not an SQLite connection"));
    return *static_cast<sqlite3* const*>(handle.constData());
}

}  // namespace

LicenseWriter::LicenseWriter(QSqlQuery& query, const ChangeBatch& changes) : query_(query) {
    changes.requireOpenOn(connectionOf(query_));
}

void LicenseWriter::insert(const LicenseEntry& entry, const QString& id,
                           const QString& updateTime) {
    markPrepared_ = false;
    TShare::instance().ExecuteStatement(query_, LicenseStatements::insert(entry, id, updateTime));
}

void LicenseWriter::update(const LicenseEntry& entry, const QString& updateTime,
                           const QString& id) {
    markPrepared_ = false;
    TShare::instance().ExecuteStatement(query_, LicenseStatements::update(entry, updateTime, id));
}

int LicenseWriter::removeById(const QString& id) {
    markPrepared_ = false;
    return TShare::instance().ExecuteStatement(query_, LicenseStatements::deleteById(id));
}

int LicenseWriter::removeAsListed(const QVariant& rowId, const QVariant& id,
                                  const QVariant& lastUpdateTime) {
    markPrepared_ = false;
    return TShare::instance().ExecuteStatement(
        query_, {QStringLiteral(
                     "DELETE FROM S_license WHERE rowid = ? AND ID IS ? AND LAST_UPDATE_TIME IS ?"),
                 {rowId, id, lastUpdateTime}});
}

int LicenseWriter::removeAll() {
    markPrepared_ = false;
    return TShare::instance().ExecuteStatement(query_, "delete from S_license");
}

int LicenseWriter::markUploaded(const QVariant& rowId) {
    if (!markPrepared_) {
        if (!query_.prepare(QStringLiteral("UPDATE S_license SET STATUS = 1 WHERE rowid = ?")))
            throw DatabaseError(query_.lastError());
        markPrepared_ = true;
    }
    query_.bindValue(0, rowId);
    if (!query_.exec()) throw DatabaseError(query_.lastError());
    return query_.numRowsAffected();
}
