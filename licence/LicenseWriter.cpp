/*
 * Turns each kind of change to S_license into one statement on a single borrowed query.
 * Construction first checks that a change batch is open on the query's own connection, so a writer
 * cannot exist without one. Whole-row edits and the plain deletes go through
 * TShare::ExecuteStatement. The upload mark and the undo's writes go through prepareOnce, then
 * bind by position and execute here, so a run of equal statements is prepared once. What links
 * those calls is query_ itself, which remembers the last text it was given.
 */
#include "licence/LicenseWriter.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include "core/Failure.h"
#include "core/Share.h"
#include "licence/ChangeHistory.h"
#include "licence/LicenseColumns.h"
#include "licence/LicenseStatements.h"

namespace {

// QSqlDriver::handle() returns a QVariant whose type depends on the driver, so the type name is
// compared before the cast. The variant holds the pointer itself, which is why constData() is read
// as a pointer to a sqlite3*.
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
    TShare::instance().ExecuteStatement(query_, LicenseStatements::insert(entry, id, updateTime));
}

void LicenseWriter::update(const LicenseEntry& entry, const QString& updateTime,
                           const QString& id) {
    TShare::instance().ExecuteStatement(query_, LicenseStatements::update(entry, updateTime, id));
}

int LicenseWriter::removeById(const QString& id) {
    return TShare::instance().ExecuteStatement(query_, LicenseStatements::deleteById(id));
}

int LicenseWriter::removeAsListed(const QVariant& rowId, const QVariant& id,
                                  const QVariant& lastUpdateTime) {
    // IS matches NULL with NULL, where = would give NULL and leave such a row undeleted.
    return TShare::instance().ExecuteStatement(
        query_, {QStringLiteral(
                     "DELETE FROM S_license WHERE rowid = ? AND ID IS ? AND LAST_UPDATE_TIME IS ?"),
                 {rowId, id, lastUpdateTime}});
}

int LicenseWriter::removeAll() {
    return TShare::instance().ExecuteStatement(query_, "delete from S_license");
}

int LicenseWriter::markUploaded(const QList<qint64>& rowIds) {
    // json_each turns one bound text into rows, so the statement reads the same for any number of
    // rowids and prepareOnce can reuse it.
    prepareOnce(QStringLiteral(
        "UPDATE S_license SET STATUS = 1 WHERE rowid IN (SELECT value FROM json_each(?))"));
    return runOverRows(rowIds);
}

void LicenseWriter::prepareOnce(const QString& sql) {
    // Any other statement run through query_ in between changes lastQuery(), and the next call
    // then prepares again.
    if (query_.lastQuery() == sql) return;
    if (!query_.prepare(sql)) throw DatabaseError(query_.lastError());
}

int LicenseWriter::removeRows(const QList<qint64>& rowIds) {
    prepareOnce(
        QStringLiteral("DELETE FROM S_license WHERE rowid IN (SELECT value FROM json_each(?))"));
    return runOverRows(rowIds);
}

int LicenseWriter::runOverRows(const QList<qint64>& rowIds) {
    QByteArray list = "[";
    for (qint64 rowId : rowIds) list += QByteArray::number(rowId) + ',';
    // Rowids 3 and 7 give "[3,7," and then "[3,7]". With no rowids only the bracket is there, so
    // nothing is cut and "[]" matches no row.
    if (list.size() > 1) list.chop(1);
    list += ']';
    query_.bindValue(0, QString::fromLatin1(list));
    if (!query_.exec()) throw DatabaseError(query_.lastError());
    return query_.numRowsAffected();
}

void LicenseWriter::restoreRow(const QVariant& rowId, const QVariantMap& values) {
    // The rowid is parameter 0 and the columns follow in the order of LicenseColumns::all(). The
    // loop that binds them must walk the same list.
    static const QString sql = QStringLiteral("INSERT INTO S_license (rowid, ") +
                               LicenseColumns::all().join(", ") + ") VALUES (?" +
                               QStringLiteral(", ?").repeated(LicenseColumns::Count) + ')';
    prepareOnce(sql);
    query_.bindValue(0, rowId);
    // A column that `values` lacks gives an invalid QVariant, which is bound as NULL.
    for (int column = 0; column < LicenseColumns::Count; ++column)
        query_.bindValue(column + 1, values.value(LicenseColumns::all().at(column)));
    if (!query_.exec()) throw DatabaseError(query_.lastError());
}

int LicenseWriter::putBack(const QVariant& rowId, const QVariantMap& values) {
    QStringList sets;
    for (auto it = values.begin(); it != values.end(); ++it) sets << it.key() + " = ?";
    // QVariantMap iterates in key order, so the SET list and the bindings below line up, and the
    // same columns give the same text again. With two columns the values take places 0 and 1 and
    // the rowid place 2.
    prepareOnce(QStringLiteral("UPDATE S_license SET ") + sets.join(", ") + " WHERE rowid = ?");
    int place = 0;
    for (const QVariant& value : values) query_.bindValue(place++, value);
    query_.bindValue(place, rowId);
    if (!query_.exec()) throw DatabaseError(query_.lastError());
    return query_.numRowsAffected();
}
