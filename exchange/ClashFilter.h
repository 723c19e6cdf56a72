#pragma once

#include <QSet>
#include <QString>

struct sqlite3;

// A quick first answer to "can this record clash?": hashes of every licence
// number and company name in S_license, taken as the table compares them
// (ASCII letter case ignored, nothing after a NUL but the length). A record whose number and name
// are both absent cannot clash; one present may, and the table decides. The sets only grow while a
// run writes, so they hold at least what is stored; they are filled again whenever anything else
// may have changed the table.
class ClashFilter {
public:
    // Fills the sets from the table unless it is unchanged since the last
    // fill but for what was added; call it inside the run's transaction.
    // DatabaseError when the table cannot be read.
    void refresh(sqlite3* db);
    bool mayClash(const QString& licenseNum, const QString& corpName) const;
    // What a written record stores.
    void add(const QString& licenseNum, const QString& corpName);
    // The changes the connection has made, the run's own included: a later
    // refresh refills when the count moved on without the run.
    void noteOwnChanges(sqlite3* db);

private:
    struct Version {
        qint64 data = -1;     // other connections' commits
        qint64 schema = -1;   // the schema, whoever changed it
        qint64 changes = -1;  // this connection's rows changed
        bool operator==(const Version&) const = default;
    };
    static Version versionOf(sqlite3* db);
    void fill(sqlite3* db);

    QSet<std::size_t> numbers_;
    QSet<std::size_t> names_;
    Version filled_;
    bool comparesUtf8_ = true;
};
