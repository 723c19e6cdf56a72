/*
 * Implements a virtual table that shows the last entry of ConnectionState::open as its single row.
 * SQLite connects a Table that points to the state, opens a Cursor on it, and drives the scan:
 * filter decides whether there is a row, column reads it, and next ends the scan. No field is
 * copied into the cursor, so the batch must stay open while a scan stands on its row. The state
 * reaches connect as the client data that create registers with the module.
 */
#include "licence/OpenBatchTable.h"

#include <sqlite3.h>

#include "licence/ChangeBatchState.h"

namespace {

// base must stay the first member: SQLite keeps only a pointer to it, and the callbacks cast that
// pointer back to the whole Table.
struct Table {
    sqlite3_vtab base{};
    const ConnectionState* state = nullptr;
};

// base comes first for the same kind of cast. A new cursor counts as finished until filter has
// looked at the state.
struct Cursor {
    sqlite3_vtab_cursor base{};
    bool done = true;
};

const ConnectionState& stateOf(sqlite3_vtab* table) {
    return *reinterpret_cast<Table*>(table)->state;
}

int connect(sqlite3* db, void* state, int, const char* const*, sqlite3_vtab** made, char**) {
    const int result = sqlite3_declare_vtab(
        db,
        "CREATE TABLE x(BATCH_ID INTEGER, CHANGE_TIME TEXT, OPERATOR TEXT, SOURCE TEXT, "
        "INSERT_ACTION TEXT, UPDATE_ACTION TEXT, DELETE_ACTION TEXT, STATUS_ONLY INTEGER, "
        "UNDOES_BATCH INTEGER)");
    if (result != SQLITE_OK) return result;
    // Lets triggers and views read the table even where the connection's trusted_schema setting is
    // off.
    sqlite3_vtab_config(db, SQLITE_VTAB_INNOCUOUS);
    auto* table = new Table;
    table->state = static_cast<const ConnectionState*>(state);
    *made = &table->base;
    return SQLITE_OK;
}

// Frees the Table alone; the state is left to the destroy callback given to create.
int disconnect(sqlite3_vtab* table) {
    delete reinterpret_cast<Table*>(table);
    return SQLITE_OK;
}

// No constraint is taken over, so SQLite checks the WHERE terms itself on the one possible row.
// The low figures tell the planner that a scan costs next to nothing.
int bestIndex(sqlite3_vtab*, sqlite3_index_info* plan) {
    plan->estimatedCost = 1;
    plan->estimatedRows = 1;
    return SQLITE_OK;
}

int open(sqlite3_vtab*, sqlite3_vtab_cursor** made) {
    *made = &(new Cursor)->base;
    return SQLITE_OK;
}

int close(sqlite3_vtab_cursor* cursor) {
    delete reinterpret_cast<Cursor*>(cursor);
    return SQLITE_OK;
}

int filter(sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**) {
    // With no batch open, eof is true at once and SQLite asks for no column, so back() is not
    // called on an empty list.
    reinterpret_cast<Cursor*>(cursor)->done = stateOf(cursor->pVtab).open.empty();
    return SQLITE_OK;
}

int next(sqlite3_vtab_cursor* cursor) {
    reinterpret_cast<Cursor*>(cursor)->done = true;
    return SQLITE_OK;
}

int eof(sqlite3_vtab_cursor* cursor) { return reinterpret_cast<Cursor*>(cursor)->done; }

// The texts stay as they are while their batch is open, longer than any statement.
void resultText(sqlite3_context* context, const QByteArray& text) {
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_STATIC);
}

int column(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int which) {
    const BatchFields& batch = stateOf(cursor->pVtab).open.back();
    // The case numbers are the positions of the columns in the CREATE TABLE text of connect; the
    // two must change together.
    switch (which) {
        case 0:
            sqlite3_result_int64(context, batch.id);
            break;
        case 1:
            resultText(context, batch.time);
            break;
        case 2:
            resultText(context, batch.operatorName);
            break;
        case 3:
            resultText(context, batch.source);
            break;
        case 4:
            resultText(context, batch.insertAction);
            break;
        case 5:
            resultText(context, batch.updateAction);
            break;
        case 6:
            resultText(context, batch.deleteAction);
            break;
        case 7:
            sqlite3_result_int(context, batch.statusOnly);
            break;
        // Column 8, UNDOES_BATCH: a zero in `undoes` reads as NULL.
        default:
            if (batch.undoes)
                sqlite3_result_int64(context, batch.undoes);
            else
                sqlite3_result_null(context);
    }
    return SQLITE_OK;
}

// A constant is enough, since a scan has at most one row.
int rowId(sqlite3_vtab_cursor*, sqlite3_int64* id) {
    *id = 1;
    return SQLITE_OK;
}

sqlite3_module makeModule() {
    // Callbacks not set below stay null. Without xUpdate the table is read-only.
    sqlite3_module module{};
    // No xCreate: the table exists on every connection that has the module, by its name.
    module.xConnect = connect;
    module.xBestIndex = bestIndex;
    module.xDisconnect = disconnect;
    module.xOpen = open;
    module.xClose = close;
    module.xFilter = filter;
    module.xNext = next;
    module.xEof = eof;
    module.xColumn = column;
    module.xRowid = rowId;
    return module;
}

}  // namespace

namespace OpenBatchTable {

int create(sqlite3* db, ConnectionState* state, void (*destroy)(void*)) {
    // SQLite keeps the pointer and makes no copy of the module, so it has to outlive the
    // connections that use it.
    static const sqlite3_module module = makeModule();
    return sqlite3_create_module_v2(db, kName, &module, state, destroy);
}

}  // namespace OpenBatchTable
