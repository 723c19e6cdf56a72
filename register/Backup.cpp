/*
 * Builds the backup window and carries out its commands, each slot running its work inside
 * Dispatch. Copying and restoring a listed backup act on the selected row, while a backup by hand
 * and a restore from a file need no selection. Both restore commands meet in RestoreFrom, which
 * prepares the file, asks, replaces the register and only then tells the rest of the program.
 * RefreshList reads the folder again after a backup or a restore and brings the buttons into line
 * with the selection.
 */
#include "register/Backup.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "core/Clock.h"
#include "core/DatabaseBackup.h"
#include "core/Dispatch.h"
#include "core/Dm.h"
#include "core/Failure.h"
#include "core/Modal.h"
#include "core/RegisterRestore.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "register/BackupListModel.h"
#include "register/WindowButton.h"

namespace {

const QString kTimePattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString databasePath() { return TSystemInfo::instance().DatabasePath(); }

// A read-only register refuses every restore with its reason.
void refuseWhenReadOnly() {
    // The reason serves as the flag too: an empty text means the register can be written. Callers
    // go straight on to the restore, so they rely on ShowWarningAndAbort not returning.
    const QString reason = TfrmDm::opened().readOnlyReason();
    if (!reason.isEmpty()) TShare::instance().ShowWarningAndAbort(reason, QStringLiteral("提示"));
}

}  // namespace

TfrmBackup::TfrmBackup(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmBackup"));
    setWindowTitle(QStringLiteral("备份与恢复"));

    backups_ = new BackupListModel(this);
    // Made without a parent; the dialog becomes its owner when the layout below takes it in.
    grdBackups = new QTableView;
    grdBackups->setObjectName(QStringLiteral("grdBackups"));
    grdBackups->setAccessibleName(QStringLiteral("备份列表"));
    grdBackups->setModel(backups_);
    grdBackups->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdBackups->setSelectionMode(QAbstractItemView::SingleSelection);
    grdBackups->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdBackups->verticalHeader()->hide();
    grdBackups->horizontalHeader()->setStretchLastSection(true);
    grdBackups->setColumnWidth(BackupListModel::Time, 160);
    grdBackups->setColumnWidth(BackupListModel::Kind, 80);
    grdBackups->setColumnWidth(BackupListModel::Size, 90);

    btnBackupNow = windowButton("btnBackupNow", QStringLiteral("立即备份"));
    btnCopyTo = windowButton("btnCopyTo", QStringLiteral("复制到..."));
    btnRestoreBackup = windowButton("btnRestoreBackup", QStringLiteral("从备份恢复..."));
    btnRestoreFile = windowButton("btnRestoreFile", QStringLiteral("从文件恢复..."));
    btnClose = windowButton("btnClose", QStringLiteral("关闭"));
    connect(btnBackupNow, &QPushButton::clicked, this, &TfrmBackup::btnBackupNowClick);
    connect(btnCopyTo, &QPushButton::clicked, this, &TfrmBackup::btnCopyToClick);
    connect(btnRestoreBackup, &QPushButton::clicked, this, &TfrmBackup::btnRestoreBackupClick);
    connect(btnRestoreFile, &QPushButton::clicked, this, &TfrmBackup::btnRestoreFileClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {btnBackupNow, btnCopyTo, btnRestoreBackup, btnRestoreFile})
        buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* column = new QVBoxLayout(this);
    column->addWidget(grdBackups, 1);
    column->addLayout(buttons);
    resize(600, 380);

    // This button does not depend on the selection, so it is set once here and enableCommands
    // leaves it alone.
    const bool writable = TfrmDm::opened().readOnlyReason().isEmpty();
    btnRestoreFile->setEnabled(writable);
    // The selection model exists only since setModel. Setting another model later would create a
    // new one, and this connection would stay with the old.
    connect(grdBackups->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmBackup::enableCommands);
    // Comes last because it selects a row and switches buttons, which must all exist by then.
    RefreshList();
}

void TfrmBackup::RefreshList() {
    backups_->setEntries(DatabaseBackup::list(DatabaseBackup::folderOf(databasePath())));
    // Filling the model resets it and drops the selection, so the first row is selected anew.
    if (backups_->rowCount() > 0) grdBackups->selectRow(0);
    // Called directly because a reset clears the selection without selectionChanged. With an empty
    // list nothing else would disable the buttons.
    enableCommands();
}

int TfrmBackup::SelectedRow() const {
    const QModelIndexList rows = grdBackups->selectionModel()->selectedRows();
    // Selection is limited to one row, so the first is the only one.
    return rows.isEmpty() ? -1 : rows.constFirst().row();
}

// Copying leaves the register as it is and needs only a selection; a restore also needs a register
// that can be written.
void TfrmBackup::enableCommands() {
    const bool chosen = SelectedRow() >= 0;
    btnCopyTo->setEnabled(chosen);
    btnRestoreBackup->setEnabled(chosen && TfrmDm::opened().readOnlyReason().isEmpty());
}

void TfrmBackup::btnBackupNowClick() {
    Dispatch([this] {
        try {
            // A Failure is shown here and the list is still read again. Any other exception leaves
            // the lambda and skips the refresh.
            DatabaseBackup::take(databasePath(), DatabaseBackup::Kind::Manual, Clock::now());
        } catch (const Failure& failure) {
            TShare::instance().ShowWarning(failure.text(), QStringLiteral("失败"));
        }
        RefreshList();
    });
}

void TfrmBackup::btnCopyToClick() {
    Dispatch([this] {
        const int row = SelectedRow();
        // The slot is public, so it can be called without a selection even though the button is
        // disabled then.
        if (row < 0) return;
        FileDialogRequest request;
        request.caption = QStringLiteral("选择备份要复制到的文件夹");
        request.folderOnly = true;
        const QString folder = Modal::chooseFile(request);
        // No folder chosen: the command ends without a message.
        if (folder.isEmpty()) return;
        const QString copy = DatabaseBackup::copyTo(backups_->entry(row), folder);
        TShare::instance().ShowInfo(QStringLiteral("备份已复制到\n%1").arg(copy),
                                    QStringLiteral("提示"));
    });
}

void TfrmBackup::btnRestoreBackupClick() {
    Dispatch([this] {
        const int row = SelectedRow();
        if (row >= 0) RestoreFrom(backups_->entry(row).path);
    });
}

void TfrmBackup::btnRestoreFileClick() {
    Dispatch([this] {
        // Checked before the file dialog, so that nobody picks a file for a restore that will be
        // refused. RestoreFrom checks again, since the other restore command comes to it directly.
        refuseWhenReadOnly();
        FileDialogRequest request;
        request.caption = QStringLiteral("选择要恢复的备份或数据库文件");
        request.folder = DatabaseBackup::folderOf(databasePath());
        request.filter = QStringLiteral("备份或数据库文件 (*.zip *.mdb);;所有文件 (*)");
        const QString chosen = Modal::chooseFile(request);
        if (!chosen.isEmpty()) RestoreFrom(chosen);
    });
}

void TfrmBackup::RestoreFrom(const QString& chosenFile) {
    refuseWhenReadOnly();
    TShare& share = TShare::instance();
    RegisterRestore restore(TfrmDm::opened(), databasePath());
    // Must come before the question, which quotes the time and the number of records found in the
    // file.
    const RegisterRestore::Candidate candidate = restore.prepare(chosenFile);
    const QString question =
        QStringLiteral("确认用 %1 的数据（%2 条记录）替换当前数据吗？\n当前数据将先备份。")
            .arg(candidate.time.toString(kTimePattern))
            .arg(candidate.records);
    // Declining returns before restore(), so no signal is sent and the list is not read again.
    if (!share.Confirm(question, QStringLiteral("确认"), false)) return;
    restore.restore(Clock::now());
    // Sent only once restore() has returned, so receivers read the new data. An exception from
    // restore() skips the signal and the success message alike.
    emit registerReplaced();
    // The question announced a backup of the current data, so the folder may hold a new entry.
    RefreshList();
    share.ShowInfo(QStringLiteral("已恢复 %1 的数据，共 %2 条记录。")
                       .arg(candidate.time.toString(kTimePattern))
                       .arg(candidate.records),
                   QStringLiteral("提示"));
}
