#pragma once

struct ConnectionState;
struct sqlite3;

// The table pelvaris_open_batch of a connection: one row with the fields of
// the innermost open batch, none while no batch is open. The history's
// triggers read it rather than call a function, so that SQLite need not
// prepare to take back each recorded statement on its own.
namespace OpenBatchTable {

inline constexpr const char* kName = "pelvaris_open_batch";

// Makes the table on `db`, reading `state`; SQLite calls `destroy(state)`
// when the connection closes, or at once when the table cannot be made.
// Returns an SQLite result code.
int create(sqlite3* db, ConnectionState* state, void (*destroy)(void*));

}  // namespace OpenBatchTable
