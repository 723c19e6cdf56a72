/*
 * Finds the county an address names by running the address once through an Aho-Corasick automaton
 * of county names. The constructor filters and sorts the zones, labels namesakes, builds the trie
 * and then sets the fail links breadth first, storing in the nodes the best county already worked
 * out. countyOf() therefore just follows transitions and compares stored results. A county is an
 * index into counties_, which is sorted by code, so comparing indexes compares codes; counties_
 * must not be reordered once the names are built.
 */
#include "licence/CountyMatcher.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <deque>

#include "core/Failure.h"

namespace {

bool isCountyLevel(const QString& code) {
    return code.size() == 8 && QStringView(code).mid(4) != u"0000";
}

// The county's candidate beats the best so far: a longer name, or as long and a lower code.
bool better(int length, int county, int bestLength, int best) {
    return best < 0 || length > bestLength || (length == bestLength && county < best);
}

}  // namespace

// Pairs are cut from the right: "44010000" gives "4401" and "44010600" gives "440106". "00000000"
// loses all four pairs and gives an empty prefix, which the constructor treats as having no own
// zone.
QString CountyMatcher::ownPrefix(const QString& officeZone) {
    const QString code = officeZone.trimmed();
    if (code.size() != 8 ||
        !std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return {};
    qsizetype length = 8;
    while (length > 0 && QStringView(code).mid(length - 2, 2) == u"00") length -= 2;
    return code.left(length);
}

CountyMatcher::CountyMatcher(const std::vector<Zone>& zones, const QString& officeZone) {
    QHash<QString, QString> nameOfCode;
    for (const Zone& zone : zones) {
        nameOfCode.insert(zone.code, zone.name);
        if (isCountyLevel(zone.code) && !zone.name.isEmpty())
            counties_.push_back({zone.code, zone.name, zone.name});
    }
    std::sort(counties_.begin(), counties_.end(),
              [](const County& a, const County& b) { return a.code < b.code; });

    QHash<QString, int> nameIndex;
    QHash<QString, int> sameName;
    for (const County& county : counties_) ++sameName[county.name];
    const QString own = ownPrefix(officeZone);
    for (int c = 0; c < int(counties_.size()); ++c) {
        County& county = counties_[size_t(c)];
        if (sameName.value(county.name) > 1) {
            QString above = nameOfCode.value(county.code.left(4) + QStringLiteral("0000"));
            // A municipality's city level is "市辖区" or "县": its own name says more.
            if (above.isEmpty() || above == u"市辖区" || above == u"县")
                above = nameOfCode.value(county.code.left(2) + QStringLiteral("000000"));
            county.label = above + county.name;
        }
        // Counties come in code order, so the first one met under a name has the lowest code and
        // stays `any`; `own` likewise keeps its first match.
        auto found = nameIndex.constFind(county.name);
        if (found == nameIndex.cend()) {
            found = nameIndex.insert(county.name, int(names_.size()));
            names_.push_back({int(county.name.size()), -1, c});
        }
        Name& name = names_[size_t(*found)];
        if (!own.isEmpty() && county.code.startsWith(own) && name.own < 0) name.own = c;
    }

    // The automaton: a trie of the names with the links of the longest proper
    // suffix that is also in the trie.
    nodes_.emplace_back();
    for (auto it = nameIndex.cbegin(); it != nameIndex.cend(); ++it) {
        int node = 0;
        for (QChar c : it.key()) {
            int next = child(node, c.unicode());
            if (next < 0) {
                next = int(nodes_.size());
                // `edges` refers into nodes_, so the edge must go in before emplace_back(), which
                // may move the nodes.
                auto& edges = nodes_[size_t(node)].next;
                edges.insert(std::lower_bound(edges.begin(), edges.end(),
                                              std::pair<char16_t, int>(c.unicode(), -1)),
                             {c.unicode(), next});
                nodes_.emplace_back();
            }
            node = next;
        }
        nodes_[size_t(node)].name = it.value();
    }
    // One slot for each char16_t value. 0 can stand for "no child" because the root is not a child
    // of any node.
    rootNext_.assign(0x10000, 0);
    std::deque<int> queue;
    // Nodes of depth one keep the default fail link 0 and take their own name's counties. They are
    // handled apart because step() from the root would return the node itself as its fail link.
    for (const auto& [c, next] : nodes_[0].next) {
        rootNext_[c] = next;
        queue.push_back(next);
        Node& first = nodes_[size_t(next)];
        if (first.name < 0) continue;
        const Name& name = names_[size_t(first.name)];
        first.own = name.own;
        first.ownLength = name.own >= 0 ? name.length : 0;
        first.any = name.any;
        first.anyLength = name.length;
    }
    while (!queue.empty()) {
        const int node = queue.front();
        queue.pop_front();
        for (const auto& [c, next] : nodes_[size_t(node)].next) {
            // The queue runs by depth and a fail link leads to a shallower node, so `below`
            // already has its final values. With the names ABC and BC, the node for ABC fails to
            // BC and inherits its county before its own longer name is compared.
            const int fail = step(nodes_[size_t(node)].fail, c);
            Node& target = nodes_[size_t(next)];
            const Node& below = nodes_[size_t(fail)];
            target.fail = fail;
            target.own = below.own;
            target.ownLength = below.ownLength;
            target.any = below.any;
            target.anyLength = below.anyLength;
            if (target.name >= 0) {
                const Name& name = names_[size_t(target.name)];
                if (name.own >= 0 && better(name.length, name.own, target.ownLength, target.own)) {
                    target.own = name.own;
                    target.ownLength = name.length;
                }
                if (better(name.length, name.any, target.anyLength, target.any)) {
                    target.any = name.any;
                    target.anyLength = name.length;
                }
            }
            queue.push_back(next);
        }
    }
}

CountyMatcher CountyMatcher::read(const QSqlDatabase& connection, const QString& officeZone) {
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT ZONE_CODE, ZONE_NAME FROM S_zone ORDER BY ZONE_CODE")))
        throw DatabaseError(query.lastError().text());
    std::vector<Zone> zones;
    while (query.next()) zones.push_back({query.value(0).toString(), query.value(1).toString()});
    return CountyMatcher(zones, officeZone);
}

int CountyMatcher::child(int node, char16_t c) const {
    if (node == 0 && !rootNext_.empty()) return rootNext_[c] ? rootNext_[c] : -1;
    const auto& edges = nodes_[size_t(node)].next;
    const auto at = std::lower_bound(edges.begin(), edges.end(), std::pair<char16_t, int>(c, -1));
    return at != edges.end() && at->first == c ? at->second : -1;
}

int CountyMatcher::step(int node, char16_t c) const {
    // Falls back to shorter suffixes until one can be extended by `c`. The root ends the loop, as
    // it answers an unmatched character by staying put.
    for (;;) {
        const int next = child(node, c);
        if (next >= 0) return next;
        if (node == 0) return 0;
        node = nodes_[size_t(node)].fail;
    }
}

int CountyMatcher::countyOf(QStringView address) const {
    // A default-constructed matcher has no nodes, not even the root the loop starts from; one
    // built without county names has just the root.
    if (nodes_.size() <= 1) return -1;
    int own = -1, ownLength = 0, any = -1, anyLength = 0;
    int node = 0;
    for (QChar c : address) {
        node = step(node, c.unicode());
        const Node& at = nodes_[size_t(node)];
        if (at.own >= 0 && better(at.ownLength, at.own, ownLength, own)) {
            own = at.own;
            ownLength = at.ownLength;
        }
        if (at.any >= 0 && better(at.anyLength, at.any, anyLength, any)) {
            any = at.any;
            anyLength = at.anyLength;
        }
    }
    // A county of the office's zone wins even against a longer name elsewhere: an own match of 2
    // characters beats a foreign one of 3.
    return own >= 0 ? own : any;
}
