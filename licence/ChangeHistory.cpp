#include "licence/ChangeHistory.h"

#include <QMutex>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSysInfo>

#include <sqlite3.h>

#include <map>
#include <memory>
#include <vector>

#include "core/Share.h"
#include "core/SqliteHandle.h"
#include "licence/LicenseColumns.h"

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

// What the triggers record for the open batch, read through the SQL function
// pelvaris_change(field).
struct BatchFields {
    qint64 id = 0;
    QByteArray time, operatorName, source, insertAction, updateAction, deleteAction;
    bool statusOnly = false;
    qint64 undoes = 0;
};
enum Field {
    Id,
    Time,
    Operator,
    Source,
    InsertAction,
    UpdateAction,
    DeleteAction,
    StatusOnly,
    Undoes
};

struct ConnectionState {
    std::vector<BatchFields> open;
};

QMutex statesMutex;
std::map<sqlite3*, ConnectionState*> states;

void destroyState(void* state) {
    QMutexLocker lock(&statesMutex);
    for (auto it = states.begin(); it != states.end(); ++it)
        if (it->second == state) {
            states.erase(it);
            break;
        }
    delete static_cast<ConnectionState*>(state);
}

void resultText(sqlite3_context* context, const QByteArray& text) {
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

void changeField(sqlite3_context* context, int, sqlite3_value** arguments) {
    const auto* state = static_cast<ConnectionState*>(sqlite3_user_data(context));
    if (state->open.empty()) return sqlite3_result_null(context);
    const BatchFields& batch = state->open.back();
    switch (sqlite3_value_int(arguments[0])) {
        case Id:
            return sqlite3_result_int64(context, batch.id);
        case Time:
            return resultText(context, batch.time);
        case Operator:
            return resultText(context, batch.operatorName);
        case Source:
            return resultText(context, batch.source);
        case InsertAction:
            return resultText(context, batch.insertAction);
        case UpdateAction:
            return resultText(context, batch.updateAction);
        case DeleteAction:
            return resultText(context, batch.deleteAction);
        case StatusOnly:
            return sqlite3_result_int(context, batch.statusOnly);
        case Undoes:
            if (batch.undoes) return sqlite3_result_int64(context, batch.undoes);
            return sqlite3_result_null(context);
    }
    sqlite3_result_null(context);
}

[[noreturn]] void fail(sqlite3* db) { throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db))); }

QString field(Field which) { return QStringLiteral("pelvaris_change(%1)").arg(int(which)); }

// A value as JSON can hold it: a BLOB (never written by the program) as its bytes.
QString storable(const QString& value) {
    return QStringLiteral("CASE typeof(%1) WHEN 'blob' THEN CAST(%1 AS TEXT) ELSE %1 END")
        .arg(value);
}

QString allValues(const char* row) {
    QStringList pairs;
    for (const QString& column : LicenseColumns::all())
        pairs << QStringLiteral("'%1', %2").arg(column, storable(row + ('.' + column)));
    return QStringLiteral("json_object(") + pairs.join(", ") + ')';
}

// The columns whose value the update changed (exactly: letter case counts).
QString changedValues(const char* row) {
    QStringList rows;
    for (const QString& column : LicenseColumns::all())
        rows << QStringLiteral("('%1', %2, %3)")
                    .arg(column, storable("OLD." + column), storable("NEW." + column));
    return QStringLiteral(
               "(SELECT json_group_object(column1, %1) FROM (VALUES %2) "
               "WHERE column2 IS NOT column3)")
        .arg(QLatin1String(qstrcmp(row, "OLD") == 0 ? "column2" : "column3"), rows.join(", "));
}

QString anyChange() {
    QStringList differ;
    for (const QString& column : LicenseColumns::all())
        differ << QStringLiteral("OLD.%1 IS NOT NEW.%1 COLLATE BINARY").arg(column);
    return differ.join(" OR ");
}

QString historyInsert(const QString& action, const QString& row, const QString& oldValues,
                      const QString& newValues) {
    return QStringLiteral(
               "SELECT RAISE(ABORT, 'licence changed outside a recorded batch') WHERE %1 IS NULL;"
               "INSERT INTO S_license_history (BATCH_ID, CHANGE_TIME, ACTION, SOURCE, "
               "OPERATOR, LICENSE_ROWID, ID, LICENSE_NUM, CORP_NAME, OLD_VALUES, NEW_VALUES, "
               "UNDOES_BATCH) VALUES (%1, %2, %3, %4, %5, %6.rowid, %6.ID, %6.LICENSE_NUM, "
               "%6.CORP_NAME, %7, %8, %9);")
        .arg(field(Id), field(Time), action, field(Source), field(Operator), row, oldValues,
             newValues, field(Undoes));
}

QStringList triggers() {
    const QString statusOld = QStringLiteral("json_object('STATUS', OLD.STATUS)");
    const QString statusNew = QStringLiteral("json_object('STATUS', NEW.STATUS)");
    return {
        QStringLiteral("CREATE TEMP TRIGGER S_license_history_insert AFTER INSERT ON "
                       "main.S_license BEGIN %1 END")
            .arg(historyInsert(field(InsertAction), "NEW", "NULL", allValues("NEW"))),
        QStringLiteral("CREATE TEMP TRIGGER S_license_history_update AFTER UPDATE ON "
                       "main.S_license WHEN %1 BEGIN %2 END")
            .arg(anyChange(),
                 historyInsert(field(UpdateAction), "NEW",
                               QStringLiteral("CASE WHEN %1 THEN %2 ELSE %3 END")
                                   .arg(field(StatusOnly), statusOld, changedValues("OLD")),
                               QStringLiteral("CASE WHEN %1 THEN %2 ELSE %3 END")
                                   .arg(field(StatusOnly), statusNew, changedValues("NEW")))),
        QStringLiteral("CREATE TEMP TRIGGER S_license_history_delete AFTER DELETE ON "
                       "main.S_license BEGIN %1 END")
            .arg(historyInsert(field(DeleteAction), "OLD", allValues("OLD"), "NULL")),
    };
}

const char* const kTriggerNames[] = {"S_license_history_insert", "S_license_history_update",
                                     "S_license_history_delete"};

// The triggers live in the connection's temporary schema, which SQLite
// throws away whenever temp_store changes: it is set once, before they are
// made, to what an import wants (its savepoints kept in memory), and they
// are made again should they be gone.
void makeMissingTriggers(sqlite3* db) {
    sqlite3_stmt* present = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT count(*) FROM sqlite_temp_master WHERE type = 'trigger' AND "
                           "name IN ('S_license_history_insert', 'S_license_history_update', "
                           "'S_license_history_delete')",
                           -1, &present, nullptr) != SQLITE_OK)
        fail(db);
    const bool complete = sqlite3_step(present) == SQLITE_ROW &&
                          sqlite3_column_int(present, 0) == int(std::size(kTriggerNames));
    sqlite3_finalize(present);
    if (complete) return;
    for (const char* name : kTriggerNames)
        sqlite3_exec(db, QByteArray("DROP TRIGGER IF EXISTS temp.").append(name).constData(),
                     nullptr, nullptr, nullptr);
    for (const QString& trigger : triggers()) {
        if (sqlite3_exec(db, trigger.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(db);
    }
}

// The recording of `db`, set up at its first batch.
ConnectionState& stateOf(sqlite3* db) {
    {
        QMutexLocker lock(&statesMutex);
        if (auto it = states.find(db); it != states.end()) {
            ConnectionState& known = *it->second;
            lock.unlock();
            makeMissingTriggers(db);
            return known;
        }
    }
    auto state = std::make_unique<ConnectionState>();
    ConnectionState* const raw = state.get();
    if (sqlite3_create_function_v2(db, "pelvaris_change", 1, SQLITE_UTF8, raw, changeField, nullptr,
                                   nullptr, destroyState) != SQLITE_OK)
        fail(db);  // SQLite has called destroyState already
    state.release();
    {
        QMutexLocker lock(&statesMutex);
        states[db] = raw;
    }
    sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
    makeMissingTriggers(db);
    return *raw;
}

BatchFields fieldsOf(ChangeBatch::Kind kind, const QString& source, qint64 undoes) {
    using Kind = ChangeBatch::Kind;
    BatchFields batch;
    // Positive and unique without asking the file, where another program may be starting one too.
    batch.id = qint64(QRandomGenerator::system()->generate64() >> 1) | 1;
    batch.time = TShare::instance().NowText().toUtf8();
    batch.operatorName = ChangeBatch::operatorName().toUtf8();
    batch.source = source.toUtf8();
    batch.undoes = undoes;
    const auto actions = [&](const char* insert, const char* update, const char* remove) {
        batch.insertAction = QString::fromUtf8(insert).toUtf8();
        batch.updateAction = QString::fromUtf8(update).toUtf8();
        batch.deleteAction = QString::fromUtf8(remove).toUtf8();
    };
    switch (kind) {
        case Kind::Editor:
            actions("新增", "修改", "删除");
            break;
        case Kind::EditorOverride:
            actions("新增", "覆盖", "删除");
            break;
        case Kind::Delete:
            actions("新增", "修改", "删除");
            break;
        case Kind::Import:
            actions("导入新增", "导入覆盖", "删除");
            break;
        case Kind::UploadMarking:
            actions("新增", "上传标记", "删除");
            batch.statusOnly = true;
            break;
        case Kind::Undo:
            actions("恢复", "撤销", "撤销");
            break;
    }
    return batch;
}

}  // namespace

ChangeBatch::ChangeBatch(QSqlDatabase& database, Kind kind, const QString& source, qint64 undoes)
    : ChangeBatch(sqliteHandleOf(database), kind, source, undoes) {}

ChangeBatch::ChangeBatch(sqlite3* db, Kind kind, const QString& source, qint64 undoes)
    : db_(db), kind_(kind) {
    BatchFields fields = fieldsOf(kind, source, undoes);
    id_ = fields.id;
    stateOf(db_).open.push_back(std::move(fields));
}

ChangeBatch::~ChangeBatch() {
    QMutexLocker lock(&statesMutex);
    if (auto it = states.find(db_); it != states.end()) {
        auto& open = it->second->open;
        for (auto batch = open.end(); batch != open.begin();)
            if ((--batch)->id == id_) {
                open.erase(batch);
                break;
            }
    }
}

void ChangeBatch::requireOpenOn(sqlite3* db) const {
    if (db != db_)
        throw DatabaseError(QStringLiteral("the change batch is open on another connection"));
}

QString ChangeBatch::operatorName() {
    QString user = qEnvironmentVariable("USER");
#ifndef Q_OS_WIN
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        user = QString::fromLocal8Bit(entry->pw_name);
#else
    if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
#endif
    return user + QLatin1Char('@') + QSysInfo::machineHostName();
}

QString ChangeBatch::editorSource() { return QStringLiteral("许可证编辑窗口"); }
QString ChangeBatch::listSource() { return QStringLiteral("许可证列表"); }
QString ChangeBatch::uploadSource() { return QStringLiteral("上传"); }
