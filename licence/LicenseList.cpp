/*
 * Keeps the licences in memory and answers the list's cells, counts and conditions from there. A
 * record number is a place in records_ and stays fixed until close(); a row is a place in shown_,
 * and the row methods translate it through recordOf. setFilter rebuilds shown_ from the records
 * that match and are not forgotten, then restores the sort. The end dates are parsed on first need
 * into ends_, which the counts and the expiry condition share.
 */
#include "licence/LicenseList.h"

#include <algorithm>

#include "core/Blanks.h"
#include "licence/LicenseColumns.h"
#include "licence/LicenseListParts.h"

using LicenseListParts::bit;
using LicenseListParts::inParallel;

LicenseFilter LicenseFilter::fromBoxes(const QString& corpName, const QString& licenseNum,
                                       const QString& monitorOrgName) {
    // Trimmed so that blanks around a typed text do not become part of the condition.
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
    // Covers the stored columns and the calculated fields alike, without regard to case; -1 for an
    // unknown name.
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
        case LAST_UPDATE_TIME:
        case LICENSE_END_DATE:
        case GSP_END_DATE:
            return true;
        default:
            return false;
    }
}

LicenseList::LicenseList() = default;

LicenseList::~LicenseList() = default;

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
    // endsOfRecords judges its cache by size alone, so dates left here would be taken for those of
    // a new load with as many records.
    ends_.clear();
}

// Keeps a stored NULL apart from an empty text, which recordValue does not. The field must be a
// stored one, as its bit is taken without a range check.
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
    // `end` holds running offsets and a field starts where the one before ends: with ends 3, 8, 8,
    // field 1 is the five characters from 3 and field 2 is empty. The view does not own its
    // characters, so it must not outlive the loaded data.
    const quint32 start = field == 0 ? 0 : r.end[size_t(field - 1)];
    return QStringView(r.text + start, qsizetype(r.end[size_t(field)] - start));
}

QStringView LicenseList::view(int row, int field) const { return recordView(recordOf(row), field); }

bool LicenseList::isNull(int row, int field) const { return recordIsNull(recordOf(row), field); }

bool LicenseList::recordIsNull(int record, int field) const {
    if (field < 0 || field >= StoredFieldCount) return false;
    // Calculated fields have no bit of their own and never count as null.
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
    return shownUpdateDate(view(row, LAST_UPDATE_TIME)).toString();
}

QStringView LicenseList::shownUpdateDate(QStringView stamp) {
    // Stored as yyyy-MM-dd HH:mm:ss; the date is its first ten characters.
    if (stamp.size() >= 10 && stamp[4] == u'-' && stamp[7] == u'-') return stamp.left(10);
    return stamp;
}

const std::vector<LicenseExpiry::Ends>& LicenseList::endsOfRecords() const {
    if (ends_.size() == records_.size()) return ends_;
    // Sized before the parallel part, so that the vector does not move while each worker writes
    // its own range of elements.
    ends_.resize(records_.size());
    inParallel(records_.size(), 20000, [&](size_t first, size_t last) {
        for (size_t record = first; record < last; ++record)
            ends_[record] = LicenseExpiry::endsOf(recordView(int(record), LICENSE_END_DATE),
                                                  recordView(int(record), GSP_END_DATE),
                                                  recordView(int(record), IS_LOGOUT));
    });
    return ends_;
}

LicenseExpiry::Counts LicenseList::expiryCounts(const QDate& today) const {
    LicenseExpiry::Counts counts;
    const std::vector<LicenseExpiry::Ends>& ends = endsOfRecords();
    for (size_t record = 0; record < records_.size(); ++record) {
        // Forgotten records still have a place in `ends` and must be skipped, or the captions
        // would count licences no longer listed.
        if (forgotten_[record]) continue;
        const LicenseExpiry::Mark mark = LicenseExpiry::strongerMark(ends[record], today);
        if (mark == LicenseExpiry::Mark::Passed) ++counts.passed;
        if (mark == LicenseExpiry::Mark::Soon) ++counts.soon;
    }
    return counts;
}

bool LicenseList::matches(int index, const LicenseFilter& filter) const {
    const Record& record = records_[size_t(index)];
    struct RecordRow : LicenseRow {
        const Record& record;
        explicit RecordRow(const Record& r) : record(r) {}
        QStringView text(int column) const override {
            if (column < 0 || column >= StoredFieldCount) return {};
            const quint32 start = column == 0 ? 0 : record.end[size_t(column - 1)];
            return QStringView(record.text + start, qsizetype(record.end[size_t(column)] - start));
        }
    };
    auto holds = [&](int field, const QString& part) {
        if (part.isEmpty()) return true;
        // Needs no case for field 0, since the three columns tested below all have another column
        // before them.
        const quint32 start = record.end[size_t(field - 1)];
        return containsIgnoringAsciiCase(
            QStringView(record.text + start, qsizetype(record.end[size_t(field)] - start)), part);
    };
    if (!holds(CORP_NAME, filter.corpName) || !holds(LICENSE_NUM, filter.licenseNum) ||
        !holds(MONITOR_ORG_NAME, filter.monitorOrgName))
        return false;
    if (filter.group && !filter.group->contains(RecordRow(record))) return false;
    // Returning here spares a filter without an expiry condition the parsing of every record's
    // dates.
    if (filter.expiry == LicenseExpiry::Choice::All) return true;
    return LicenseExpiry::isChosen(
        filter.expiry,
        LicenseExpiry::strongerMark(endsOfRecords()[size_t(index)], filter.expiryDay));
}

// Leaves the filter and the shown rows alone; the result is in load order, whatever the list is
// sorted by.
std::vector<int> LicenseList::recordsMatching(const LicenseFilter& filter) const {
    std::vector<int> records;
    const bool all = filter.isEmpty();
    for (size_t record = 0; record < records_.size(); ++record)
        if (!forgotten_[record] && (all || matches(int(record), filter)))
            records.push_back(int(record));
    return records;
}

void LicenseList::rebuildShown() {
    shown_.clear();
    const bool all = filter_.isEmpty();
    for (size_t record = 0; record < records_.size(); ++record)
        if (!forgotten_[record] && (all || matches(int(record), filter_)))
            shown_.push_back(int(record));
    // The loop above restores load order, so a chosen sort has to be applied again; a sortField_
    // of -1 leaves the order of the statement.
    if (sortField_ >= 0) sort(sortField_, sortOrder_);
}

void LicenseList::setFilter(const LicenseFilter& filter) {
    filter_ = filter;
    rebuildShown();
}

std::vector<int> LicenseList::rowsOfRecords() const {
    // The reverse of shown_, with -1 for a record not shown: five records with shown_ {4, 1} give
    // {-1, 1, -1, -1, 0}.
    std::vector<int> rows(records_.size(), -1);
    for (size_t row = 0; row < shown_.size(); ++row) rows[size_t(shown_[row])] = int(row);
    return rows;
}

// Marks records instead of erasing them, because erasing would shift the numbers that shown_ and
// ends_ rely on. Numbers out of range are ignored and repeats change nothing. The remaining rows
// keep their order, so no new sort is needed.
void LicenseList::forgetRecords(const std::vector<int>& records) {
    for (int record : records)
        if (record >= 0 && size_t(record) < forgotten_.size()) forgotten_[size_t(record)] = true;
    std::erase_if(shown_, [&](int record) { return forgotten_[size_t(record)]; });
}
