/*
 * Draws and drives the licence table: headers with their own markers, selected cells that keep a
 * warning colour, and a selection that plain keyboard movement empties. One header class serves
 * both directions, painting sort triangles across the top and a current-row triangle down the
 * side. LicenseGrid creates both headers and the delegate as its children, and repaints the side
 * header when the current row changes. The mouse handlers of the header hold a flag around the
 * base class's work, so that resizes by hand can be told from resizes by code.
 */
#include "register/LicenseGrid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionHeader>

#include <algorithm>

#include "register/TitleMarkers.h"

namespace {

constexpr int kMarkerWidth = 12;

// The triangle takes the box's full width but half its height: in an 8 by 10 box it is 8 wide and
// 5 high, centred.
void drawTriangle(QPainter* painter, const QRectF& box, bool up, const QColor& color) {
    QPainterPath path;
    const QPointF c = box.center();
    const qreal h = box.height() / 2;
    const qreal w = box.width() / 2;
    if (up) {
        path.moveTo(c.x() - w, c.y() + h / 2);
        path.lineTo(c.x() + w, c.y() + h / 2);
        path.lineTo(c.x(), c.y() - h / 2);
    } else {
        path.moveTo(c.x() - w, c.y() - h / 2);
        path.lineTo(c.x() + w, c.y() - h / 2);
        path.lineTo(c.x(), c.y() + h / 2);
    }
    path.closeSubpath();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawPath(path);
    painter->restore();
}

}  // namespace

LicenseGridHeader::LicenseGridHeader(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent) {
    // sectionResized also fires for widths set by code; byHand_ lets through only those that
    // change during a mouse action.
    connect(this, &QHeaderView::sectionResized, this, [this](int logicalIndex) {
        if (byHand_) emit widthSetByHand(logicalIndex);
    });
}

void LicenseGridHeader::mousePressEvent(QMouseEvent* event) {
    // The flag must be set before the base class sees the press, as a drag starts there and its
    // resizes follow until the release.
    byHand_ = event->button() == Qt::LeftButton;
    QHeaderView::mousePressEvent(event);
}

void LicenseGridHeader::mouseReleaseEvent(QMouseEvent* event) {
    // The base class goes first, so that a resize made while it handles the release still counts
    // as the operator's.
    QHeaderView::mouseReleaseEvent(event);
    byHand_ = false;
}

void LicenseGridHeader::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click on a border fits the column inside the base call, so the flag is needed just
    // for that call.
    byHand_ = event->button() == Qt::LeftButton;
    QHeaderView::mouseDoubleClickEvent(event);
    byHand_ = false;
}

// Replaces the base painting completely: background first, then the label in a narrowed rectangle,
// then the marker.
void LicenseGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) return;
    QStyleOptionHeader option;
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect;
    // The style's own sort arrow is switched off, since the marker drawn below takes its place.
    option.sortIndicator = QStyleOptionHeader::None;
    if (orientation() == Qt::Vertical) option.text.clear();
    const QStyle* style = this->style();
    style->drawControl(QStyle::CE_HeaderSection, &option, painter, this);

    const QColor ink = palette().color(QPalette::WindowText);
    if (orientation() == Qt::Vertical) {
        // The indicator: a right-pointing triangle at the current row.
        const QAbstractItemView* view = qobject_cast<const QAbstractItemView*>(parentWidget());
        // The section number is compared directly with the model row, which holds as long as no
        // rows are moved in the vertical header.
        if (view && view->currentIndex().isValid() && view->currentIndex().row() == logicalIndex) {
            const QRectF box(rect.center().x() - 3, rect.center().y() - 4, 7, 8);
            QPainterPath path;
            path.moveTo(box.left(), box.top());
            path.lineTo(box.right(), box.center().y());
            path.lineTo(box.left(), box.bottom());
            path.closeSubpath();
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(ink);
            painter->drawPath(path);
            painter->restore();
        }
        return;
    }

    const TitleMarkers::Marker marker =
        markers_ ? markers_->marker(logicalIndex) : TitleMarkers::Marker::None;
    QStyleOptionHeader label = option;
    label.rect = style->subElementRect(QStyle::SE_HeaderLabel, &option, this);
    // Long titles give way to the marker instead of running under it. The max keeps the rectangle
    // from turning inside out in a column narrower than the marker.
    if (marker != TitleMarkers::Marker::None)
        label.rect.setRight(std::max(label.rect.left(), label.rect.right() - kMarkerWidth));
    style->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);
    if (marker != TitleMarkers::Marker::None) {
        // With the section's right edge at 99 the box runs from 89 to 97, inside the 12 pixels
        // taken from the label.
        const QRectF box(rect.right() - kMarkerWidth + 2, rect.center().y() - 5, 8, 10);
        drawTriangle(painter, box, marker == TitleMarkers::Marker::Up, ink);
    }
}

void LicenseGridCells::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
    // The base class has to fill the option first; the palette changes below would otherwise be
    // made on an option not yet set up.
    QStyledItemDelegate::initStyleOption(option, index);
    if (!(option->state & QStyle::State_Selected)) return;
    const QVariant ink = index.data(Qt::ForegroundRole);
    // A row without a text colour of its own has no brush here and keeps the normal highlight.
    if (!ink.canConvert<QBrush>()) return;
    option->palette.setBrush(QPalette::Highlight, ink.value<QBrush>());
    option->palette.setColor(QPalette::HighlightedText, Qt::white);
}

LicenseGrid::LicenseGrid(QWidget* parent)
    : QTableView(parent),
      titles_(new LicenseGridHeader(Qt::Horizontal, this)),
      indicator_(new LicenseGridHeader(Qt::Vertical, this)) {
    setHorizontalHeader(titles_);
    setVerticalHeader(indicator_);
    titles_->setSectionsClickable(true);
    titles_->setHighlightSections(false);
    titles_->setDefaultAlignment(Qt::AlignCenter);
    titles_->setSectionResizeMode(QHeaderView::Interactive);
    // Columns move by dragging their titles.
    titles_->setSectionsMovable(true);
    titles_->setStretchLastSection(false);
    indicator_->setSectionResizeMode(QHeaderView::Fixed);
    indicator_->setHighlightSections(false);
    // The side header is just wide enough for the triangle; its default section size sets the
    // height of the rows.
    indicator_->setFixedWidth(12);
    indicator_->setDefaultSectionSize(fontMetrics().height() + 4);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setWordWrap(false);
    // Tab leaves the grid for the next control instead of walking through the cells.
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view does not take ownership of a delegate, so the grid is given as its parent to have
    // it deleted.
    setItemDelegate(new LicenseGridCells(this));
}

QList<int> LicenseGrid::selectedRowNumbers() const {
    QList<int> rows;
    // There is no selection model until a model has been set.
    if (!selectionModel()) return rows;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row) rows << row;
    std::sort(rows.begin(), rows.end());
    // A selection may hold several ranges for the same row, in the order they were made. Ranges
    // 5-6, 2-3 and 5-5 give 2, 3, 5, 6.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QItemSelectionModel::SelectionFlags LicenseGrid::selectionCommand(const QModelIndex& index,
                                                                  const QEvent* event) const {
    if (event && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Home:
            case Qt::Key_End:
                // Clear without Select moves the current row and leaves nothing selected. With
                // Shift the base class decides, and extends the range.
                if (!(key->modifiers() & Qt::ShiftModifier)) return QItemSelectionModel::Clear;
                break;
            default:
                break;
        }
    }
    return QTableView::selectionCommand(index, event);
}

void LicenseGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit dblClick();
}

void LicenseGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // The base class does not repaint the side header for this, so the triangle would stay at the
    // old row. A move within one row needs no repaint.
    if (previous.row() != current.row()) indicator_->viewport()->update();
}
