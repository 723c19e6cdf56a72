// Builds the delivered "data.mdb": the schema and the zone rows, no settings
// and no licences. An existing file is never touched, so rebuilding keeps the
// records an operator (or a developer) has entered.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Returning false lets callers write "call succeeded || fail(...)" as one condition. It has to run
// before the next call on db, which could replace the message.
bool fail(sqlite3* db, const char* what) {
    std::fprintf(stderr, "make_database: %s: %s\n", what, db ? sqlite3_errmsg(db) : "");
    return false;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool loadZones(sqlite3* db, const std::filesystem::path& csvPath) {
    std::ifstream csv(csvPath, std::ios::binary);
    std::string line;
    std::getline(csv, line);  // header ZONE_CODE,ZONE_NAME
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO S_zone (ZONE_CODE, ZONE_NAME) VALUES (?, ?)", -1,
                           &insert, nullptr) != SQLITE_OK)
        return fail(db, "prepare");
    bool ok = true;
    while (ok && std::getline(csv, line)) {
        // Binary mode keeps the CR of a CR LF line end, which would otherwise become part of the
        // zone name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only the first comma splits, so later ones stay in the name. Lines without a comma,
        // blank ones included, are skipped.
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        const std::string code = line.substr(0, comma);
        const std::string name = line.substr(comma + 1);
        // SQLITE_TRANSIENT makes SQLite copy the text, as both strings end with this pass of the
        // loop.
        sqlite3_bind_text(insert, 1, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE || fail(db, "insert zone");
        // A stepped statement has to be reset before it can take new values.
        sqlite3_reset(insert);
    }
    // Also reached after a failed insert: sqlite3_close refuses a connection that still has open
    // statements.
    sqlite3_finalize(insert);
    return ok;
}

bool build(const std::vector<std::filesystem::path>& schemaSteps,
           const std::filesystem::path& zones, const std::filesystem::path& target) {
    sqlite3* db = nullptr;
    if (sqlite3_open(target.string().c_str(), &db) != SQLITE_OK) return fail(db, "open");
    // Once ok is false, the "ok &&" chain skips the remaining database steps but still reaches
    // sqlite3_close.
    bool ok = true;
    for (const auto& step : schemaSteps) {
        const std::string sql = readFile(step);
        ok = ok && (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ||
                    fail(db, "schema"));
    }
    // One transaction spares a commit per zone row; closing without COMMIT rolls the rows back.
    ok = ok &&
         (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK || fail(db, "begin"));
    ok = ok && loadZones(db, zones);
    ok = ok &&
         (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK || fail(db, "commit"));
    sqlite3_close(db);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: make_database SCHEMA.sql... ZONES.csv OUTPUT\n");
        return 2;
    }
    // With a.sql b.sql zones.csv data.mdb, argc is 5: argv[1] and argv[2] are schema steps,
    // argv[3] the zones and argv[4] the target.
    const std::vector<std::filesystem::path> schemaSteps(argv + 1, argv + argc - 2);
    const std::filesystem::path zones = argv[argc - 2];
    const std::filesystem::path target = argv[argc - 1];
    if (std::filesystem::exists(target)) return 0;
    // Built under a neighbouring name and renamed when complete. An existing target counts as
    // done, so a half-built one would never be replaced.
    std::filesystem::path partial = target;
    partial += ".partial";
    // Drops what an interrupted run left, or the schema would run on top of it.
    std::filesystem::remove(partial);
    if (!build(schemaSteps, zones, partial)) {
        std::filesystem::remove(partial);
        return 1;
    }
    std::filesystem::rename(partial, target);
    return 0;
}
