#pragma once

#include <QAbstractTableModel>
#include <QColor>

#include "licence/LicenseExpiry.h"
#include "licence/LicenseList.h"

// The licence list as the grid shows it: nine columns over the rows shown.
// A row whose licence or GSP certificate has passed its end date shows in
// red, one that ends soon in dark orange, with a tooltip naming the dates.
class LicenseListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 9;
    // A cell shows at most this many characters of its text, so that painting
    // stays quick; the editor and the export have the whole text.
    static constexpr int MaxShownUnits = 300;

    explicit LicenseListModel(LicenseList& list, QObject* parent = nullptr);

    // The list field behind a grid column (StatusName for "是否上传").
    static int fieldOfColumn(int column);
    // The field a click on the column's title sorts by; -1 for none.
    static int sortFieldOfColumn(int column);
    static QString title(int column);
    // Design width in pixels at 96 dots per inch.
    static int designWidth(int column);
    // A cell's text as the grid shows it.
    static QString cellText(const LicenseList& list, int row, int column);
    // The text colour of a marked row; invalid for none.
    static QColor markColor(LicenseExpiry::Mark mark);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Runs a change that replaces the rows shown (open, filter, forgetting
    // deleted records); views lose their selection.
    template <class Change>
    void replaceRows(Change&& change) {
        beginResetModel();
        try {
            change();
        } catch (...) {
            endResetModel();
            throw;
        }
        endResetModel();
    }
    // Sorts the rows shown; views keep their current and selected rows.
    void sortRows(int field, Qt::SortOrder order);

private:
    LicenseExpiry::RowMark expiryOf(int row) const;

    LicenseList& list_;
};
