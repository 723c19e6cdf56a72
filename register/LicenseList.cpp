/*
 * Holds the whole S_license table in memory and answers the list's questions from there:
 * filtering, sorting, and the text of each cell. open reads the rows through SQLite directly and
 * packs their decoded text into large chunks, with each Record keeping only offsets into them. A
 * record number is a position in records_ and stays fixed until the list is closed; a row number
 * is a position in shown_, which filtering, sorting and forgetting change. Deleted records are
 * only flagged in forgotten_, so the ranks and record numbers already handed out stay valid.
 */
#include "register/LicenseList.h"

#include <QCollator>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QStringEncoder>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>

#include "core/Blanks.h"
#include "core/Failure.h"
#include "core/LicenseColumns.h"

namespace {

// One bit per stored field in a 32-bit mask, so there can be no more than 32 stored fields.
constexpr quint32 bit(int field) { return quint32(1) << field; }

// Only A to Z are folded; other characters, Chinese ones included, are compared as they are.
char16_t foldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// The handle still belongs to the Qt connection: it is borrowed for the read and must not be
// closed here. The type name is checked first because the cast below is only valid for an SQLite
// driver.
sqlite3* sqliteHandle(const QSqlDatabase& connection) {
    const QVariant handle = connection.isOpen() ? connection.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DatabaseError(QStringLiteral("数据库未打开"));
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    if (!db) throw DatabaseError(QStringLiteral("数据库未打开"));
    return db;
}

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// Writes at most `size` units and returns the end of what it wrote; the caller provides the room.
// Malformed input never fails: each bad byte becomes one U+FFFD.
char16_t* LicenseList::decodeUtf8(const char* text, qsizetype size, char16_t* out) {
    auto in = reinterpret_cast<const unsigned char*>(text);
    const auto end = in + size;
    while (in < end) {
        // Runs of ASCII eight bytes at a time.
        if (end - in >= 8) {
            quint64 word;
            std::memcpy(&word, in, 8);
            // A set high bit in any of the eight bytes means the run is not pure ASCII. The code
            // below then decodes one character and the loop tries again.
            if (!(word & 0x8080808080808080ULL)) {
                for (int k = 0; k < 8; ++k) out[k] = in[k];
                in += 8;
                out += 8;
                continue;
            }
        }
        const unsigned c = *in;
        if (c < 0x80) {
            *out++ = char16_t(c);
            ++in;
            continue;
        }
        const qsizetype left = end - in;
        if (c >= 0xE0 && c < 0xF0 && left >= 3 && continuation(in[1]) && continuation(in[2])) {
            // The bytes E7 94 B2 give 0x7000, 0x500 and 0x32, together U+7532.
            const unsigned point = ((c & 0x0F) << 12) | ((in[1] & 0x3Fu) << 6) | (in[2] & 0x3Fu);
            // Overlong forms and lone surrogates are refused and fall through to the replacement
            // below. ED A0 80 would be U+D800, so it becomes three U+FFFD, one per byte.
            if (point >= 0x800 && (point < 0xD800 || point > 0xDFFF)) {
                *out++ = char16_t(point);
                in += 3;
                continue;
            }
        } else if (c >= 0xC2 && c < 0xE0 && left >= 2 && continuation(in[1])) {
            *out++ = char16_t(((c & 0x1F) << 6) | (in[1] & 0x3Fu));
            in += 2;
            continue;
        } else if (c >= 0xF0 && c < 0xF5 && left >= 4 && continuation(in[1]) &&
                   continuation(in[2]) && continuation(in[3])) {
            const unsigned point = ((c & 0x07) << 18) | ((in[1] & 0x3Fu) << 12) |
                                   ((in[2] & 0x3Fu) << 6) | (in[3] & 0x3Fu);
            // Above U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600 after the
            // subtraction, giving D83D and DE00. Four bytes make two units.
            if (point >= 0x10000 && point <= 0x10FFFF) {
                *out++ = char16_t(0xD800 + ((point - 0x10000) >> 10));
                *out++ = char16_t(0xDC00 + ((point - 0x10000) & 0x3FF));
                in += 4;
                continue;
            }
        }
        *out++ = char16_t(0xFFFD);  // a malformed byte
        ++in;
    }
    return out;
}

namespace {

// The message is copied at once, as SQLite may overwrite it in the next call on the same
// connection.
DatabaseError sqliteError(sqlite3* db) {
    return DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
}

}  // namespace

// Gives room for `units` in one unbroken piece, since a record's text is addressed from a single
// start pointer. When the current chunk is too small its rest is left unused; a record larger than
// kChunkUnits gets a chunk of its own size. Existing chunks are never enlarged, so pointers into
// them hold.
char16_t* LicenseList::TextStore::reserve(size_t units) {
    if (chunks_.empty() || size_ - used_ < units) {
        size_ = std::max(units, kChunkUnits);
        chunks_.push_back(std::make_unique_for_overwrite<char16_t[]>(size_));
        used_ = 0;
    }
    return chunks_.back().get() + used_;
}

LicenseFilter LicenseFilter::fromBoxes(const QString& corpName, const QString& licenseNum,
                                       const QString& monitorOrgName) {
    return {TrimBlanks(corpName), TrimBlanks(licenseNum), TrimBlanks(monitorOrgName)};
}

const QString& LicenseList::statement() {
    // Each row's rowid comes first, so that a row is deleted as the row it is,
    // whatever its ID holds.
    static const QString text = QStringLiteral(
        "select rowid, * from S_license order by LAST_UPDATE_TIME desc,CORP_NAME asc");
    return text;
}

// Finds stored and computed fields alike, regardless of case; -1 for an unknown name.
int LicenseList::fieldIndex(const QString& name) {
    for (int field = 0; field < FieldCount; ++field)
        if (fieldName(field).compare(name, Qt::CaseInsensitive) == 0) return field;
    return -1;
}

// Stored fields come first and take their names from LicenseColumns, whose order must therefore
// match the field numbers. The computed ones follow by name.
QString LicenseList::fieldName(int field) {
    if (field >= 0 && field < StoredFieldCount) return LicenseColumns::all().at(field);
    switch (field) {
        case StatusName:
            return QStringLiteral("StatusName");
        case sWORKING_SCOPE:
            return QStringLiteral("sWORKING_SCOPE");
        case sSTOREHOUSE_ADDRESS:
            return QStringLiteral("sSTOREHOUSE_ADDRESS");
        default:
            return {};
    }
}

// sort ignores a field not listed here and leaves the present order alone.
bool LicenseList::isSortable(int field) {
    switch (field) {
        case CORP_NAME:
        case LICENSE_NUM:
        case REG_ADDRESS:
        case CORPORATION:
        case GSP_NUM:
        case STATUS:
            return true;
        default:
            return false;
    }
}

// Closes first and fills the members only after the last row, so a failure on the way throws and
// leaves the list closed and empty. The sort order is reset, but the filter survives and is
// applied to the new rows.
void LicenseList::open(const QSqlDatabase& connection) {
    close();
    sqlite3* db = sqliteHandle(connection);
    sqlite3_stmt* raw = nullptr;
    const QByteArray sql = statement().toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK)
        throw sqliteError(db);
    // Finalizes the statement on each way out, the throws included.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> query(raw, sqlite3_finalize);

    // "select *" names the columns in the table's order; find each by name.
    std::array<int, StoredFieldCount> columnOf;
    columnOf.fill(-1);
    for (int column = 0; column < sqlite3_column_count(raw); ++column) {
        const int field =
            LicenseColumns::indexOf(QString::fromUtf8(sqlite3_column_name(raw, column)));
        // If a name occurs twice, the first column wins.
        if (field >= 0 && columnOf[size_t(field)] < 0) columnOf[size_t(field)] = column;
    }
    // Checked before any row is read, as the loop below uses columnOf as an index without testing
    // it.
    for (int field = 0; field < StoredFieldCount; ++field)
        if (columnOf[size_t(field)] < 0)
            throw DatabaseError(QStringLiteral("no such column: %1").arg(fieldName(field)));

    std::vector<Record> records;
    TextStore text;
    std::array<const char*, StoredFieldCount> texts{};
    std::array<int, StoredFieldCount> bytes{};
    for (;;) {
        const int step = sqlite3_step(raw);
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) throw sqliteError(db);
        Record record;
        record.rowId = sqlite3_column_int64(raw, 0);
        qsizetype total = 0;
        for (int field = 0; field < StoredFieldCount; ++field) {
            const int column = columnOf[size_t(field)];
            texts[size_t(field)] = nullptr;
            bytes[size_t(field)] = 0;
            if (sqlite3_column_type(raw, column) == SQLITE_NULL) {
                // The bit is what tells NULL from an empty text; both have length zero in the text
                // store.
                record.nulls |= bit(field);
                continue;
            }
            // The text is asked for before its length, so that the length is that of the UTF-8
            // form. These pointers last only until the next step, hence the decoding within the
            // same turn.
            texts[size_t(field)] = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
            // A null pointer alone is not taken for an error; only running out of memory ends the
            // read.
            if (!texts[size_t(field)] && sqlite3_errcode(db) == SQLITE_NOMEM) throw sqliteError(db);
            bytes[size_t(field)] = sqlite3_column_bytes(raw, column);
            total += bytes[size_t(field)];
        }
        // Decoded straight into the text store: a UTF-8 byte never makes more
        // than one UTF-16 unit.
        char16_t* const start = text.reserve(size_t(total));
        char16_t* out = start;
        for (int field = 0; field < StoredFieldCount; ++field) {
            if (bytes[size_t(field)] > 0)
                out = decodeUtf8(texts[size_t(field)], bytes[size_t(field)], out);
            // Ends are counted in units from the record's start. The texts "12", NULL and "甲" give
            // 2, 2 and 3, so each field begins where the one before it ends.
            record.end[size_t(field)] = quint32(out - start);
        }
        record.text = start;
        text.commit(size_t(out - start));
        records.push_back(std::move(record));
    }
    records_ = std::move(records);
    // Moving the store hands over its chunks without copying them, so the records' text pointers
    // stay good.
    text_ = std::move(text);
    forgotten_.assign(records_.size(), false);
    open_ = true;
    rebuildShown();
}

void LicenseList::close() {
    open_ = false;
    records_.clear();
    records_.shrink_to_fit();
    text_ = TextStore();
    forgotten_.clear();
    shown_.clear();
    sortField_ = -1;
    sortOrder_ = Qt::AscendingOrder;
    // Swapping with an empty vector also frees the memory. The ranks must go, as sortKeys would
    // take leftovers of the same length for current ones.
    for (auto& ranks : ranks_) std::vector<qint64>().swap(ranks);
}

// The row goes only if its ID and update time are still as they were read, so a row changed since
// then is left alone. IS is used because, unlike =, it also matches NULL with NULL.
Statement LicenseList::deleteStatement(int record) const {
    // A NULL read is bound as NULL, not as the empty text the statement helpers make of a null
    // text.
    auto read = [&](int field) {
        if (records_[size_t(record)].nulls & bit(field)) return QVariant();
        return QVariant(recordView(record, field).toString());
    };
    return {QStringLiteral(
                "DELETE FROM S_license WHERE rowid = ? AND ID IS ? AND LAST_UPDATE_TIME IS ?"),
            {recordRowId(record), read(ID), read(LAST_UPDATE_TIME)}};
}

// Counts records the filter hides, but not forgotten ones.
int LicenseList::recordCount() const {
    return int(std::count(forgotten_.begin(), forgotten_.end(), false));
}

// The view points into the text store and is good only until the list is closed or opened again.
// NULL, empty and computed fields all give an empty view; recordIsNull tells the first apart.
QStringView LicenseList::recordView(int record, int field) const {
    if (field < 0 || field >= StoredFieldCount) return {};
    const Record& r = records_[size_t(record)];
    const quint32 start = field == 0 ? 0 : r.end[size_t(field - 1)];
    return QStringView(r.text + start, qsizetype(r.end[size_t(field)] - start));
}

QStringView LicenseList::view(int row, int field) const { return recordView(recordOf(row), field); }

bool LicenseList::isNull(int row, int field) const { return recordIsNull(recordOf(row), field); }

bool LicenseList::recordIsNull(int record, int field) const {
    if (field < 0 || field >= StoredFieldCount) return false;
    return records_[size_t(record)].nulls & bit(field);
}

QString LicenseList::value(int row, int field) const { return recordValue(recordOf(row), field); }

QString LicenseList::recordValue(int record, int field) const {
    switch (field) {
        case StatusName:
            return statusName(recordView(record, STATUS));
        // The computed columns are shortened forms for display; the full text remains under the
        // stored field.
        case sWORKING_SCOPE:
            return cutToGbkBytes(recordValue(record, WORKING_SCOPE), WorkingScopeBytes);
        case sSTOREHOUSE_ADDRESS:
            return cutToUnits(recordValue(record, STOREHOUSE_ADDRESS), StorehouseAddressChars);
        default:
            if (field < 0 || field >= StoredFieldCount) return {};
            if (records_[size_t(record)].nulls & bit(field)) return {};
            return recordView(record, field).toString();
    }
}

QString LicenseList::lastUpdateDate(int row) const {
    const QStringView stamp = view(row, LAST_UPDATE_TIME);
    // Stored as yyyy-MM-dd HH:mm:ss; the date is its first ten characters.
    if (stamp.size() >= 10 && stamp[4] == u'-' && stamp[7] == u'-')
        return stamp.left(10).toString();
    return stamp.toString();
}

QString LicenseList::statusName(QStringView status) {
    if (status == u"0") return QStringLiteral("待上传");
    if (status == u"1") return QStringLiteral("已上传");
    return QString(QLatin1String(""));
}

// Cuts at a character border, so that no half character is left at the end. With room for 4 bytes,
// "药品A" takes 2 + 2, the "A" would make 5, and "药品" is returned.
QString LicenseList::cutToGbkBytes(const QString& text, int capacity) {
    // A GBK character takes at most two bytes per UTF-16 unit.
    if (text.size() * 2 <= capacity) return text;
    QStringEncoder gbk("GBK");
    if (QByteArray(gbk.encode(text)).size() <= capacity) return text;
    qsizetype bytes = 0;
    qsizetype units = 0;
    while (units < text.size()) {
        // A surrogate pair is measured and kept as one character.
        const qsizetype width = text.at(units).isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
        const QByteArray encoded = gbk.encode(QStringView(text).mid(units, width));
        if (bytes + encoded.size() > capacity) break;
        bytes += encoded.size();
        units += width;
    }
    return text.left(units);
}

QString LicenseList::cutToUnits(const QString& text, int capacity) {
    if (text.size() <= capacity) return text;
    qsizetype units = capacity;
    // If the last unit that fits is the first half of a surrogate pair, it is dropped too, and the
    // result is one unit shorter than the capacity.
    if (units > 0 && text.at(units - 1).isHighSurrogate()) --units;
    return text.left(units);
}

// A plain scan without allocating, as it runs over the records whenever a filter is set. An empty
// part is found in any text.
bool LicenseList::containsIgnoringAsciiCase(QStringView text, QStringView part) {
    const qsizetype m = part.size();
    if (m == 0) return true;
    const qsizetype n = text.size();
    if (m > n) return false;
    const char16_t* t = text.utf16();
    const char16_t* p = part.utf16();
    const char16_t first = foldAscii(p[0]);
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (foldAscii(t[i]) != first) continue;
        qsizetype j = 1;
        while (j < m && foldAscii(t[i + j]) == foldAscii(p[j])) ++j;
        if (j == m) return true;
    }
    return false;
}

bool LicenseList::matches(const Record& record) const {
    auto holds = [&](int field, const QString& part) {
        if (part.isEmpty()) return true;
        // The start is the previous field's end, so this works only for fields after the first;
        // recordView handles that case separately.
        const quint32 start = record.end[size_t(field - 1)];
        return containsIgnoringAsciiCase(
            QStringView(record.text + start, qsizetype(record.end[size_t(field)] - start)), part);
    };
    return holds(CORP_NAME, filter_.corpName) && holds(LICENSE_NUM, filter_.licenseNum) &&
           holds(MONITOR_ORG_NAME, filter_.monitorOrgName);
}

// Starts again from all records in the statement's order, then repeats the chosen sort, so a new
// filter does not lose it.
void LicenseList::rebuildShown() {
    shown_.clear();
    const bool all = filter_.isEmpty();
    for (size_t record = 0; record < records_.size(); ++record)
        if (!forgotten_[record] && (all || matches(records_[record])))
            shown_.push_back(int(record));
    if (sortField_ >= 0) sort(sortField_, sortOrder_);
}

void LicenseList::setFilter(const LicenseFilter& filter) {
    filter_ = filter;
    rebuildShown();
}

// Gives each record a whole number to sort by, worked out once per field and kept until close. The
// ranks cover hidden and forgotten records too, so they need no renewal when the filter changes.
const std::vector<qint64>& LicenseList::sortKeys(int field) {
    std::vector<qint64>& ranks = ranks_[size_t(field)];
    if (ranks.size() == records_.size()) return ranks;
    ranks.assign(records_.size(), 0);
    if (field == STATUS) {
        // By the stored number; a NULL comes first.
        for (size_t record = 0; record < records_.size(); ++record) {
            bool ok = false;
            const qint64 status = recordView(int(record), STATUS).toLongLong(&ok);
            // Text that is not a number is ranked with NULL.
            ranks[record] = (records_[record].nulls & bit(STATUS)) || !ok
                                ? std::numeric_limits<qint64>::min()
                                : status;
        }
        return ranks;
    }
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    // Collation keys are made once per record, which spares a full collation in each comparison of
    // the sort.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(records_.size());
    for (size_t record = 0; record < records_.size(); ++record)
        keys.push_back(collator.sortKey(recordView(int(record), field).toString()));
    std::vector<int> order(records_.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = keys[size_t(a)].compare(keys[size_t(b)]);
        return c < 0 || (c == 0 && a < b);
    });
    for (size_t i = 0; i < order.size(); ++i) {
        // Equal texts share a rank. For the texts B, A, B the order is 1, 0, 2 and the ranks
        // become 1, 0, 1.
        const bool same = i > 0 && keys[size_t(order[i])].compare(keys[size_t(order[i - 1])]) == 0;
        ranks[size_t(order[i])] = same ? ranks[size_t(order[i - 1])] : qint64(i);
    }
    return ranks;
}

void LicenseList::sort(int field, Qt::SortOrder order) {
    if (!isSortable(field)) return;
    const std::vector<qint64>& ranks = sortKeys(field);
    const bool ascending = order == Qt::AscendingOrder;
    std::sort(shown_.begin(), shown_.end(), [&](int a, int b) {
        const qint64 ra = ranks[size_t(a)];
        const qint64 rb = ranks[size_t(b)];
        if (ra != rb) return ascending ? ra < rb : ra > rb;
        // Ties go by record number in both directions, so equal rows keep the statement's order,
        // latest update first, even when sorting descending.
        return a < b;
    });
    sortField_ = field;
    sortOrder_ = order;
}

// The reverse of shown_, with -1 for a record not shown: rows showing records 2 and 0 out of three
// give 1, -1, 0.
std::vector<int> LicenseList::rowsOfRecords() const {
    std::vector<int> rows(records_.size(), -1);
    for (size_t row = 0; row < shown_.size(); ++row) rows[size_t(shown_[row])] = int(row);
    return rows;
}

// Takes records out of view without renumbering the others, and the remaining rows keep their
// order. Numbers out of range are ignored.
void LicenseList::forgetRecords(const std::vector<int>& records) {
    for (int record : records)
        if (record >= 0 && size_t(record) < forgotten_.size()) forgotten_[size_t(record)] = true;
    std::erase_if(shown_, [&](int record) { return forgotten_[size_t(record)]; });
}
