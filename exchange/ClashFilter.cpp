#include "exchange/ClashFilter.h"

#include <sqlite3.h>

#include <cstdint>

#include "core/Failure.h"
#include "core/StorableText.h"
#include "exchange/SqliteNumber.h"

namespace {

// A hash (64-bit FNV-1a) of a text as S_license's NOCASE columns compare it.
// `surrogates` tells whether the text holds any surrogate code unit.
std::size_t keyOf(QStringView text, bool* surrogates = nullptr) {
    std::uint64_t hash = 14695981039346656037ULL;
    char16_t any = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        any |= char16_t(u & 0xF800) == 0xD800 ? 1 : 0;
        hash = (hash ^ (u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u)) * 1099511628211ULL;
    }
    if (surrogates) *surrogates = any != 0;
    return std::size_t(hash);
}

// The key of a text as it is stored (a broken surrogate as U+FFFD).
std::size_t storedKeyOf(const QString& text) {
    bool surrogates = false;
    const std::size_t key = keyOf(text, &surrogates);
    return surrogates ? keyOf(storableText(text)) : key;
}

[[noreturn]] void fail(sqlite3* db) { throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db))); }

void readColumn(sqlite3* db, const char* sql, QSet<std::size_t>& keys) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) fail(db);
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        if (sqlite3_column_type(statement, 0) == SQLITE_NULL) continue;
        const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement, 0));
        const int bytes = sqlite3_column_bytes16(statement, 0);
        keys.insert(keyOf(QStringView(text, bytes / 2)));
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
    readColumn(db, "SELECT LICENSE_NUM FROM S_license", numbers_);
    readColumn(db, "SELECT CORP_NAME FROM S_license", names_);
    filled_ = versionOf(db);
}

bool ClashFilter::mayClash(const QString& licenseNum, const QString& corpName) const {
    return numbers_.contains(storedKeyOf(licenseNum)) || names_.contains(storedKeyOf(corpName));
}

void ClashFilter::add(const QString& licenseNum, const QString& corpName) {
    numbers_.insert(storedKeyOf(licenseNum));
    names_.insert(storedKeyOf(corpName));
}

void ClashFilter::noteOwnChanges(sqlite3* db) { filled_.changes = sqlite3_total_changes64(db); }
