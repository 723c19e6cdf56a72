#pragma once

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>

class TitleMarkers;

// The grid's titles with the window's sort markers, and its row indicator.
class LicenseGridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit LicenseGridHeader(Qt::Orientation orientation, QWidget* parent = nullptr);
    void setMarkers(const TitleMarkers* markers) { markers_ = markers; }

signals:
    // The operator set a column's width with the mouse (dragged or
    // double-clicked a title's border).
    void widthSetByHand(int logicalIndex);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    const TitleMarkers* markers_ = nullptr;
    // A mouse button is down on the titles: widths changing now are the operator's.
    bool byHand_ = false;
};

// Cells of a row with a text colour of its own (a licence near or past its
// end date) keep that colour when selected: the colour becomes the
// highlight, under white text.
class LicenseGridCells : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// The read-only licence grid: whole rows, several at once. A click selects
// one row, Ctrl+click adds or removes a row, Shift+click selects the range
// from the current row; moving with the keyboard without Shift empties the
// selection, so the current row alone is never a selection.
class LicenseGrid : public QTableView {
    Q_OBJECT
public:
    explicit LicenseGrid(QWidget* parent = nullptr);

    LicenseGridHeader* titles() const { return titles_; }
    // Shown rows selected, in ascending order.
    QList<int> selectedRowNumbers() const;

signals:
    // A double click with the left button anywhere among the rows, also
    // below the last one.
    void dblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    LicenseGridHeader* titles_;
    LicenseGridHeader* indicator_;
};
