#pragma once

#include <QString>
#include <QStringView>

#include <vector>

class QSqlDatabase;

// Finds the county a licence's registered address names: the longest
// county-level zone name (a code whose last four digits are not 0000) that
// the address contains. The counties below the office's own zone are tried
// first; among names of equal length the lower code wins. The names are
// made into one automaton once, so an address is read once whatever the
// number of names.
class CountyMatcher {
public:
    struct Zone {
        QString code;
        QString name;
    };
    struct County {
        QString code;
        QString name;
        // The name, or where another county has the same name, its city's
        // (a municipality's: its own) name and the name run together.
        QString label;
    };

    CountyMatcher() = default;
    // `zones` may hold every level; `officeZone` is the office's ZONE_CODE.
    CountyMatcher(const std::vector<Zone>& zones, const QString& officeZone);
    // The zones of S_zone.
    static CountyMatcher read(const QSqlDatabase& connection, const QString& officeZone);

    // The county of `address`, an index into counties(), or -1 for none.
    int countyOf(QStringView address) const;
    const std::vector<County>& counties() const { return counties_; }

    // The codes below the zone: the zone code without its trailing "00" pairs
    // (empty for a code that is not eight digits).
    static QString ownPrefix(const QString& officeZone);

private:
    struct Node {
        std::vector<std::pair<char16_t, int>> next;  // sorted by character
        int fail = 0;
        int name = -1;  // the name ending here
        // The best county among the names ending here or along the fail
        // links: of the office's zone, and of all.
        int own = -1;
        int ownLength = 0;
        int any = -1;
        int anyLength = 0;
    };
    struct Name {
        int length = 0;
        int own = -1;  // the lowest-coded county of the office's zone with this name
        int any = -1;  // the lowest-coded county with this name
    };

    int step(int node, char16_t c) const;
    int child(int node, char16_t c) const;

    std::vector<County> counties_;
    std::vector<Name> names_;
    std::vector<Node> nodes_;
    // The root's children by character, the most used transition.
    std::vector<int> rootNext_;
};
