#pragma once

#include <QAbstractTableModel>
#include <QList>

#include "core/DatabaseBackup.h"

// The backups of the register as the backup window's grid shows them:
// 时间, 类型, 大小, 记录数, newest first.
class BackupListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Kind, Size, Records, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void setEntries(QList<DatabaseBackup::Entry> entries);
    const DatabaseBackup::Entry& entry(int row) const { return entries_.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // "12.5 MB", "340 KB".
    static QString sizeText(qint64 bytes);

private:
    QList<DatabaseBackup::Entry> entries_;
};
