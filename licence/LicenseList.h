#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>
#include <Qt>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Statement.h"
#include "licence/LicenseColumns.h"
#include "licence/LicenseExpiry.h"
#include "licence/LicenseGroup.h"

class QCollator;
class QSqlDatabase;

// The search conditions of the licence list: every non-empty text must occur
// in its column, and the licence must carry the chosen expiry mark.
struct LicenseFilter {
    QString corpName;        // CORP_NAME
    QString licenseNum;      // LICENSE_NUM
    QString monitorOrgName;  // MONITOR_ORG_NAME
    // A group chosen in the statistics, on top of the search; none when null.
    std::shared_ptr<const LicenseGroup> group = nullptr;
    LicenseExpiry::Choice expiry = LicenseExpiry::Choice::All;
    QDate expiryDay{};  // the day the expiry marks are computed for

    bool isEmpty() const {
        return corpName.isEmpty() && licenseNum.isEmpty() && monitorOrgName.isEmpty() && !group &&
               expiry == LicenseExpiry::Choice::All;
    }
    // The conditions of the three search boxes: each text without leading and
    // trailing blanks (space and control characters), otherwise as typed.
    static LicenseFilter fromBoxes(const QString& corpName, const QString& licenseNum,
                                   const QString& monitorOrgName);
};

// Every row of S_license, read once in the list's base order and held in
// memory, so that searching and sorting need no further statement. A search
// narrows the rows shown; a sort rearranges them. Rows are addressed by
// their place among the rows shown.
class LicenseList {
public:
    // The 21 columns in the table's order, then the three calculated fields.
    // clang-format off
    enum Field {
#define PELVARIS_LICENSE_COLUMN(column) column,
        PELVARIS_LICENSE_COLUMNS(PELVARIS_LICENSE_COLUMN)
#undef PELVARIS_LICENSE_COLUMN
        StatusName,
        sWORKING_SCOPE,
        sSTOREHOUSE_ADDRESS,
        FieldCount
    };
    // clang-format on
    static constexpr int StoredFieldCount = StatusName;
    static_assert(StoredFieldCount == LicenseColumns::Count &&
                      int(LOGOUT_DATE) == int(LicenseColumns::LOGOUT_DATE),
                  "the stored fields are the table's columns, in its order");
    static constexpr int WorkingScopeBytes = 2048;       // of its GBK form
    static constexpr int StorehouseAddressChars = 2048;  // UTF-16 units

    LicenseList();
    ~LicenseList();
    LicenseList(const LicenseList&) = delete;
    LicenseList& operator=(const LicenseList&) = delete;

    static const QString& statement();
    // The field of that name, letter case ignored; -1 for none.
    static int fieldIndex(const QString& name);
    static QString fieldName(int field);
    // The fields a title click sorts by.
    static bool isSortable(int field);

    // Reads every row of the list's statement; the search filter stays. On
    // failure the list is left closed and DatabaseError is thrown.
    void open(const QSqlDatabase& connection);
    void close();
    bool isOpen() const { return open_; }

    // Rows shown: after the filter, in the order of the last sort or the base order.
    int count() const { return int(shown_.size()); }
    // Fetched rows still held, whatever the filter.
    int recordCount() const;

    QString value(int row, int field) const;
    // A stored column's text without copying it; empty for a calculated field.
    QStringView view(int row, int field) const;
    bool isNull(int row, int field) const;
    bool recordIsNull(int record, int field) const;
    // LAST_UPDATE_TIME as the grid shows it: yyyy-MM-dd.
    QString lastUpdateDate(int row) const;
    static QStringView shownUpdateDate(QStringView stamp);

    // The licences held, whatever the filter, by their expiry mark on `today`.
    LicenseExpiry::Counts expiryCounts(const QDate& today) const;

    const LicenseFilter& filter() const { return filter_; }
    bool filtered() const { return !filter_.isEmpty(); }
    void setFilter(const LicenseFilter& filter);

    // Rearranges the rows shown by the field; ties keep the base order. The
    // date fields sort by the day they name; texts that name none follow the
    // dates in either order, in their text order.
    void sort(int field, Qt::SortOrder order);
    // The field of the sort in force, or -1 (the base order).
    int sortField() const { return sortField_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }

    // The fetched record behind a shown row, and back (-1 when not shown).
    int recordOf(int row) const { return shown_[size_t(row)]; }
    std::vector<int> rowsOfRecords() const;
    QString recordValue(int record, int field) const;
    // A stored column of a fetched record without copying it; empty for a calculated field.
    QStringView recordView(int record, int field) const;
    // The fetched records still held that the filter lets through, in the base order.
    std::vector<int> recordsMatching(const LicenseFilter& filter) const;
    // The table row a fetched record was read from.
    qint64 recordRowId(int record) const { return records_[size_t(record)].rowId; }
    // A field of a fetched record as read: NULL as a null value, not as the
    // empty text.
    QVariant recordRead(int record, int field) const;
    // Drops fetched records that were deleted from the table.
    void forgetRecords(const std::vector<int>& records);

    // The calculated fields.
    static QString statusName(QStringView status);
    // The longest start of the text whose GBK form fits in `capacity` bytes,
    // never ending inside a character.
    static QString cutToGbkBytes(const QString& text, int capacity);
    // The start of the text of at most `capacity` units, never ending
    // between the two halves of a surrogate pair.
    static QString cutToUnits(const QString& text, int capacity);
    // Decodes UTF-8 into at most `size` units at `out` and returns the end;
    // every malformed byte becomes U+FFFD.
    static char16_t* decodeUtf8(const char* text, qsizetype size, char16_t* out);
    // Substring test with ASCII letters compared without regard to case and
    // every other character literally.
    static bool containsIgnoringAsciiCase(QStringView text, QStringView part);

private:
    struct Record {
        const char16_t* text = nullptr;  // the stored columns' texts run together
        std::array<quint32, StoredFieldCount> end{};
        quint32 nulls = 0;  // one bit per stored column that is NULL
        qint64 rowId = 0;
    };

    // Rows as SQLite hands them over, decoded on other threads while the
    // next rows are read.
    struct Batch;
    class Decoder;
    static void decode(Batch& batch);
    template <class TextOf>
    static void makeKeys(Batch& batch, size_t k, const QCollator& collator, TextOf textOf);

    QString calculated(QStringView stored, int field) const;
    // Each record's end dates, read on the first need after each opening.
    const std::vector<LicenseExpiry::Ends>& endsOfRecords() const;
    bool matches(int record, const LicenseFilter& filter) const;
    void rebuildShown();
    // Every record in a field's ascending order, records with equal keys in
    // the base order; and each record's rank, equal for equal keys.
    // The descending order reverses the first `reversible` records of the
    // ascending one and keeps the rest after them as they are.
    struct FieldOrder {
        std::vector<int> ascending;
        std::vector<qint64> ranks;
        size_t reversible = 0;
    };
    const FieldOrder& fieldOrder(int field);
    void makeDateOrder(int field, FieldOrder& order);

    bool open_ = false;
    std::vector<Record> records_;
    // The texts of all records, in blocks that never move.
    std::vector<std::unique_ptr<char16_t[]>> text_;
    // The records as they were read, in batches, with their sort keys.
    std::vector<std::unique_ptr<Batch>> batches_;
    std::vector<bool> forgotten_;
    std::vector<int> shown_;
    LicenseFilter filter_;
    int sortField_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    // Per sortable field, made on the first sort by the field after each opening.
    std::array<FieldOrder, StoredFieldCount> orders_;
    mutable std::vector<LicenseExpiry::Ends> ends_;
};
