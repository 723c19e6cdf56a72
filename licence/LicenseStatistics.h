#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

#include "licence/LicenseGroup.h"

class CountyMatcher;
class LicenseList;

// One line of a statistic: the group in words, its count in each series,
// and the groups the list can be narrowed to (the line's own, and one per series).
struct StatisticRow {
    QString label;
    std::vector<int> counts;
    std::shared_ptr<const LicenseGroup> group;
    std::vector<std::shared_ptr<const LicenseGroup>> seriesGroups;
};

struct Statistic {
    QString title;       // "按区县"
    QString labelTitle;  // the first column's title, "区县"
    QStringList seriesTitles;
    std::vector<StatisticRow> rows;
};

// The counts the statistics window shows, over the licences of a list.
namespace LicenseStatistics {

enum Kind { ByCounty, ByWorkingMode, ByAuthority, ByEndMonth, KindCount };
using Statistics = std::array<Statistic, KindCount>;

inline constexpr int kMonths = 24;

// An address naming no county, and a blank working mode or authority.
QString unidentified();  // "未识别"
QString blank();         // "未填写"

// The records of `list` by county (from REG_ADDRESS), by working mode and
// by issuing authority, most licences first, the unidentified or blank line
// last; and the licences whose end date (licence and GSP certificate as two
// series) falls in each of the 24 months from today's on, today included,
// cancelled licences (IS_LOGOUT 1) left out. Dates are read as
// ValidityDate::read reads them.
Statistics count(const LicenseList& list, const std::vector<int>& records,
                 const std::shared_ptr<const CountyMatcher>& counties, const QDate& today);

}  // namespace LicenseStatistics
