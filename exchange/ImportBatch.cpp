#include "exchange/ImportBatch.h"

#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

#include <array>
#include <utility>

#include "core/Failure.h"
#include "core/StorableText.h"
#include "exchange/ImportRecord.h"
#include "exchange/SqliteNumber.h"
#include "licence/ChangeHistory.h"
#include "licence/LicenseColumns.h"

namespace {

constexpr int kBatchRecords = 10000;
constexpr qint64 kBatchMilliseconds = 1000;
// With max(), the bare columns are those of the row of the greatest rowid.
const char* const kClashSql =
    "SELECT count(*), max(rowid), LICENSE_NUM, CORP_NAME FROM S_license "
    "WHERE LICENSE_NUM = ? OR CORP_NAME = ?";

// A bound value of the record: a text field, or the one integer.
struct Field {
    const QString THickeyInfo::*text = nullptr;
    bool isLogout = false;
    bool updateTime = false;
};

Field fieldOf(LicenseColumns::Column column) {
    using namespace LicenseColumns;
    switch (column) {
        case ID:
            return {&THickeyInfo::Id};
        case CORP_NAME:
            return {&THickeyInfo::CORP_NAME};
        case REG_ADDRESS:
            return {&THickeyInfo::REG_ADDRESS};
        case CORPORATION:
            return {&THickeyInfo::CORPORATION};
        case PRINCIPAL:
            return {&THickeyInfo::PRINCIPAL};
        case QUALITY_PRINCIPAL:
            return {&THickeyInfo::QUALITY_PRINCIPAL};
        case WORKING_MODE:
            return {&THickeyInfo::WORKING_MODE};
        case WORKING_SCOPE:
            return {&THickeyInfo::WORKING_SCOPE};
        case STOREHOUSE_ADDRESS:
            return {&THickeyInfo::STOREHOUSE_ADDRESS};
        case LICENSE_NUM:
            return {&THickeyInfo::LICENSE_NUM};
        case MONITOR_ORG_NAME:
            return {&THickeyInfo::MONITOR_ORG_NAME};
        case LICENSE_DATE:
            return {&THickeyInfo::LICENSE_DATE};
        case LICENSE_START_DATE:
            return {&THickeyInfo::LICENSE_START_DATE};
        case LICENSE_END_DATE:
            return {&THickeyInfo::LICENSE_END_DATE};
        case LAST_UPDATE_TIME:
            return {nullptr, false, true};
        case GSP_NUM:
            return {&THickeyInfo::GSP_NUM};
        case GSP_DATE:
            return {&THickeyInfo::GSP_DATE};
        case GSP_END_DATE:
            return {&THickeyInfo::GSP_END_DATE};
        case IS_LOGOUT:
            return {nullptr, true, false};
        case LOGOUT_DATE:
            return {&THickeyInfo::LOGOUT_DATE};
        case STATUS:  // written 0, never bound
        case Count:
            break;
    }
    qFatal("no import field for column %s", column < Count ? name(column) : "?");
}

using Write = LicenseWriter::Batch::Write;

QList<Field> fieldsOf(const QStringList& columns) {
    QList<Field> list;
    for (const QString& column : columns)
        list << fieldOf(LicenseColumns::Column(LicenseColumns::indexOf(column)));
    return list;
}

// The record's fields in the order a write binds them.
const QList<Field>& fields(Write write) {
    static const QList<Field> insert = fieldsOf(LicenseWriter::Batch::boundColumns(Write::Insert));
    static const QList<Field> update =
        fieldsOf(LicenseWriter::Batch::boundColumns(Write::Override));
    // An override whose licence number and name are those stored leaves them
    // out, and with them the work on their indexes.
    static const QList<Field> leavingKeys =
        fieldsOf(LicenseWriter::Batch::boundColumns(Write::OverrideRowLeavingKeys));
    switch (write) {
        case Write::Insert:
            return insert;
        case Write::Override:
        case Write::OverrideRow:
            return update;
        case Write::OverrideRowLeavingKeys:
            return leavingKeys;
    }
    return insert;
}

// A stored text's bytes; null for NULL or a value of another type.
QByteArray storedText(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) != SQLITE_TEXT) return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return QByteArray(text, sqlite3_column_bytes(statement, column));
}

QVariantList valuesOf(const THickeyInfo& record, const QString& updateTime, Write write) {
    QVariantList values;
    for (const Field& field : fields(write)) {
        if (field.isLogout)
            values << record.IS_LOGOUT;
        else if (field.updateTime)
            values << updateTime;
        else
            values << record.*field.text;
    }
    return values;
}

}  // namespace

ImportBatch::ImportBatch(QSqlDatabase& database, const ChangeBatch& changes) {
    const QVariant handle = database.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0 || !handle.constData())
        throw DatabaseError(QStringLiteral("数据库尚未打开"));
    db_ = *static_cast<sqlite3* const*>(handle.constData());
    if (!db_) throw DatabaseError(QStringLiteral("数据库尚未打开"));
    // Room for the whole register's pages and indexes while a run writes;
    // the connection gets its own setting back at the end. (Its savepoints
    // stay in memory: the history's recording keeps temporary storage there,
    // and changing it would throw the recording's triggers away.)
    ownCacheSize_ = sqliteNumber(db_, "PRAGMA cache_size");
    settingsRaised_ = true;
    sqlite3_exec(db_, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    const auto prepare = [this](const QString& sql, sqlite3_stmt** statement) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v3(db_, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                               statement, nullptr) != SQLITE_OK)
            fail(QString());
    };
    try {
        prepare(QString::fromLatin1(kClashSql), &clash_);
        writes_.emplace(db_, changes);
        prepare(QStringLiteral("SAVEPOINT import_record"), &savepoint_);
        prepare(QStringLiteral("RELEASE import_record"), &release_);
        prepare(QStringLiteral("ROLLBACK TO import_record"), &rollbackTo_);
    } catch (...) {
        finalize();
        restoreSettings();
        throw;
    }
}

void ImportBatch::finalize() {
    writes_.reset();
    for (sqlite3_stmt** statement : {&clash_, &savepoint_, &release_, &rollbackTo_}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
}

ImportBatch::~ImportBatch() {
    finalize();
    // Unwinding or done: keep what was merged. A commit that cannot be made
    // leaves the records out rather than a transaction open.
    if (open_ && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK &&
        !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    restoreSettings();
}

void ImportBatch::restoreSettings() {
    if (!settingsRaised_) return;
    settingsRaised_ = false;
    const QByteArray pragmas = "PRAGMA cache_size = " + QByteArray::number(ownCacheSize_);
    sqlite3_exec(db_, pragmas.constData(), nullptr, nullptr, nullptr);
    sqlite3_db_release_memory(db_);
}

QString ImportBatch::insertSql() { return LicenseWriter::Batch::sql(Write::Insert); }

QString ImportBatch::overrideSql() { return LicenseWriter::Batch::sql(Write::Override); }

QVariantList ImportBatch::insertValues(const THickeyInfo& record, const QString& updateTime) {
    return valuesOf(record, updateTime, Write::Insert);
}

QVariantList ImportBatch::overrideValues(const THickeyInfo& record, const QString& updateTime) {
    return valuesOf(record, updateTime, Write::Override) << record.LICENSE_NUM << record.CORP_NAME;
}

// A text as UTF-8 in the parameter's own buffer, bound without a copy and
// never as NULL (an empty text is ''); a broken surrogate as U+FFFD, as every
// statement of the program stores it. The buffers are reused from record to
// record, and each statement is run before its parameters are bound again.
void ImportBatch::bindText(sqlite3_stmt* statement, int index, const QString& text) {
    if (std::size_t(index) >= boundText_.size()) boundText_.resize(std::size_t(index) + 1);
    QByteArray& buffer = boundText_[std::size_t(index)];
    const QString stored = storableText(text);
    utf8_.resetState();
    buffer.resize(utf8_.requiredSpace(stored.size()));
    const char* end = utf8_.appendToBuffer(buffer.data(), stored);
    buffer.truncate(end - buffer.constData());
    sqlite3_bind_text(statement, index, buffer.constData(), int(buffer.size()), SQLITE_STATIC);
}

void ImportBatch::fail(const QString& what) {
    const QString error = QString::fromUtf8(sqlite3_errmsg(db_));
    throw DatabaseError(what.isEmpty() ? error : what + QLatin1Char('\n') + error);
}

void ImportBatch::exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(QString());
}

void ImportBatch::step(sqlite3_stmt* statement) {
    const int result = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (result != SQLITE_DONE) fail(QString());
}

bool ImportBatch::clashes(const QString& licenseNum, const QString& corpName) {
    // A run that only reads (every clash ignored) still lets go of the lock
    // a second after the batch began.
    if (open_ && sinceBegin_.elapsed() >= kBatchMilliseconds) commit();
    begin();
    clashingRows_ = 0;
    if (!filter_.mayClash(licenseNum, corpName)) return false;
    bindText(clash_, 1, licenseNum);
    bindText(clash_, 2, corpName);
    const int result = sqlite3_step(clash_);
    const qint64 count = result == SQLITE_ROW ? sqlite3_column_int64(clash_, 0) : 0;
    clashingRow_ = result == SQLITE_ROW ? sqlite3_column_int64(clash_, 1) : 0;
    clashingLicenseNum_ = result == SQLITE_ROW ? storedText(clash_, 2) : QByteArray();
    clashingCorpName_ = result == SQLITE_ROW ? storedText(clash_, 3) : QByteArray();
    sqlite3_reset(clash_);
    sqlite3_clear_bindings(clash_);
    if (result != SQLITE_ROW) fail(QString());
    clashingRows_ = count;
    return count > 0;
}

bool ImportBatch::insert(const THickeyInfo& record, const QString& updateTime, QString* error) {
    return write(Write::Insert, record, updateTime, triggers_, error);
}

bool ImportBatch::override(const THickeyInfo& record, const QString& updateTime, QString* error) {
    // The one row the clash test found in this transaction, without triggers:
    // written by its rowid, and one row cannot be written half way.
    if (clashingRows_ == 1 && !triggers_) {
        const bool sameKeys = !clashingLicenseNum_.isNull() && !clashingCorpName_.isNull() &&
                              clashingLicenseNum_ == storableText(record.LICENSE_NUM).toUtf8() &&
                              clashingCorpName_ == storableText(record.CORP_NAME).toUtf8();
        return write(sameKeys ? Write::OverrideRowLeavingKeys : Write::OverrideRow, record,
                     updateTime, false, error, clashingRow_);
    }
    sqlite3_stmt* const statement = writes_->statement(Write::Override);
    const int where = int(fields(Write::Override).size()) + 1;
    bindText(statement, where, record.LICENSE_NUM);
    bindText(statement, where + 1, record.CORP_NAME);
    return write(Write::Override, record, updateTime, true, error);
}

void ImportBatch::begin() {
    if (open_) return;
    // The write lock at once: a run never finds the database taken half way,
    // and nothing changes between a record's clash test and its write.
    exec("BEGIN IMMEDIATE");
    open_ = true;
    records_ = 0;
    sinceBegin_.start();
    filter_.refresh(db_);
    // The history's triggers abort the whole statement when they fail: they
    // need no savepoint of their own.
    static const QByteArray triggersOfItsOwn =
        "SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND tbl_name = "
        "'S_license' COLLATE NOCASE) OR EXISTS (SELECT 1 FROM sqlite_temp_master WHERE type = "
        "'trigger' AND tbl_name = 'S_license' COLLATE NOCASE AND name NOT IN ('" +
        ChangeBatch::triggerNames().join(QStringLiteral("', '")).toUtf8() + "'))";
    triggers_ = sqliteNumber(db_, triggersOfItsOwn.constData()) != 0;
}

bool ImportBatch::write(Write kind, const THickeyInfo& record, const QString& updateTime,
                        bool savepoint, QString* error, std::optional<qint64> rowid) {
    begin();
    if (savepoint) step(savepoint_);
    sqlite3_stmt* const statement = writes_->statement(kind);
    int index = 0;
    for (const Field& field : fields(kind)) {
        ++index;
        if (field.isLogout)
            sqlite3_bind_int(statement, index, record.IS_LOGOUT);
        else if (field.updateTime)
            bindText(statement, index, updateTime);
        else
            bindText(statement, index, record.*field.text);
    }
    if (rowid) sqlite3_bind_int64(statement, index + 1, *rowid);
    const int result = writes_->run(kind);
    if (result != SQLITE_DONE) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
        if (sqlite3_get_autocommit(db_)) {
            // SQLite took back the whole transaction (disk full, I/O error, a
            // trigger's rollback): the batch's earlier records are gone too.
            open_ = false;
            throw DatabaseError(message);
        }
        if (savepoint) {
            step(rollbackTo_);
            step(release_);
        }
        filter_.noteOwnChanges(db_);
        if (error) *error = message;
        return false;
    }
    if (savepoint) step(release_);
    filter_.add(record.LICENSE_NUM, record.CORP_NAME);
    filter_.noteOwnChanges(db_);
    // A record whose commit fails is the caller's to count: it is not yet
    // among the uncommitted ones.
    if (++records_ >= kBatchRecords || sinceBegin_.elapsed() >= kBatchMilliseconds)
        commit();
    else
        ++(kind == Write::Insert ? uncommitted_.inserted : uncommitted_.overridden);
    return true;
}

void ImportBatch::finish() {
    commit();
    restoreSettings();
}

void ImportBatch::commit() {
    clashingRows_ = -1;  // what the clash test saw may change from here on
    if (!open_) return;
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        if (sqlite3_get_autocommit(db_)) open_ = false;
        fail(QString());
    }
    open_ = false;
    uncommitted_ = {};
}

ImportBatch::Uncommitted ImportBatch::rollBack() {
    clashingRows_ = -1;
    if (open_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    open_ = false;
    return std::exchange(uncommitted_, {});
}
