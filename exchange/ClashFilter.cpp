#include "exchange/ClashFilter.h"

#include <sqlite3.h>

#include <cstdint>

#include "core/Failure.h"
#include "core/StorableText.h"
#include "exchange/SqliteNumber.h"

namespace {

// A key of a text as S_license's NOCASE columns compare it: SQLite takes two
// texts for equal when they have the same number of bytes and the same bytes
// up to the first NUL, ASCII letters folded; what follows a NUL is never
// compared. The key is a hash (64-bit FNV-1a) of the folded UTF-8 bytes before
// the first NUL, and of the number of bytes.
class NocaseKey {
public:
    void byte(unsigned char b) {
        ++bytes_;
        if (ended_) return;
        if (b == 0) {
            ended_ = true;
            return;
        }
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
        hash_ = (hash_ ^ b) * 1099511628211ULL;
    }
    std::size_t value() const { return std::size_t((hash_ ^ bytes_) * 1099511628211ULL); }

private:
    std::uint64_t hash_ = 14695981039346656037ULL;
    std::uint64_t bytes_ = 0;
    bool ended_ = false;
};

// The key of a text's UTF-8 form. `surrogates` tells whether the text holds
// any surrogate code unit.
std::size_t keyOf(QStringView text, bool* surrogates = nullptr) {
    NocaseKey key;
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t u = text.at(i).unicode();
        if (u < 0x80) {
            key.byte(static_cast<unsigned char>(u));
        } else if (u < 0x800) {
            key.byte(static_cast<unsigned char>(0xC0 | (u >> 6)));
            key.byte(static_cast<unsigned char>(0x80 | (u & 0x3F)));
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
                   text.at(i + 1).isLowSurrogate()) {
            any = true;
            const char32_t point = QChar::surrogateToUcs4(char16_t(u), text.at(++i).unicode());
            key.byte(static_cast<unsigned char>(0xF0 | (point >> 18)));
            key.byte(static_cast<unsigned char>(0x80 | ((point >> 12) & 0x3F)));
            key.byte(static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F)));
            key.byte(static_cast<unsigned char>(0x80 | (point & 0x3F)));
        } else {
            any = any || QChar::isSurrogate(u);
            key.byte(static_cast<unsigned char>(0xE0 | (u >> 12)));
            key.byte(static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F)));
            key.byte(static_cast<unsigned char>(0x80 | (u & 0x3F)));
        }
    }
    if (surrogates) *surrogates = any;
    return key.value();
}

// The key of a text as it is stored (a broken surrogate as U+FFFD).
std::size_t storedKeyOf(const QString& text) {
    bool surrogates = false;
    const std::size_t key = keyOf(text, &surrogates);
    return surrogates ? keyOf(storableText(text)) : key;
}

// The key of a stored text's bytes, whatever they are.
std::size_t keyOfBytes(const unsigned char* text, int bytes) {
    NocaseKey key;
    for (int i = 0; i < bytes; ++i) key.byte(text[i]);
    return key.value();
}

[[noreturn]] void fail(sqlite3* db) { throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db))); }

bool comparesUtf8(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA encoding", -1, &statement, nullptr) != SQLITE_OK) fail(db);
    const bool utf8 =
        sqlite3_step(statement) == SQLITE_ROW &&
        qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "UTF-8") == 0;
    sqlite3_finalize(statement);
    return utf8;
}

void readColumn(sqlite3* db, const char* sql, QSet<std::size_t>& keys) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) fail(db);
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        if (sqlite3_column_type(statement, 0) == SQLITE_NULL) continue;
        const unsigned char* text = sqlite3_column_text(statement, 0);
        keys.insert(keyOfBytes(text, sqlite3_column_bytes(statement, 0)));
    }
    sqlite3_finalize(statement);
    if (result != SQLITE_DONE) fail(db);
}

}  // namespace

ClashFilter::Version ClashFilter::versionOf(sqlite3* db) {
    return {sqliteNumber(db, "PRAGMA data_version"), sqliteNumber(db, "PRAGMA schema_version"),
            sqlite3_total_changes64(db)};
}

void ClashFilter::refresh(sqlite3* db) {
    if (versionOf(db) == filled_) return;
    fill(db);
}

void ClashFilter::fill(sqlite3* db) {
    filled_ = Version();
    numbers_.clear();
    names_.clear();
    // A UTF-16 database compares UTF-16 bytes: there every record is left to
    // the table.
    comparesUtf8_ = comparesUtf8(db);
    readColumn(db, "SELECT LICENSE_NUM FROM S_license", numbers_);
    readColumn(db, "SELECT CORP_NAME FROM S_license", names_);
    filled_ = versionOf(db);
}

bool ClashFilter::mayClash(const QString& licenseNum, const QString& corpName) const {
    return !comparesUtf8_ || numbers_.contains(storedKeyOf(licenseNum)) ||
           names_.contains(storedKeyOf(corpName));
}

void ClashFilter::add(const QString& licenseNum, const QString& corpName) {
    numbers_.insert(storedKeyOf(licenseNum));
    names_.insert(storedKeyOf(corpName));
}

void ClashFilter::noteOwnChanges(sqlite3* db) { filled_.changes = sqlite3_total_changes64(db); }
