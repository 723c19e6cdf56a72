/*
 * Presents the backup entries to a table view, one row for each entry, and formats times, kinds,
 * sizes and record counts only when the view asks for them.
 */
#include "register/BackupListModel.h"

void BackupListModel::setEntries(QList<DatabaseBackup::Entry> entries) {
    // The list is replaced as a whole, so views drop their indexes and selection; the caller has
    // to select a row again.
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

int BackupListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : int(entries_.size());
}

int BackupListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BackupListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= entries_.size()) return {};
    const DatabaseBackup::Entry& backup = entries_.at(index.row());
    if (role == Qt::TextAlignmentRole && (index.column() == Size || index.column() == Records))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case Time:
            return backup.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        case Kind:
            return DatabaseBackup::kindText(backup.kind);
        case Size:
            return sizeText(backup.size);
        case Records:
            // A negative count leaves the cell empty, while 0 is shown as 0.
            return backup.records < 0 ? QString() : QString::number(backup.records);
        default:
            return {};
    }
}

QVariant BackupListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Indexed by section, so the titles must stand in the order of the column constants used in
    // data.
    static const QString titles[] = {QStringLiteral("时间"), QStringLiteral("类型"),
                                     QStringLiteral("大小"), QStringLiteral("记录数")};
    return section >= 0 && section < ColumnCount ? titles[section] : QVariant();
}

QString BackupListModel::sizeText(qint64 bytes) {
    // From 1048576 bytes on, the size has one decimal: 1572864 bytes read "1.5 MB".
    if (bytes >= 1024 * 1024)
        return QStringLiteral("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
    // Rounds up to whole KB: 1 byte gives 1 KB, 1025 bytes give 2 KB, and 0 stays 0 KB.
    return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
}
