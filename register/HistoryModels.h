#pragma once

#include <QAbstractTableModel>

#include <vector>

#include "licence/LicenseHistory.h"

// The upper grid of the history window: one operator action a row, as loaded.
class HistoryBatchModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Action, Source, Operator, Records, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void setBatches(std::vector<HistoryBatch> batches);
    const HistoryBatch& batch(int row) const { return batches_.at(row); }

    // Its actions, "（已撤销）" after those of a batch taken back.
    static QString actionText(const HistoryBatch& batch);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::vector<HistoryBatch> batches_;
};

// The lower grid: the records of the chosen action, one a row, with the
// fields that changed as "字段：旧值 → 新值". The texts are made when a row
// is painted, so an import of many records loads at once.
class HistoryChangeModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { LicenseNum, CorpName, Action, Changes, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void setChanges(std::vector<HistoryChange> changes);
    const std::vector<HistoryChange>& changes() const { return changes_; }

    // Every changed field of the record, separated by "；".
    static QString changesText(const HistoryChange& change);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::vector<HistoryChange> changes_;
};
