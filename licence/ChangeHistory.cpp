/*
 * Records changes of S_license by temporary triggers, which copy the fields of the open batch into
 * S_license_history. A ChangeBatch puts its fields on the list of its connection's
 * ConnectionState, and the triggers read them through the table that OpenBatchTable sets up.
 * stateOf() prepares a connection at its first batch and, at later ones, restores the triggers if
 * temp_store has changed. The map from connection to state is shared by the whole process and
 * guarded by statesMutex.
 */
#include "licence/ChangeHistory.h"

#include <QMutex>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSysInfo>

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Share.h"
#include "core/SqliteHandle.h"
#include "licence/ChangeBatchState.h"
#include "licence/LicenseColumns.h"
#include "licence/OpenBatchTable.h"

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

// Guards the map below. The map holds plain pointers and owns nothing: destroyState() deletes the
// states.
QMutex statesMutex;
std::map<sqlite3*, ConnectionState*> states;

// Gets only the state, not its connection, so the entry is searched by value. It leaves the map
// before the state is deleted, both under the lock: a later connection may get the same address as
// its handle and must not find the old state.
void destroyState(void* state) {
    QMutexLocker lock(&statesMutex);
    for (auto it = states.begin(); it != states.end(); ++it)
        if (it->second == state) {
            states.erase(it);
            break;
        }
    delete static_cast<ConnectionState*>(state);
}

[[noreturn]] void fail(sqlite3* db) { throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db))); }

// A value as JSON can hold it: a BLOB (never written by the program) as its bytes.
QString storable(const QString& value) {
    return QStringLiteral("CASE typeof(%1) WHEN 'blob' THEN CAST(%1 AS TEXT) ELSE %1 END")
        .arg(value);
}

// Every column of a row as one JSON object, in table order: what
// json_object over the columns and their storable() values writes, built
// in one pass (a delete of the whole register writes one for every record).
QString allValues(const char* row) {
    QStringList values;
    // The order of these arguments matters: rowJson() receives bare values and pairs them with the
    // column names by position.
    for (const QString& column : LicenseColumns::all()) values << row + ('.' + column);
    return QStringLiteral("pelvaris_row_json(") + values.join(", ") + ')';
}

void appendJsonString(std::string& json, const char* text, int bytes) {
    static const char escaped[32] = {0, 0, 0, 0, 0, 0, 0, 0, 'b', 't', 'n', 0, 'f', 'r', 0, 0,
                                     0, 0, 0, 0, 0, 0, 0, 0, 0,   0,   0,   0, 0,   0,   0, 0};
    json += '"';
    int plain = 0;  // the start of the bytes not yet appended
    for (int i = 0; i < bytes; ++i) {
        // As a signed char, a UTF-8 byte above 0x7F would be negative and pass for a control
        // character; unsigned, such bytes are copied unchanged.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c != '"' && c != '\\' && c > 0x1F) continue;
        // Appends the run of plain bytes before this character in one go; the character itself is
        // then written in its escaped form.
        json.append(text + plain, size_t(i - plain));
        plain = i + 1;
        json += '\\';
        if (c == '"' || c == '\\') {
            json += char(c);
        } else if (escaped[c]) {
            json += escaped[c];
        } else {
            const char unicode[] = {'u', '0', '0', char('0' + (c >> 4)),
                                    "0123456789abcdef"[c & 0xF]};
            json.append(unicode, sizeof unicode);
        }
    }
    json.append(text + plain, size_t(bytes - plain));
    json += '"';
}

void rowJson(sqlite3_context* context, int count, sqlite3_value** values) {
    // Built once, at the first call, and then shared by all connections.
    static const std::vector<QByteArray> names = [] {
        std::vector<QByteArray> list;
        for (const QString& column : LicenseColumns::all()) list.push_back(column.toUtf8());
        return list;
    }();
    std::string json;
    json.reserve(1024);
    json += '{';
    for (int i = 0; i < count && i < int(names.size()); ++i) {
        if (i) json += ',';
        appendJsonString(json, names[size_t(i)].constData(), int(names[size_t(i)].size()));
        json += ':';
        sqlite3_value* value = values[i];
        switch (sqlite3_value_type(value)) {
            case SQLITE_NULL:
                json += "null";
                break;
            case SQLITE_INTEGER:
                json += std::to_string(sqlite3_value_int64(value));
                break;
            case SQLITE_FLOAT: {
                char number[100];
                // The "!" keeps a decimal point in the number, so a real 2.0 is written as 2.0 and
                // not as the integer 2.
                sqlite3_snprintf(sizeof number, number, "%!0.15g", sqlite3_value_double(value));
                json += number;
                break;
            }
            case SQLITE_BLOB:  // as its bytes, the text a CAST would give
                appendJsonString(json, static_cast<const char*>(sqlite3_value_blob(value)),
                                 sqlite3_value_bytes(value));
                break;
            default:
                appendJsonString(json, reinterpret_cast<const char*>(sqlite3_value_text(value)),
                                 sqlite3_value_bytes(value));
        }
    }
    json += '}';
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because `json` ends with this
    // function.
    sqlite3_result_text64(context, json.data(), json.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The columns whose value the update changed (exactly: letter case counts).
QString changedValues(const char* row) {
    // Builds a VALUES table with one row for each column: its name, old value and new value, which
    // SQLite calls column1 to column3. `row` picks the side to store. If only CORP_NAME goes from
    // 'A' to 'B', "OLD" yields {"CORP_NAME":"A"} and "NEW" yields {"CORP_NAME":"B"}. IS NOT treats
    // two NULLs as equal and NULL against a value as a change, where <> would give NULL and lose
    // the row.
    QStringList rows;
    for (const QString& column : LicenseColumns::all())
        rows << QStringLiteral("('%1', %2, %3)")
                    .arg(column, storable("OLD." + column), storable("NEW." + column));
    return QStringLiteral(
               "(SELECT json_group_object(column1, %1) FROM (VALUES %2) "
               "WHERE column2 IS NOT column3)")
        .arg(QLatin1String(qstrcmp(row, "OLD") == 0 ? "column2" : "column3"), rows.join(", "));
}

// The condition for the update trigger to fire at all: an update that leaves every column as it
// was writes no history and is not refused outside a batch either. COLLATE BINARY overrides a
// collation declared on the column, so 'abc' to 'ABC' counts as a change.
QString anyChange() {
    QStringList differ;
    for (const QString& column : LicenseColumns::all())
        differ << QStringLiteral("OLD.%1 IS NOT NEW.%1 COLLATE BINARY").arg(column);
    return differ.join(" OR ");
}

// Outside a batch the change is refused and its transaction taken back
// whole; a RAISE(ABORT) or a function call would have SQLite keep a
// statement journal for every recorded statement.
QString historyInsert(const QString& action, const QString& row, const QString& oldValues,
                      const QString& newValues) {
    // The first statement raises only when the open-batch table is empty; the second takes the
    // batch's fields from that same table. `action` is the name of a column there, such as
    // INSERT_ACTION, not the word itself. `row` must be NEW or OLD, whichever the event provides.
    // All texts go in with one arg() call, so a percent sign inside one of them is not taken for a
    // placeholder.
    return QStringLiteral(
               "SELECT RAISE(ROLLBACK, 'licence changed outside a recorded batch') WHERE NOT "
               "EXISTS (SELECT 1 FROM %1); "
               "INSERT INTO S_license_history (BATCH_ID, CHANGE_TIME, ACTION, SOURCE, "
               "OPERATOR, LICENSE_ROWID, ID, LICENSE_NUM, CORP_NAME, OLD_VALUES, NEW_VALUES, "
               "UNDOES_BATCH) SELECT BATCH_ID, CHANGE_TIME, %2, SOURCE, OPERATOR, %3.rowid, "
               "%3.ID, %3.LICENSE_NUM, %3.CORP_NAME, %4, %5, UNDOES_BATCH FROM %1;")
        .arg(QLatin1String(OpenBatchTable::kName), action, row, oldValues, newValues);
}

// An insert stores no values, an update the old and new values of the changed columns, and a
// delete the complete old row. For a batch with STATUS_ONLY set, the update stores STATUS alone,
// whatever else changed. Being temporary, the triggers act only on changes made through this
// connection.
QStringList triggers() {
    const QString statusOld = QStringLiteral("json_object('STATUS', OLD.STATUS)");
    const QString statusNew = QStringLiteral("json_object('STATUS', NEW.STATUS)");
    return {
        QStringLiteral("CREATE TEMP TRIGGER S_license_history_insert AFTER INSERT ON "
                       "main.S_license BEGIN %1 END")
            .arg(historyInsert("INSERT_ACTION", "NEW", "NULL", "NULL")),
        QStringLiteral("CREATE TEMP TRIGGER S_license_history_update AFTER UPDATE ON "
                       "main.S_license WHEN %1 BEGIN %2 END")
            .arg(anyChange(),
                 historyInsert("UPDATE_ACTION", "NEW",
                               QStringLiteral("CASE WHEN STATUS_ONLY THEN %1 ELSE %2 END")
                                   .arg(statusOld, changedValues("OLD")),
                               QStringLiteral("CASE WHEN STATUS_ONLY THEN %1 ELSE %2 END")
                                   .arg(statusNew, changedValues("NEW")))),
        QStringLiteral("CREATE TEMP TRIGGER S_license_history_delete AFTER DELETE ON "
                       "main.S_license BEGIN %1 END")
            .arg(historyInsert("DELETE_ACTION", "OLD", allValues("OLD"), "NULL")),
    };
}

// Gives the first column of the first row, or -1 when no row comes; a statement that cannot be
// prepared throws.
qint64 numberOf(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) fail(db);
    const qint64 number =
        sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return number;
}

// Works on the set as a whole: if two of the three triggers are present, the count differs from 3,
// both are dropped and all three are created.
void makeMissingTriggers(sqlite3* db) {
    const QStringList names = ChangeBatch::triggerNames();
    const QByteArray present =
        "SELECT count(*) FROM sqlite_temp_master WHERE type = 'trigger' AND name IN ('" +
        names.join(QStringLiteral("', '")).toUtf8() + "')";
    if (numberOf(db, present.constData()) == names.size()) return;
    // CREATE TRIGGER fails on a name already taken, so leftovers go first.
    for (const QString& name : names)
        sqlite3_exec(db, ("DROP TRIGGER IF EXISTS temp." + name).toUtf8().constData(), nullptr,
                     nullptr, nullptr);
    for (const QString& trigger : triggers()) {
        if (sqlite3_exec(db, trigger.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(db);
    }
}

// The triggers live in the connection's temporary schema, which SQLite
// throws away whenever temp_store changes: it is set before they are made,
// to what an import wants (its savepoints kept in memory), and should it
// have been changed since, a batch sets it and makes them again.
bool temporaryStorageInMemory(sqlite3* db) { return numberOf(db, "PRAGMA temp_store") == 2; }

void keepTemporaryStorageInMemory(sqlite3* db) {
    sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
    makeMissingTriggers(db);
}

// The recording of `db`, set up at its first batch.
ConnectionState& stateOf(sqlite3* db) {
    {
        // The lock covers only the lookup. It must not be held over OpenBatchTable::create()
        // further down, which on failure leads to destroyState(); that takes the same mutex, and a
        // QMutex cannot be locked twice by one thread.
        QMutexLocker lock(&statesMutex);
        if (auto it = states.find(db); it != states.end()) {
            ConnectionState& known = *it->second;
            // Released before SQL runs, so other connections need not wait for it. The reference
            // stays usable, since the state lies outside the map.
            lock.unlock();
            if (!temporaryStorageInMemory(db)) keepTemporaryStorageInMemory(db);
            return known;
        }
    }
    auto state = std::make_unique<ConnectionState>();
    ConnectionState* const raw = state.get();
    if (OpenBatchTable::create(db, raw, destroyState) != SQLITE_OK)
        fail(db);  // SQLite has called destroyState already
    state.release();
    {
        QMutexLocker lock(&statesMutex);
        states[db] = raw;
    }
    // The delete trigger calls this function with one argument for each column. SQLite matches
    // functions by argument count, so the number registered must come from the same list as the
    // call.
    if (sqlite3_create_function_v2(db, "pelvaris_row_json", int(LicenseColumns::all().size()),
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, rowJson, nullptr,
                                   nullptr, nullptr) != SQLITE_OK)
        fail(db);
    keepTemporaryStorageInMemory(db);
    return *raw;
}

BatchFields fieldsOf(ChangeBatch::Kind kind, const QString& source, qint64 undoes) {
    using Kind = ChangeBatch::Kind;
    // For the id below, the shift clears the sign bit and the `| 1` rules out 0, the value of a
    // BatchFields not yet filled: a drawn 6 becomes 3, and a drawn 0 becomes 1.
    BatchFields batch;
    // Positive and unique without asking the file, where another program may be starting one too.
    batch.id = qint64(QRandomGenerator::system()->generate64() >> 1) | 1;
    batch.time = TShare::instance().NowText().toUtf8();
    batch.operatorName = ChangeBatch::operatorName().toUtf8();
    batch.source = source.toUtf8();
    batch.undoes = undoes;
    // Takes the words in the order insert, update, delete. Each kind sets all three, because the
    // triggers record whichever event happens while the batch is open, not just the one the kind
    // is named after.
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
            // Makes the update trigger store the old and new STATUS instead of comparing all
            // columns.
            batch.statusOnly = true;
            break;
        case Kind::Undo:
            // Undoing a deletion inserts the row again, hence a word of its own for inserts;
            // undoing an insertion deletes the row, and undoing an update changes it back.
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
    // If stateOf() throws, nothing has been added to a list, and the destructor does not run for
    // the unfinished object.
    stateOf(db_).open.push_back(std::move(fields));
}

ChangeBatch::~ChangeBatch() {
    QMutexLocker lock(&statesMutex);
    // Looked up again rather than kept as a pointer: if the connection's state has already been
    // destroyed, its entry is gone and there is nothing left to remove.
    if (auto it = states.find(db_); it != states.end()) {
        auto& open = it->second->open;
        // Searches from the innermost batch outwards and removes by id instead of popping the
        // last, so batches may end in any order. With ids 11 and 13 open, ending 11 first leaves
        // 13 recording.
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
    // The account of the effective user takes precedence over USER, which any parent process can
    // set; the variable serves only when the account has no entry. The name is copied at once, as
    // getpwuid() returns storage that later calls reuse.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        user = QString::fromLocal8Bit(entry->pw_name);
#else
    if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
#endif
    return user + QLatin1Char('@') + QSysInfo::machineHostName();
}

// These must equal the names written in the SQL of triggers(): makeMissingTriggers() counts and
// drops by them. With a differing name the count would never match, and the triggers would be made
// anew each time.
QStringList ChangeBatch::triggerNames() {
    QStringList names;
    for (const char* event : {"insert", "update", "delete"})
        names << QStringLiteral("S_license_history_%1").arg(QLatin1String(event));
    return names;
}

QString ChangeBatch::editorSource() { return QStringLiteral("许可证编辑窗口"); }
QString ChangeBatch::listSource() { return QStringLiteral("许可证列表"); }
QString ChangeBatch::uploadSource() { return QStringLiteral("上传"); }
