#include "licence/LicenseList.h"

#include <QCollator>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QStringEncoder>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "core/Blanks.h"
#include "core/Failure.h"
#include "licence/LicenseColumns.h"

namespace {

constexpr quint32 bit(int field) { return quint32(1) << field; }

char16_t foldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

sqlite3* sqliteHandle(const QSqlDatabase& connection) {
    const QVariant handle = connection.isOpen() ? connection.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DatabaseError(QStringLiteral("数据库未打开"));
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    if (!db) throw DatabaseError(QStringLiteral("数据库未打开"));
    return db;
}

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// STATUS as a number: optional sign and ASCII digits; anything else sorts
// before every number.
qint64 statusNumber(QStringView text) {
    qsizetype at = text.startsWith(u'-') || text.startsWith(u'+') ? 1 : 0;
    if (at == text.size() || text.size() - at > 18) return std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < u'0' || text[at] > u'9') return std::numeric_limits<qint64>::min();
        value = value * 10 + (text[at].unicode() - u'0');
    }
    return text.startsWith(u'-') ? -value : value;
}

// A text over stored units, without copying them; it must not outlive them.
QString unsharedText(QStringView text) {
    return QString::fromRawData(reinterpret_cast<const QChar*>(text.utf16()), text.size());
}

// The text fields a title click sorts by, in pinyin order.
constexpr std::array<int, 5> kTextSortFields = {LicenseList::CORP_NAME, LicenseList::LICENSE_NUM,
                                                LicenseList::REG_ADDRESS, LicenseList::CORPORATION,
                                                LicenseList::GSP_NUM};

QCollator listCollator() { return QCollator(QLocale(QLocale::Chinese, QLocale::China)); }

// Threads the list may use beside the caller's.
unsigned spareThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? std::min(cores - 1, 4u) : 0;
}

// Runs job(first, last) on consecutive parts of [0, count), one on the
// caller's thread and the others on spare threads; returns the parts'
// bounds.
template <class Job>
std::vector<size_t> inParallel(size_t count, size_t grain, Job&& job) {
    const size_t parts = std::max<size_t>(
        1, std::min<size_t>(spareThreads() + 1, count / std::max<size_t>(grain, 1)));
    std::vector<size_t> bounds;
    for (size_t part = 0; part <= parts; ++part) bounds.push_back(count * part / parts);
    std::vector<std::thread> threads;
    for (size_t part = 1; part < parts; ++part)
        threads.emplace_back([&, part] { job(bounds[part], bounds[part + 1]); });
    job(bounds[0], bounds[1]);
    for (std::thread& thread : threads) thread.join();
    return bounds;
}

// The records in the order of their sort keys, equal keys in the order of
// the records, and each record's rank: the place of the first record with an
// equal key. A sample of the keys cuts the order into buckets, which are
// filled and then sorted on several threads; a key equal to a sample key
// goes to a bucket of its own that needs no sorting.
std::pair<std::vector<int>, std::vector<qint64>> orderOf(
    const std::vector<const QCollatorSortKey*>& keys) {
    const size_t n = keys.size();
    std::vector<qint64> ranks(n);
    if (n == 0) return {};
    auto compare = [&](size_t a, size_t b) { return keys[a]->compare(*keys[b]); };

    std::vector<size_t> splitters;
    const size_t samples = std::min<size_t>(n, 1023);
    for (size_t i = 0; i < samples; ++i)
        splitters.push_back(i * n / samples + (i * 7919) % (n / samples));
    std::sort(splitters.begin(), splitters.end(),
              [&](size_t a, size_t b) { return compare(a, b) < 0; });
    splitters.erase(std::unique(splitters.begin(), splitters.end(),
                                [&](size_t a, size_t b) { return compare(a, b) == 0; }),
                    splitters.end());

    // Bucket 2j holds the keys between splitters j-1 and j; 2j+1 those equal to splitter j.
    std::vector<quint32> bucketOf(n);
    inParallel(n, 2000, [&](size_t first, size_t last) {
        for (size_t record = first; record < last; ++record) {
            size_t low = 0;
            size_t high = splitters.size();
            quint32 bucket = 0;
            for (;;) {
                if (low >= high) {
                    bucket = quint32(2 * low);
                    break;
                }
                const size_t middle = (low + high) / 2;
                const int c = compare(record, splitters[middle]);
                if (c == 0) {
                    bucket = quint32(2 * middle + 1);
                    break;
                }
                if (c < 0)
                    high = middle;
                else
                    low = middle + 1;
            }
            bucketOf[record] = bucket;
        }
    });
    const size_t buckets = 2 * splitters.size() + 1;
    std::vector<size_t> start(buckets + 1, 0);
    for (quint32 bucket : bucketOf) ++start[bucket + 1];
    for (size_t bucket = 0; bucket < buckets; ++bucket) start[bucket + 1] += start[bucket];
    std::vector<int> order(n);
    {
        std::vector<size_t> next(start.begin(), start.end() - 1);
        for (size_t record = 0; record < n; ++record) order[next[bucketOf[record]]++] = int(record);
    }
    inParallel(buckets, 16, [&](size_t first, size_t last) {
        for (size_t bucket = first; bucket < last; ++bucket) {
            const auto from = order.begin() + qsizetype(start[bucket]);
            const auto to = order.begin() + qsizetype(start[bucket + 1]);
            if (bucket % 2 == 0)
                std::sort(from, to, [&](int a, int b) {
                    const int c = compare(size_t(a), size_t(b));
                    return c < 0 || (c == 0 && a < b);
                });
            for (auto at = from; at != to; ++at) {
                const size_t place = size_t(at - order.begin());
                const bool same =
                    at != from && (bucket % 2 == 1 || compare(size_t(*at), size_t(*(at - 1))) == 0);
                ranks[size_t(*at)] = same ? ranks[size_t(*(at - 1))] : qint64(place);
            }
        }
    });
    return {std::move(order), std::move(ranks)};
}

}  // namespace

char16_t* LicenseList::decodeUtf8(const char* text, qsizetype size, char16_t* out) {
    auto in = reinterpret_cast<const unsigned char*>(text);
    const auto end = in + size;
    while (in < end) {
        // Runs of ASCII eight bytes at a time.
        if (end - in >= 8) {
            quint64 word;
            std::memcpy(&word, in, 8);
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
            const unsigned point = ((c & 0x0F) << 12) | ((in[1] & 0x3Fu) << 6) | (in[2] & 0x3Fu);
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

DatabaseError sqliteError(sqlite3* db) {
    return DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
}

}  // namespace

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

int LicenseList::fieldIndex(const QString& name) {
    for (int field = 0; field < FieldCount; ++field)
        if (fieldName(field).compare(name, Qt::CaseInsensitive) == 0) return field;
    return -1;
}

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

namespace {

using StatementHandle = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

StatementHandle prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) throw sqliteError(db);
    return StatementHandle(raw, sqlite3_finalize);
}

// Both statements of a reading see the same register: a read transaction
// holds it, unless the connection is inside a transaction already.
class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3* db) : db_(sqlite3_get_autocommit(db) ? db : nullptr) {
        if (db_ && sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw sqliteError(db_);
    }
    ~ReadTransaction() {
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
        const auto [low, high] = std::minmax_element(rowIds.begin(), rowIds.end());
        first_ = *low;
        // Rowids are nearly dense unless many rows were deleted.
        const quint64 span = quint64(*high) - quint64(*low) + 1;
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

struct LicenseList::Batch {
    static constexpr size_t kBytes = size_t(1) << 20;

    std::vector<char> bytes;      // the rows' UTF-8 texts run together
    std::vector<quint32> ends;    // per row and stored field, where its bytes end
    std::vector<Record> records;  // rowid and NULLs; the texts once decoded
    std::unique_ptr<char16_t[]> text;
    std::vector<int> recordOf;  // the list's record of each row, once placed
    // Per text sort field, each row's sort key: made beside the reading while
    // threads are spare, otherwise on the first sort by the field.
    std::array<std::vector<QCollatorSortKey>, kTextSortFields.size()> keys;
};

template <class TextOf>
void LicenseList::makeKeys(Batch& batch, size_t k, const QCollator& collator, TextOf textOf) {
    // Before the rows are placed, they are the batch's records; afterwards the list's.
    const size_t rows = batch.recordOf.empty() ? batch.records.size() : batch.recordOf.size();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(rows);
    for (size_t row = 0; row < rows; ++row)
        keys.push_back(collator.sortKey(unsharedText(textOf(row))));
    batch.keys[k] = std::move(keys);
}

void LicenseList::decode(Batch& batch) {
    // A UTF-8 byte never makes more than one UTF-16 unit; the block kept
    // has the size the texts need.
    const auto scratch = std::make_unique_for_overwrite<char16_t[]>(batch.bytes.size() + 1);
    std::vector<size_t> starts(batch.records.size());
    char16_t* out = scratch.get();
    quint32 from = 0;
    size_t end = 0;
    for (size_t row = 0; row < batch.records.size(); ++row) {
        Record& record = batch.records[row];
        const char16_t* const start = out;
        starts[row] = size_t(start - scratch.get());
        for (int field = 0; field < StoredFieldCount; ++field) {
            const quint32 to = batch.ends[end++];
            if (to > from) out = decodeUtf8(batch.bytes.data() + from, qsizetype(to - from), out);
            from = to;
            record.end[size_t(field)] = quint32(out - start);
        }
    }
    const size_t units = size_t(out - scratch.get());
    batch.text = std::make_unique_for_overwrite<char16_t[]>(std::max<size_t>(units, 1));
    std::copy_n(scratch.get(), units, batch.text.get());
    for (size_t row = 0; row < batch.records.size(); ++row)
        batch.records[row].text = batch.text.get() + starts[row];
    std::vector<char>().swap(batch.bytes);
    std::vector<quint32>().swap(batch.ends);
}

// Decodes batches on worker threads; with no thread to spare, on the caller's.
class LicenseList::Decoder {
public:
    Decoder() {
        for (unsigned i = 0, n = spareThreads(); i < n; ++i)
            workers_.emplace_back([this] { work(); });
    }
    ~Decoder() { stop(); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Waits while enough batches are waiting already.
    void add(std::unique_ptr<Batch> batch) {
        if (workers_.empty()) {
            decode(*batch);
            batches_.push_back(std::move(batch));
            return;
        }
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return waiting_.size() < 2 * workers_.size(); });
        waiting_.push_back(batch.get());
        batches_.push_back(std::move(batch));
        lock.unlock();
        ready_.notify_one();
    }
    // Every batch decoded, in the order added; the keys not made by now are
    // made on the first sort by their field.
    std::vector<std::unique_ptr<Batch>> finish() {
        reading_ = false;
        stop();
        if (failed_) throw std::bad_alloc();
        return std::move(batches_);
    }

private:
    // A decoded batch's sort keys for one text sort field.
    struct KeyJob {
        Batch* batch;
        size_t k;
    };

    // Decoding comes first, so that key making never holds up the reading;
    // keys are made only while no batch waits to be decoded.
    void work() {
        const QCollator collator = listCollator();
        for (;;) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] {
                return stopping_ || !waiting_.empty() || (reading_ && !keyJobs_.empty());
            });
            if (!waiting_.empty()) {
                Batch* batch = waiting_.front();
                waiting_.pop_front();
                lock.unlock();
                room_.notify_one();
                if (!attempt([&] { decode(*batch); })) continue;
                lock.lock();
                for (size_t k = 0; k < kTextSortFields.size(); ++k) keyJobs_.push_back({batch, k});
                lock.unlock();
                ready_.notify_all();
                continue;
            }
            if (stopping_ || !reading_) return;
            const KeyJob job = keyJobs_.front();
            keyJobs_.pop_front();
            lock.unlock();
            attempt([&] {
                const int field = kTextSortFields[job.k];
                makeKeys(*job.batch, job.k, collator, [&](size_t row) {
                    const Record& record = job.batch->records[row];
                    const quint32 from = record.end[size_t(field - 1)];
                    return QStringView(record.text + from,
                                       qsizetype(record.end[size_t(field)] - from));
                });
            });
        }
    }
    template <class Job>
    bool attempt(Job&& job) {
        try {
            job();
            return true;
        } catch (...) {
            const std::lock_guard failure(mutex_);
            failed_ = true;
            return false;
        }
    }
    void stop() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread& worker : workers_) worker.join();
        workers_.clear();
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<Batch*> waiting_;
    std::deque<KeyJob> keyJobs_;
    std::vector<std::unique_ptr<Batch>> batches_;
    bool stopping_ = false;
    bool failed_ = false;
    std::atomic<bool> reading_ = true;
};

LicenseList::LicenseList() = default;

LicenseList::~LicenseList() = default;

void LicenseList::open(const QSqlDatabase& connection) {
    close();
    sqlite3* db = sqliteHandle(connection);
    // The rows are read in the table's own order, which reads each page of
    // the table once, and put in the base order, which the index on
    // LAST_UPDATE_TIME and CORP_NAME gives without touching the table.
    const ReadTransaction transaction(db);
    const BasePlaces places(db);
    const StatementHandle query = prepare(db, "select rowid, * from S_license");
    sqlite3_stmt* raw = query.get();

    // "select *" names the columns in the table's order; find each by name.
    std::array<int, StoredFieldCount> columnOf;
    columnOf.fill(-1);
    for (int column = 0; column < sqlite3_column_count(raw); ++column) {
        const int field =
            LicenseColumns::indexOf(QString::fromUtf8(sqlite3_column_name(raw, column)));
        if (field >= 0 && columnOf[size_t(field)] < 0) columnOf[size_t(field)] = column;
    }
    for (int field = 0; field < StoredFieldCount; ++field)
        if (columnOf[size_t(field)] < 0)
            throw DatabaseError(QStringLiteral("no such column: %1").arg(fieldName(field)));

    Decoder decoder;
    auto batch = std::make_unique<Batch>();
    for (;;) {
        const int step = sqlite3_step(raw);
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) throw sqliteError(db);
        if (batch->bytes.empty()) batch->bytes.reserve(Batch::kBytes + 64 * 1024);
        Record record;
        record.rowId = sqlite3_column_int64(raw, 0);
        for (int field = 0; field < StoredFieldCount; ++field) {
            const int column = columnOf[size_t(field)];
            if (sqlite3_column_type(raw, column) == SQLITE_NULL) {
                record.nulls |= bit(field);
            } else {
                const auto text = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
                if (!text && sqlite3_errcode(db) == SQLITE_NOMEM) throw sqliteError(db);
                batch->bytes.insert(batch->bytes.end(), text,
                                    text + sqlite3_column_bytes(raw, column));
            }
            batch->ends.push_back(quint32(batch->bytes.size()));
        }
        batch->records.push_back(record);
        if (batch->bytes.size() >= Batch::kBytes) {
            decoder.add(std::move(batch));
            batch = std::make_unique<Batch>();
        }
    }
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
                indexOf[size_t(place)] = 0;
                decoded->recordOf[row] = place;
            } else {
                unplaced.emplace_back(decoded.get(), row);
            }
        }
    }
    int total = 0;
    for (int& index : indexOf)
        if (index == 0) index = total++;
    for (const std::unique_ptr<Batch>& decoded : batches)
        for (int& record : decoded->recordOf)
            if (record >= 0) record = indexOf[size_t(record)];
    for (const auto& [batch, row] : unplaced) batch->recordOf[row] = total++;

    std::vector<Record> records(static_cast<size_t>(total));
    std::vector<std::unique_ptr<char16_t[]>> text;
    for (const std::unique_ptr<Batch>& decoded : batches) {
        for (size_t row = 0; row < decoded->records.size(); ++row)
            records[size_t(decoded->recordOf[row])] = decoded->records[row];
        std::vector<Record>().swap(decoded->records);
        text.push_back(std::move(decoded->text));
    }
    batches_ = std::move(batches);
    records_ = std::move(records);
    text_ = std::move(text);
    forgotten_.assign(records_.size(), false);
    open_ = true;
    rebuildShown();
}

void LicenseList::close() {
    open_ = false;
    records_.clear();
    records_.shrink_to_fit();
    text_.clear();
    batches_.clear();
    forgotten_.clear();
    shown_.clear();
    sortField_ = -1;
    sortOrder_ = Qt::AscendingOrder;
    for (FieldOrder& order : orders_) order = FieldOrder();
}

QVariant LicenseList::recordRead(int record, int field) const {
    if (records_[size_t(record)].nulls & bit(field)) return QVariant();
    return QVariant(recordView(record, field).toString());
}

int LicenseList::recordCount() const {
    return int(std::count(forgotten_.begin(), forgotten_.end(), false));
}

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

QString LicenseList::cutToGbkBytes(const QString& text, int capacity) {
    // A GBK character takes at most two bytes per UTF-16 unit.
    if (text.size() * 2 <= capacity) return text;
    QStringEncoder gbk("GBK");
    if (QByteArray(gbk.encode(text)).size() <= capacity) return text;
    qsizetype bytes = 0;
    qsizetype units = 0;
    while (units < text.size()) {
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
    if (units > 0 && text.at(units - 1).isHighSurrogate()) --units;
    return text.left(units);
}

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
        const quint32 start = record.end[size_t(field - 1)];
        return containsIgnoringAsciiCase(
            QStringView(record.text + start, qsizetype(record.end[size_t(field)] - start)), part);
    };
    return holds(CORP_NAME, filter_.corpName) && holds(LICENSE_NUM, filter_.licenseNum) &&
           holds(MONITOR_ORG_NAME, filter_.monitorOrgName);
}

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

const LicenseList::FieldOrder& LicenseList::fieldOrder(int field) {
    FieldOrder& order = orders_[size_t(field)];
    if (order.ascending.size() == records_.size()) return order;
    if (field == STATUS) {
        // By the stored number; a NULL or any other text comes first.
        order.ranks.assign(records_.size(), 0);
        for (size_t record = 0; record < records_.size(); ++record)
            order.ranks[record] = (records_[record].nulls & bit(STATUS))
                                      ? std::numeric_limits<qint64>::min()
                                      : statusNumber(recordView(int(record), STATUS));
        order.ascending.resize(records_.size());
        std::iota(order.ascending.begin(), order.ascending.end(), 0);
        std::stable_sort(order.ascending.begin(), order.ascending.end(), [&](int a, int b) {
            return order.ranks[size_t(a)] < order.ranks[size_t(b)];
        });
        return order;
    }
    // Keys the reading left unmade are made now.
    const size_t k = size_t(std::find(kTextSortFields.begin(), kTextSortFields.end(), field) -
                            kTextSortFields.begin());
    inParallel(batches_.size(), 1, [&](size_t first, size_t last) {
        const QCollator collator = listCollator();
        for (size_t b = first; b < last; ++b) {
            Batch& batch = *batches_[b];
            if (batch.keys[k].size() != batch.recordOf.size())
                makeKeys(batch, k, collator,
                         [&](size_t row) { return recordView(batch.recordOf[row], field); });
        }
    });
    std::vector<const QCollatorSortKey*> keys(records_.size());
    for (const std::unique_ptr<Batch>& batch : batches_)
        for (size_t row = 0; row < batch->recordOf.size(); ++row)
            keys[size_t(batch->recordOf[row])] = &batch->keys[k][row];
    std::tie(order.ascending, order.ranks) = orderOf(keys);
    // The order holds all that the sorts by this field need.
    inParallel(batches_.size(), 1, [&](size_t first, size_t last) {
        for (size_t b = first; b < last; ++b)
            std::vector<QCollatorSortKey>().swap(batches_[b]->keys[k]);
    });
    return order;
}

void LicenseList::sort(int field, Qt::SortOrder order) {
    if (!isSortable(field)) return;
    const FieldOrder& by = fieldOrder(field);
    std::vector<char> shown(records_.size(), 0);
    for (int record : shown_) shown[size_t(record)] = 1;
    const size_t count = shown_.size();
    shown_.clear();
    shown_.reserve(count);
    auto take = [&](size_t from, size_t to) {
        for (size_t at = from; at < to; ++at)
            if (shown[size_t(by.ascending[at])]) shown_.push_back(by.ascending[at]);
    };
    if (order == Qt::AscendingOrder) {
        take(0, by.ascending.size());
    } else {
        // The runs of equal keys from the last, each kept in the base order.
        size_t end = by.ascending.size();
        while (end > 0) {
            const qint64 rank = by.ranks[size_t(by.ascending[end - 1])];
            size_t begin = end - 1;
            while (begin > 0 && by.ranks[size_t(by.ascending[begin - 1])] == rank) --begin;
            take(begin, end);
            end = begin;
        }
    }
    sortField_ = field;
    sortOrder_ = order;
}

std::vector<int> LicenseList::rowsOfRecords() const {
    std::vector<int> rows(records_.size(), -1);
    for (size_t row = 0; row < shown_.size(); ++row) rows[size_t(shown_[row])] = int(row);
    return rows;
}

void LicenseList::forgetRecords(const std::vector<int>& records) {
    for (int record : records)
        if (record >= 0 && size_t(record) < forgotten_.size()) forgotten_[size_t(record)] = true;
    std::erase_if(shown_, [&](int record) { return forgotten_[size_t(record)]; });
}
