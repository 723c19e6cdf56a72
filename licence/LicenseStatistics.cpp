/*
 * Counts licences by county, working mode, issuing authority and end month. One pass over the
 * records fills a Tally, from which the by... functions build the four tables. Each line also
 * carries a group whose contains() repeats the test the tally made, so that narrowing the list to
 * a line finds the licences counted in it. A change to how something is counted must therefore be
 * made in the matching group as well.
 */
#include "licence/LicenseStatistics.h"

#include <QHash>

#include <algorithm>

#include "licence/CountyMatcher.h"
#include "licence/LicenseColumns.h"
#include "licence/LicenseList.h"
#include "licence/ValidityDate.h"

namespace LicenseStatistics {

namespace {

using Group = std::shared_ptr<const LicenseGroup>;

// The licences of one county, or with county -1 those whose address names none. The match is by
// equality, so the second case relies on countyOf returning exactly -1. The shared pointer keeps
// the matcher alive as long as the group.
class CountyGroup : public LicenseGroup {
public:
    CountyGroup(std::shared_ptr<const CountyMatcher> counties, int county, QString label)
        : counties_(std::move(counties)), county_(county), label_(std::move(label)) {}
    QString name() const override { return QStringLiteral("区县：") + label_; }
    bool contains(const LicenseRow& row) const override {
        return counties_->countyOf(row.text(LicenseColumns::REG_ADDRESS)) == county_;
    }

private:
    std::shared_ptr<const CountyMatcher> counties_;
    int county_;
    QString label_;
};

// The licences whose column holds the text, blanks around it aside.
class TextGroup : public LicenseGroup {
public:
    TextGroup(int column, QString title, QString text)
        : column_(column), title_(std::move(title)), text_(std::move(text)) {}
    QString name() const override {
        return title_ + QStringLiteral("：") + (text_.isEmpty() ? blank() : text_);
    }
    // The column is trimmed but text_ is not, so the text given must be trimmed already, as the
    // keys of the tally are.
    bool contains(const LicenseRow& row) const override {
        return row.text(column_).trimmed() == text_;
    }

private:
    int column_;
    QString title_;
    QString text_;
};

enum class EndDate { License, Gsp, Either };

// The column's date if it is today or later; a null date if it has passed or can't be read.
QDate endDate(const LicenseRow& row, int column, const QDate& today) {
    const QDate date = ValidityDate::read(row.text(column));
    return date.isValid() && date >= today ? date : QDate();
}

// Calendar months apart, days ignored: from 2024-01-31 to 2024-02-01 is 1, and from 2024-11 to
// 2025-02 is 12 + 2 - 11 = 3.
int monthsFrom(const QDate& today, const QDate& date) {
    return (date.year() - today.year()) * 12 + date.month() - today.month();
}

// The licences ending in the month that lies month_ months after today's. With Either, one
// matching date is enough, so a licence whose two dates fall in the same month is in the group
// once though each series counts it.
class EndMonthGroup : public LicenseGroup {
public:
    EndMonthGroup(EndDate which, const QDate& today, int month)
        : which_(which), today_(today), month_(month) {}
    QString name() const override {
        // addMonths moves a day the target month lacks back to its last day, so even from the 31st
        // no month is skipped.
        const QString month = today_.addMonths(month_).toString(QStringLiteral("yyyy-MM"));
        switch (which_) {
            case EndDate::License:
                return QStringLiteral("许可证有效期止：") + month;
            case EndDate::Gsp:
                return QStringLiteral("GSP有效期止：") + month;
            default:
                return QStringLiteral("许可证或GSP有效期止：") + month;
        }
    }
    bool contains(const LicenseRow& row) const override {
        if (row.text(LicenseColumns::IS_LOGOUT) == u"1") return false;
        auto in = [&](int column) {
            const QDate date = endDate(row, column, today_);
            return date.isValid() && monthsFrom(today_, date) == month_;
        };
        return (which_ != EndDate::Gsp && in(LicenseColumns::LICENSE_END_DATE)) ||
               (which_ != EndDate::License && in(LicenseColumns::GSP_END_DATE));
    }

private:
    EndDate which_;
    QDate today_;
    int month_;
};

// Lets the groups' row interface read a record of the list in place. It holds only a reference, so
// the list must outlive it.
class RecordRow : public LicenseRow {
public:
    RecordRow(const LicenseList& list, int record) : list_(list), record_(record) {}
    QStringView text(int column) const override { return list_.recordView(record_, column); }

private:
    const LicenseList& list_;
    int record_;
};

// Lines with licences, most first, ties by label; the line `last` (if any) at the end.
void order(std::vector<StatisticRow>& rows, const QString& last) {
    // Being stable, the sort leaves equal counts in the order the caller built: by label from
    // byText, in the matcher's order from byCounty. Only the first series is compared.
    std::stable_sort(rows.begin(), rows.end(), [&](const StatisticRow& a, const StatisticRow& b) {
        const bool aLast = a.label == last, bLast = b.label == last;
        if (aLast != bLast) return bLast;
        return a.counts[0] > b.counts[0];
    });
}

// What one pass over the records gathers.
struct Tally {
    std::vector<int> counties;  // per county, then one for no county
    // The keys are views, not copies: the record texts must stay unchanged until byText has made
    // strings of them.
    QHash<QStringView, int> modes;
    QHash<QStringView, int> authorities;
    std::vector<int> licenceMonths = std::vector<int>(kMonths, 0);
    std::vector<int> gspMonths = std::vector<int>(kMonths, 0);
};

Statistic byText(const QHash<QStringView, int>& counts, int column, const QString& title,
                 const QString& labelTitle) {
    Statistic statistic{title, labelTitle, {QStringLiteral("许可证数")}, {}};
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QString text = it.key().toString();
        statistic.rows.push_back({text.isEmpty() ? blank() : text,
                                  {it.value()},
                                  std::make_shared<TextGroup>(column, labelTitle, text),
                                  {}});
    }
    // A hash has no fixed order, so the lines are sorted by label first; order() then keeps that
    // order among equal counts.
    std::sort(statistic.rows.begin(), statistic.rows.end(),
              [](const StatisticRow& a, const StatisticRow& b) { return a.label < b.label; });
    order(statistic.rows, blank());
    return statistic;
}

Statistic byCounty(const std::vector<int>& counts,
                   const std::shared_ptr<const CountyMatcher>& counties) {
    const auto& all = counties->counties();
    Statistic statistic{
        QStringLiteral("按区县"), QStringLiteral("区县"), {QStringLiteral("许可证数")}, {}};
    for (size_t c = 0; c < counts.size(); ++c) {
        if (counts[c] == 0) continue;
        // The slot after the last county counts the addresses naming none: with 3 counties, index
        // 3 becomes county -1.
        const int county = c < all.size() ? int(c) : -1;
        const QString label = county < 0 ? unidentified() : all[c].label;
        statistic.rows.push_back(
            {label, {counts[c]}, std::make_shared<CountyGroup>(counties, county, label), {}});
    }
    order(statistic.rows, unidentified());
    return statistic;
}

Statistic byEndMonth(const Tally& tally, const QDate& today) {
    Statistic statistic{QStringLiteral("按到期月份"),
                        QStringLiteral("月份"),
                        {QStringLiteral("许可证有效期止"), QStringLiteral("GSP有效期止")},
                        {}};
    // Months without licences keep their line, unlike counties. The series groups must stand in
    // the order of the counts, licence first, then GSP.
    for (int month = 0; month < kMonths; ++month)
        statistic.rows.push_back(
            {today.addMonths(month).toString(QStringLiteral("yyyy-MM")),
             {tally.licenceMonths[size_t(month)], tally.gspMonths[size_t(month)]},
             std::make_shared<EndMonthGroup>(EndDate::Either, today, month),
             {std::make_shared<EndMonthGroup>(EndDate::License, today, month),
              std::make_shared<EndMonthGroup>(EndDate::Gsp, today, month)}});
    return statistic;
}

void tallyRecord(const LicenseRow& row, const CountyMatcher& counties, const QDate& today,
                 Tally& tally) {
    const int county = counties.countyOf(row.text(LicenseColumns::REG_ADDRESS));
    ++tally.counties[county < 0 ? tally.counties.size() - 1 : size_t(county)];
    ++tally.modes[row.text(LicenseColumns::WORKING_MODE).trimmed()];
    ++tally.authorities[row.text(LicenseColumns::MONITOR_ORG_NAME).trimmed()];
    // Cancelled licences count by county, mode and authority, but not by end month.
    if (row.text(LicenseColumns::IS_LOGOUT) == u"1") return;
    auto add = [&](int column, std::vector<int>& months) {
        const QDate date = endDate(row, column, today);
        if (!date.isValid()) return;
        const int month = monthsFrom(today, date);
        // endDate has dropped past dates, so the month can't be negative and only the upper end is
        // checked. With today 2024-05-20, an end on 2026-04-30 gives 23 and is counted; 2026-05-01
        // gives 24 and is not.
        if (month < kMonths) ++months[size_t(month)];
    };
    add(LicenseColumns::LICENSE_END_DATE, tally.licenceMonths);
    add(LicenseColumns::GSP_END_DATE, tally.gspMonths);
}

}  // namespace

QString unidentified() { return QStringLiteral("未识别"); }

QString blank() { return QStringLiteral("未填写"); }

Statistics count(const LicenseList& list, const std::vector<int>& records,
                 const std::shared_ptr<const CountyMatcher>& counties, const QDate& today) {
    Tally tally;
    // The extra slot is for addresses naming no county; it must exist before the first record is
    // tallied.
    tally.counties.assign(counties->counties().size() + 1, 0);
    for (int record : records) tallyRecord(RecordRow(list, record), *counties, today, tally);
    // The tables must stand in the order of the Kind enum, which indexes this array.
    return {byCounty(tally.counties, counties),
            byText(tally.modes, LicenseColumns::WORKING_MODE, QStringLiteral("按经营方式"),
                   QStringLiteral("经营方式")),
            byText(tally.authorities, LicenseColumns::MONITOR_ORG_NAME,
                   QStringLiteral("按发证机关"), QStringLiteral("发证机关")),
            byEndMonth(tally, today)};
}

}  // namespace LicenseStatistics
