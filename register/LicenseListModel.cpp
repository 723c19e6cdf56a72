/*
 * Presents a LicenseList to Qt's item views as a flat table, reading the list through a reference
 * and keeping no copy of it. A column number is turned into a list field by one table, which also
 * supplies titles, widths and sort fields. Cell text, colour and tooltip are worked out anew on
 * each request. Because views cache row positions, a change to the rows goes through replaceRows
 * or sortRows, which announce it before and after.
 */
#include "register/LicenseListModel.h"

#include <QBrush>

#include <array>

#include "core/Clock.h"
#include "licence/LicenseExpiry.h"

namespace {

struct Column {
    int field;
    const char16_t* title;
    int width;
};

// The position in this array is the column number. An entry left out would still compile, since
// the rest of the array is zero-filled, and would leave a column with a null title and width 0.
const std::array<Column, LicenseListModel::ColumnCount> kColumns = {{
    {LicenseList::CORP_NAME, u"企业名称", 178},
    {LicenseList::LICENSE_NUM, u"许可证号", 102},
    {LicenseList::REG_ADDRESS, u"注册地址", 139},
    {LicenseList::CORPORATION, u"法人代表", 82},
    {LicenseList::GSP_NUM, u"GSP证书号", 63},
    {LicenseList::StatusName, u"是否上传", 58},
    {LicenseList::LAST_UPDATE_TIME, u"最近更新时间", 97},
    {LicenseList::LICENSE_END_DATE, u"许可证有效期止", 96},
    {LicenseList::GSP_END_DATE, u"GSP有效期止", 98},
}};

bool validColumn(int column) { return column >= 0 && column < LicenseListModel::ColumnCount; }

// A longer text is cut, never between the halves of a surrogate pair, and
// ends in an ellipsis.
QString shownText(QStringView text) {
    if (text.size() <= LicenseListModel::MaxShownUnits) return text.toString();
    // One unit is kept for the ellipsis: 299 units and the ellipsis make 300. If the 299th is the
    // first half of a pair, it goes too, leaving 298 and the ellipsis.
    qsizetype units = LicenseListModel::MaxShownUnits - 1;
    if (text[units - 1].isHighSurrogate()) --units;
    return text.left(units).toString() + QChar(0x2026);
}

}  // namespace

LicenseListModel::LicenseListModel(LicenseList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {}

int LicenseListModel::fieldOfColumn(int column) {
    return validColumn(column) ? kColumns[size_t(column)].field : -1;
}

int LicenseListModel::sortFieldOfColumn(int column) {
    const int field = fieldOfColumn(column);
    // "是否上传" sorts by the upload state itself, not by the text shown.
    if (field == LicenseList::StatusName) return LicenseList::STATUS;
    return LicenseList::isSortable(field) ? field : -1;
}

QString LicenseListModel::title(int column) {
    return validColumn(column) ? QString::fromUtf16(kColumns[size_t(column)].title) : QString();
}

int LicenseListModel::designWidth(int column) {
    return validColumn(column) ? kColumns[size_t(column)].width : 0;
}

QString LicenseListModel::cellText(const LicenseList& list, int row, int column) {
    const int field = fieldOfColumn(column);
    if (field < 0) return {};
    if (field == LicenseList::LAST_UPDATE_TIME) return shownText(list.lastUpdateDate(row));
    // Taken before the null test and passed on whole, without the cut the other fields get.
    if (field == LicenseList::StatusName) return list.value(row, field);
    if (list.isNull(row, field)) return QString();
    return shownText(list.view(row, field));
}

int LicenseListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : list_.count();
}

int LicenseListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LicenseListModel::data(const QModelIndex& index, int role) const {
    // The row is checked against the list's present count, so an index kept from a longer list
    // gives an empty value instead of reading past the end.
    if (!index.isValid() || index.row() >= list_.count() || !validColumn(index.column())) return {};
    const int row = index.row();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return cellText(list_, row, index.column());
        case Qt::ForegroundRole: {
            const QColor color = markColor(expiryOf(row).mark);
            // An empty variant leaves the view to its own text colour; a brush made from an
            // invalid colour would not.
            return color.isValid() ? QVariant(QBrush(color)) : QVariant();
        }
        case Qt::ToolTipRole: {
            const QString note = expiryOf(row).note;
            return note.isEmpty() ? QVariant() : QVariant(note);
        }
        default:
            return {};
    }
}

// Judges the row from both end dates and the logout field. Today's date is asked for on each call,
// so no stored mark can go stale while the window stays open.
LicenseExpiry::RowMark LicenseListModel::expiryOf(int row) const {
    return LicenseExpiry::markOf(list_.view(row, LicenseList::LICENSE_END_DATE),
                                 list_.view(row, LicenseList::GSP_END_DATE),
                                 list_.view(row, LicenseList::IS_LOGOUT), Clock::today());
}

QColor LicenseListModel::markColor(LicenseExpiry::Mark mark) {
    switch (mark) {
        case LicenseExpiry::Mark::Passed:
            return QColor(0xC0, 0x00, 0x00);  // red
        case LicenseExpiry::Mark::Soon:
            return QColor(0xB0, 0x58, 0x00);  // dark orange, still readable on white
        default:
            return {};
    }
}

QVariant LicenseListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return title(section);
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags LicenseListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// Carries the views' persistent indexes over the sort by record, as row numbers change and records
// do not. If a selected row 2 holds record 7 and rowOf[7] is 0 after the sort, its index moves to
// row 0 and keeps its column.
void LicenseListModel::sortRows(int field, Qt::SortOrder order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal above, because selection models answer it by storing their selection
    // as persistent indexes. Read earlier, the list would miss those.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> records;
    records.reserve(size_t(before.size()));
    for (const QModelIndex& index : before) records.push_back(list_.recordOf(index.row()));
    try {
        list_.sort(field, order);
    } catch (...) {
        // The views have been told that a change began, so it must be closed on failure too. The
        // persistent indexes stay as they were.
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        throw;
    }
    if (!before.isEmpty()) {
        const std::vector<int> rowOf = list_.rowsOfRecords();
        QModelIndexList after;
        after.reserve(before.size());
        for (qsizetype i = 0; i < before.size(); ++i)
            after << index(rowOf[size_t(records[size_t(i)])], before[i].column());
        // Must come before layoutChanged, on which the views read their indexes back.
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
