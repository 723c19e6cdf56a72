/*
 * Shows recorded changes in two linked grids and lets the operator undo an action or export its
 * records. RefreshHistory reads the database and fills the upper model, then selects a row; that
 * selection triggers batchChosen, which fills the lower model and sets the buttons. Whether
 * licenseRowId_ holds a value switches between whole operator actions and one licence's changes,
 * and in the second case licenseChanges_ backs both grids. The constructor already reads the
 * history, so the database must be open before the dialog is created.
 */
#include "register/History.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "core/DatabaseReason.h"
#include "core/Dispatch.h"
#include "core/Dm.h"
#include "core/Failure.h"
#include "core/Modal.h"
#include "core/Share.h"
#include "exchange/HistoryExport.h"
#include "exchange/workbook/WorkbookError.h"
#include "licence/HistoryUndo.h"
#include "register/HistoryModels.h"
#include "register/SaveTarget.h"
#include "register/WindowButton.h"

namespace {

QSqlDatabase& connection() { return TfrmDm::opened().adoConn; }

// The view doesn't own its model, which belongs to the dialog. The grid itself has no parent until
// the splitter takes it.
QTableView* historyGrid(const char* name, const QString& accessibleName,
                        QAbstractItemModel* model) {
    auto* grid = new QTableView;
    grid->setObjectName(QString::fromLatin1(name));
    grid->setAccessibleName(accessibleName);
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setWordWrap(false);
    grid->verticalHeader()->hide();
    // Every row is as high as the first: many rows stay quick.
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

// A licence's change as a row of the upper grid.
HistoryBatch asBatchRow(const HistoryChange& change) {
    // Undo state isn't copied: enableUndo tests licenseRowId_ before it looks at a row's undoable
    // flag. One change concerns one record, hence the count of 1.
    HistoryBatch row;
    row.id = change.batchId;
    row.time = change.time;
    row.actions = change.action;
    row.source = change.source;
    row.operatorName = change.operatorName;
    row.records = 1;
    return row;
}

}  // namespace

TfrmHistory::TfrmHistory(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(QStringLiteral("操作记录"));

    batches_ = new HistoryBatchModel(this);
    changes_ = new HistoryChangeModel(this);
    grdBatches = historyGrid("grdBatches", QStringLiteral("操作列表"), batches_);
    grdChanges = historyGrid("grdChanges", QStringLiteral("记录变更"), changes_);
    const int batchWidths[] = {150, 150, 200, 150};
    for (int c = 0; c < 4; ++c) grdBatches->setColumnWidth(c, batchWidths[c]);
    // The source (an import's file name) takes the room the window gives.
    grdBatches->horizontalHeader()->setStretchLastSection(false);
    grdBatches->horizontalHeader()->setSectionResizeMode(HistoryBatchModel::Source,
                                                         QHeaderView::Stretch);
    grdBatches->setColumnWidth(HistoryBatchModel::Records, 70);
    const int changeWidths[] = {150, 200, 80};
    for (int c = 0; c < 3; ++c) grdChanges->setColumnWidth(c, changeWidths[c]);
    // A view gets its selection model along with its model, so this connection must follow
    // historyGrid. It must also precede the first RefreshHistory, whose row selection fills the
    // lower grid through it.
    connect(grdBatches->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TfrmHistory::batchChosen);

    btnUndo = windowButton("btnUndo", HistoryUndo::commandCaption());
    btnExport = windowButton("btnExport", QStringLiteral("导出..."));
    btnClose = windowButton("btnClose", QStringLiteral("关闭"));
    connect(btnUndo, &QPushButton::clicked, this, &TfrmHistory::btnUndoClick);
    connect(btnExport, &QPushButton::clicked, this, &TfrmHistory::btnExportClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(grdBatches);
    splitter->addWidget(grdChanges);
    splitter->setChildrenCollapsible(false);
    splitter->setSizes({220, 300});
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnUndo);
    buttons->addWidget(btnExport);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* column = new QVBoxLayout(this);
    column->addWidget(splitter, 1);
    column->addLayout(buttons);
    resize(900, 600);
    RefreshHistory();
}

// Nothing clears licenseRowId_ again, so the dialog stays in the licence view once this has run.
// The refresh replaces the full list that the constructor loaded.
void TfrmHistory::ShowLicense(qint64 rowId) {
    licenseRowId_ = rowId;
    btnUndo->hide();
    RefreshHistory();
}

void TfrmHistory::RefreshHistory() {
    // Read before setBatches, because the model reset drops the current row. With no row chosen,
    // -1 becomes 0 and the top row gets selected.
    const int chosen = std::max(ChosenRow(), 0);
    LicenseHistory history(connection());
    if (licenseRowId_) {
        // Filled before the upper model is, since batchChosen looks up the chosen row number in
        // this vector.
        licenseChanges_ = history.changesOfLicense(*licenseRowId_);
        std::vector<HistoryBatch> rows;
        rows.reserve(licenseChanges_.size());
        for (const HistoryChange& change : licenseChanges_) rows.push_back(asBatchRow(change));
        batches_->setBatches(std::move(rows));
    } else {
        batches_->setBatches(history.batches());
    }
    // A model reset clears the current row without a signal, so the old records are removed here;
    // with an empty list nothing else would do it.
    changes_->setChanges({});
    // The row number is what is kept, capped to the new list: with row 5 chosen and 4 rows left,
    // min(5, 3) selects row 3.
    if (batches_->rowCount() > 0) grdBatches->selectRow(std::min(chosen, batches_->rowCount() - 1));
    // Needed for an empty list, where no row is selected and batchChosen doesn't run.
    enableUndo();
}

int TfrmHistory::ChosenRow() const {
    const QModelIndex current = grdBatches->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TfrmHistory::batchChosen() {
    Dispatch([this] {
        const int row = ChosenRow();
        if (row < 0) {
            changes_->setChanges({});
        } else if (licenseRowId_) {
            // Row n of the upper grid was built from element n of licenseChanges_, so no query is
            // needed.
            changes_->setChanges({licenseChanges_.at(row)});
        } else {
            // A large import takes a moment to read.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // The guard also restores the cursor when the query throws.
            const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
            changes_->setChanges(
                LicenseHistory(connection()).changesOfBatch(batches_->batch(row).id));
        }
        enableUndo();
    });
}

void TfrmHistory::enableUndo() {
    const int row = ChosenRow();
    // The order matters: row >= 0 must be tested before batch(row) is called with it.
    btnUndo->setEnabled(!licenseRowId_ && row >= 0 && batches_->batch(row).undoable &&
                        TfrmDm::opened().readOnlyReason().isEmpty());
    btnExport->setEnabled(row >= 0);
}

void TfrmHistory::btnUndoClick() {
    Dispatch([this] {
        const int row = ChosenRow();
        // This slot is public and can be called without the button, so the conditions for using
        // the row are tested again.
        if (row < 0 || licenseRowId_) return;
        TShare& share = TShare::instance();
        const QString readOnly = TfrmDm::opened().readOnlyReason();
        // The steps below count on ShowWarningAndAbort not returning; there is no return statement
        // after it here or at the later refusals.
        if (!readOnly.isEmpty()) share.ShowWarningAndAbort(readOnly, QStringLiteral("失败"));
        HistoryUndo undo(connection());
        // The id is kept rather than the row, so the plan and the run concern the same batch.
        const qint64 batch = batches_->batch(row).id;
        const UndoPlan plan = undo.plan(batch);
        if (!plan.refusal.isEmpty())
            share.ShowWarningAndAbort(plan.refusal, QStringLiteral("提示"));
        if (!share.Confirm(HistoryUndo::confirmation(plan), HistoryUndo::confirmationTitle(),
                           false))
            return;
        UndoOutcome outcome;
        try {
            outcome = undo.run(batch);
        } catch (const DatabaseError& failure) {
            share.ShowWarningAndAbort(
                DatabaseReason::message(QStringLiteral("撤销失败"), failure.text()),
                QStringLiteral("失败"));
        }
        // The run carries its own refusal, separate from the plan's, which was worked out before
        // the operator answered the question.
        if (!outcome.refusal.isEmpty())
            share.ShowWarningAndAbort(outcome.refusal, QStringLiteral("提示"));
        share.ShowInfo(HistoryUndo::closing(outcome), QStringLiteral("提示"));
        // Reached only after a completed undo, so the grids and the register's list aren't read
        // again after a refusal, a failure or a declined question.
        RefreshHistory();
        emit registerChanged();
    });
}

void TfrmHistory::btnExportClick() {
    Dispatch([this] {
        const QString target = SaveTarget::chooseXlsx(QStringLiteral("导出操作记录"));
        // An empty path ends the command without a message.
        if (target.isEmpty()) return;
        // The records below with their changes: of the chosen action, or the licence's own.
        const std::vector<HistoryChange>& shown =
            licenseRowId_ ? licenseChanges_ : changes_->changes();
        // In the licence view the whole list is written, although the lower grid shows just the
        // chosen change. Only a WorkbookError is turned into the message below; other exceptions
        // pass on to Dispatch.
        try {
            HistoryExport::write(target, HistoryExport::changeTitles(),
                                 HistoryExport::changeRows(shown), HistoryExport::workFolder());
        } catch (const WorkbookError& failure) {
            TShare::instance().ShowWarningAndAbort(QStringLiteral("导出失败\n") + failure.text(),
                                                   QStringLiteral("失败"));
        }
    });
}
