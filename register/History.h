#pragma once

#include <QDialog>

#include <optional>
#include <vector>

#include "licence/LicenseHistory.h"

class HistoryBatchModel;
class HistoryChangeModel;
class QPushButton;
class QTableView;

// "操作记录": the register's changes, one operator action a row in the upper
// grid, the records of the chosen one with their changed fields below; an
// action may be undone. Shown for one licence (from its editor) it lists that
// licence's changes the same way, without the undo.
class TfrmHistory : public QDialog {
    Q_OBJECT
public:
    explicit TfrmHistory(QWidget* parent = nullptr);

    // Shows the changes of the licence on that S_license rowid only.
    void ShowLicense(qint64 rowId);
    // Re-reads both grids, keeping the chosen action where it still is.
    void RefreshHistory();

signals:
    // An undo changed the register: its list must be read again.
    void registerChanged();

public slots:
    void btnUndoClick();
    void btnExportClick();

private:
    void batchChosen();
    // The chosen row of the upper grid, or -1.
    int ChosenRow() const;
    void enableUndo();

    std::optional<qint64> licenseRowId_;
    // The licence's changes, one a row of the upper grid (licence view only).
    std::vector<HistoryChange> licenseChanges_;
    HistoryBatchModel* batches_;
    HistoryChangeModel* changes_;
    QTableView* grdBatches;
    QTableView* grdChanges;
    QPushButton* btnUndo;
    QPushButton* btnExport;
    QPushButton* btnClose;
};
