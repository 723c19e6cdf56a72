/*
 * Fills the list from S_license through SQLite's own interface, using the handle of the Qt
 * connection. One statement yields the rowids in base order, a second reads the rows in whatever
 * order the table gives them, and the Decoder turns their bytes into text batch by batch. open()
 * then joins the two by rowid, numbers the records and moves the finished vectors into the list.
 * Both statements run inside one ReadTransaction, so it has to be created before them.
 */
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>

#include "core/Failure.h"
#include "licence/LicenseColumns.h"
#include "licence/LicenseList.h"
#include "licence/LicenseListDecoder.h"
#include "licence/LicenseListParts.h"

using LicenseListParts::bit;

namespace {

sqlite3* sqliteHandle(const QSqlDatabase& connection) {
    // A closed connection gives an invalid variant and so the same error as a foreign driver. The
    // type name is compared before the cast below, since only a variant holding a sqlite3* may be
    // read as one.
    const QVariant handle = connection.isOpen() ? connection.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DatabaseError(QStringLiteral("数据库未打开"));
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    if (!db) throw DatabaseError(QStringLiteral("数据库未打开"));
    return db;
}

// SQLite keeps only the message of the latest call on the connection, so this has to be called
// before any other call on it.
DatabaseError sqliteError(sqlite3* db) {
    return DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
}

using StatementHandle = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

StatementHandle prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    // On failure SQLite leaves raw null, so there is nothing to finalize before throwing.
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) throw sqliteError(db);
    return StatementHandle(raw, sqlite3_finalize);
}

// Both statements of a reading see the same register: a read transaction
// holds it, unless the connection is inside a transaction already.
class ReadTransaction {
public:
    // db_ stays null when a transaction is already open; the destructor then leaves that
    // transaction to whoever began it.
    explicit ReadTransaction(sqlite3* db) : db_(sqlite3_get_autocommit(db) ? db : nullptr) {
        if (db_ && sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw sqliteError(db_);
    }
    ~ReadTransaction() {
        // Some errors make SQLite roll back by itself; autocommit is then on again and there is
        // nothing left to commit.
        if (db_ && !sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    sqlite3* db_;
};

// Each row's place in the base order, by rowid.
class BasePlaces {
public:
    explicit BasePlaces(sqlite3* db) {
        const StatementHandle query = prepare(db,
                                              "select rowid from S_license order by "
                                              "LAST_UPDATE_TIME desc,CORP_NAME asc");
        std::vector<qint64> rowIds;
        for (;;) {
            const int step = sqlite3_step(query.get());
            if (step == SQLITE_DONE) break;
            if (step != SQLITE_ROW) throw sqliteError(db);
            rowIds.push_back(sqlite3_column_int64(query.get(), 0));
        }
        count_ = int(rowIds.size());
        if (rowIds.empty()) return;
        // Rowids read in the order 7, 5, 9 give first_ = 5 and a span of 5, so dense_ becomes 1,
        // -1, 0, -1, 2: the place of each rowid from 5 to 9, with -1 in the gaps.
        const auto [low, high] = std::minmax_element(rowIds.begin(), rowIds.end());
        first_ = *low;
        // Rowids are nearly dense unless many rows were deleted.
        const quint64 span = quint64(*high) - quint64(*low) + 1;
        // A thousand rows use the plain vector up to a span of 5024, and the hash map beyond it.
        if (span <= 4 * rowIds.size() + 1024) {
            dense_.assign(size_t(span), -1);
            for (size_t place = 0; place < rowIds.size(); ++place)
                dense_[size_t(quint64(rowIds[place]) - quint64(first_))] = int(place);
        } else {
            sparse_.reserve(rowIds.size());
            for (size_t place = 0; place < rowIds.size(); ++place)
                sparse_.emplace(rowIds[place], int(place));
        }
    }
    int count() const { return count_; }
    // Returns -1 for a rowid the ordered query did not return. With an empty table both containers
    // are empty and the map lookup gives that answer.
    int placeOf(qint64 rowId) const {
        if (!dense_.empty()) {
            if (rowId < first_) return -1;
            const quint64 offset = quint64(rowId) - quint64(first_);
            return offset < dense_.size() ? dense_[size_t(offset)] : -1;
        }
        const auto found = sparse_.find(rowId);
        return found == sparse_.end() ? -1 : found->second;
    }

private:
    int count_ = 0;
    qint64 first_ = 0;
    std::vector<int> dense_;
    std::unordered_map<qint64, int> sparse_;
};

}  // namespace

void LicenseList::open(const QSqlDatabase& connection) {
    close();
    sqlite3* db = sqliteHandle(connection);
    // The rows are read in the table's own order, which reads each page of
    // the table once, and put in the base order, which the index on
    // LAST_UPDATE_TIME and CORP_NAME gives without touching the table.
    const ReadTransaction transaction(db);
    const BasePlaces places(db);
    // Declared after the transaction, so the statement is finalized before the transaction's
    // destructor commits, also when an exception leaves the function.
    const StatementHandle query = prepare(db, "select rowid, * from S_license");
    sqlite3_stmt* raw = query.get();

    // "select *" names the columns in the table's order; find each by name.
    std::array<int, StoredFieldCount> columnOf;
    columnOf.fill(-1);
    // Column 0 is the rowid selected in front of the star. If two columns map to the same field,
    // the first one is kept.
    for (int column = 0; column < sqlite3_column_count(raw); ++column) {
        const int field =
            LicenseColumns::indexOf(QString::fromUtf8(sqlite3_column_name(raw, column)));
        if (field >= 0 && columnOf[size_t(field)] < 0) columnOf[size_t(field)] = column;
    }
    for (int field = 0; field < StoredFieldCount; ++field)
        if (columnOf[size_t(field)] < 0)
            throw DatabaseError(QStringLiteral("no such column: %1").arg(fieldName(field)));

    // If reading throws, the destructor joins the workers before the batches they point to are
    // freed.
    Decoder decoder;
    auto batch = std::make_unique<Batch>();
    for (;;) {
        const int step = sqlite3_step(raw);
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) throw sqliteError(db);
        // The extra 64 KB leaves room for the row that crosses the limit, so the buffer is not
        // reallocated unless that row is larger.
        if (batch->bytes.empty()) batch->bytes.reserve(Batch::kBytes + 64 * 1024);
        Record record;
        record.rowId = sqlite3_column_int64(raw, 0);
        for (int field = 0; field < StoredFieldCount; ++field) {
            const int column = columnOf[size_t(field)];
            // The type is asked for before the text, because fetching the text may convert the
            // value and make its type unreliable.
            if (sqlite3_column_type(raw, column) == SQLITE_NULL) {
                record.nulls |= bit(field);
            } else {
                // Fetching the text first makes sqlite3_column_bytes() count the UTF-8 form. The
                // pointer lasts only until the next step, so the bytes are copied at once.
                const auto text = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
                if (!text && sqlite3_errcode(db) == SQLITE_NOMEM) throw sqliteError(db);
                batch->bytes.insert(batch->bytes.end(), text,
                                    text + sqlite3_column_bytes(raw, column));
            }
            // A NULL field also adds an end, equal to the one before it; decode() relies on
            // StoredFieldCount ends per row.
            batch->ends.push_back(quint32(batch->bytes.size()));
        }
        batch->records.push_back(record);
        // Checked only after a whole row, so a row is never split between two batches.
        if (batch->bytes.size() >= Batch::kBytes) {
            decoder.add(std::move(batch));
            batch = std::make_unique<Batch>();
        }
    }
    // Tests the records and not the bytes, so that rows holding nothing but NULLs or empty texts
    // are kept.
    if (!batch->records.empty()) decoder.add(std::move(batch));

    // Each row goes to its place in the base order; the places of rows the
    // index did not name (none while both statements see the same rows)
    // follow the others.
    std::vector<std::unique_ptr<Batch>> batches = decoder.finish();
    std::vector<int> indexOf(size_t(places.count()), -1);
    std::vector<std::pair<Batch*, size_t>> unplaced;
    for (const std::unique_ptr<Batch>& decoded : batches) {
        decoded->recordOf.assign(decoded->records.size(), -1);
        for (size_t row = 0; row < decoded->records.size(); ++row) {
            const int place = places.placeOf(decoded->records[row].rowId);
            if (place >= 0 && indexOf[size_t(place)] < 0) {
                // Zero marks the place as taken; a second row with the same place would go to the
                // unplaced ones.
                indexOf[size_t(place)] = 0;
                decoded->recordOf[row] = place;
            } else {
                unplaced.emplace_back(decoded.get(), row);
            }
        }
    }
    int total = 0;
    // Closes the gaps left by places for which no row was read: 0, 0, -1, 0 becomes 0, 1, -1, 2.
    for (int& index : indexOf)
        if (index == 0) index = total++;
    // Until here recordOf holds places in the base order; now it holds indexes into records_.
    for (const std::unique_ptr<Batch>& decoded : batches)
        for (int& record : decoded->recordOf)
            if (record >= 0) record = indexOf[size_t(record)];
    for (const auto& [batch, row] : unplaced) batch->recordOf[row] = total++;

    std::vector<Record> records(static_cast<size_t>(total));
    std::vector<std::unique_ptr<char16_t[]>> text;
    for (const std::unique_ptr<Batch>& decoded : batches) {
        // The copied record keeps pointing into the batch's text. Moving the unique_ptr below
        // leaves the block at its address, so the pointer stays valid.
        for (size_t row = 0; row < decoded->records.size(); ++row)
            records[size_t(decoded->recordOf[row])] = decoded->records[row];
        // From now on makeKeys() takes the number of rows from recordOf, so the batch's own
        // records can go.
        std::vector<Record>().swap(decoded->records);
        text.push_back(std::move(decoded->text));
    }
    // All results were built in local variables, so an exception before this point leaves the
    // members as close() set them.
    batches_ = std::move(batches);
    records_ = std::move(records);
    text_ = std::move(text);
    forgotten_.assign(records_.size(), false);
    open_ = true;
    rebuildShown();
}
