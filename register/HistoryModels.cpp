/*
 * Two flat, read-only table models that hold their rows in memory and turn them into text for the
 * history grids. The dialog hands over a complete vector each time, and the model swaps it in
 * within a reset, so attached views drop their current row and selection. Column numbers come from
 * each class's own enumeration, which the switch in data and the header titles both follow.
 */
#include "register/HistoryModels.h"

#include <QStringList>

namespace {

// More than the widest screen shows of a cell.
constexpr int kShownCharacters = 400;

}  // namespace

void HistoryBatchModel::setBatches(std::vector<HistoryBatch> batches) {
    beginResetModel();
    batches_ = std::move(batches);
    endResetModel();
}

// The undone mark is added for display only; the stored action text stays as it was read.
QString HistoryBatchModel::actionText(const HistoryBatch& batch) {
    return batch.undone ? batch.actions + QStringLiteral("（已撤销）") : batch.actions;
}

// A valid parent means a cell, and cells have no children, so the count is 0 as Qt expects of a
// table.
int HistoryBatchModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(batches_.size());
}

int HistoryBatchModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryBatchModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const HistoryBatch& batch = batches_[index.row()];
    // Must come before the role filter below, which would discard the alignment request.
    if (role == Qt::TextAlignmentRole && index.column() == Records)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
        case Time:
            return batch.time;
        case Action:
            return actionText(batch);
        case Source:
            return batch.source;
        case Operator:
            return batch.operatorName;
        case Records:
            return batch.records;
        default:
            return {};
    }
}

QVariant HistoryBatchModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Indexed by column number, so a new or moved column needs its title at the same position.
    static const QString titles[] = {QStringLiteral("时间"), QStringLiteral("操作"),
                                     QStringLiteral("来源"), QStringLiteral("操作员"),
                                     QStringLiteral("记录数")};
    return section >= 0 && section < ColumnCount ? titles[section] : QVariant();
}

void HistoryChangeModel::setChanges(std::vector<HistoryChange> changes) {
    beginResetModel();
    changes_ = std::move(changes);
    endResetModel();
}

// Joins title and change for each field: two fields titled A and B give "A：…；B：…", and a change
// without fields gives an empty string.
QString HistoryChangeModel::changesText(const HistoryChange& change) {
    QStringList fields;
    for (const FieldChange& field : change.fields)
        fields << field.title + QStringLiteral("：") + LicenseHistory::changeText(field);
    return fields.join(QStringLiteral("；"));
}

int HistoryChangeModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(changes_.size());
}

int HistoryChangeModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryChangeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // The tooltip role is let through so that text cut off in a narrow cell can still be read in
    // full.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const HistoryChange& change = changes_[index.row()];
    switch (index.column()) {
        case LicenseNum:
            return change.licenseNum;
        case CorpName:
            return change.corpName;
        case Action:
            return change.action;
        case Changes: {
            // Built anew on each request. A text of 400 characters is shown whole, while one of
            // 401 is cut to its first 400 plus an ellipsis; the tooltip is never cut.
            const QString text = changesText(change);
            // A long list of fields reads better one to a line.
            if (role == Qt::ToolTipRole) return QString(text).replace(QStringLiteral("；"), "\n");
            // The cell shows what fits its width; eliding the whole text would be slow.
            return text.size() > kShownCharacters ? text.left(kShownCharacters) + u'…' : text;
        }
        default:
            return {};
    }
}

QVariant HistoryChangeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const QString titles[] = {QStringLiteral("许可证编号"), QStringLiteral("企业名称"),
                                     QStringLiteral("操作"), QStringLiteral("变更内容")};
    return section >= 0 && section < ColumnCount ? titles[section] : QVariant();
}
