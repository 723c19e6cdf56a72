#pragma once

#include <QDialog>

class BackupListModel;
class QPushButton;
class QTableView;

// "备份与恢复": the register's backups, a backup taken by hand, a copy of one
// to another folder, and a restore from a backup or from a file chosen
// anywhere.
class TfrmBackup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBackup(QWidget* parent = nullptr);

    // Re-reads the backups from the folder beside the register.
    void RefreshList();

signals:
    // The register was replaced by a restore: its list must be read again.
    void registerReplaced();

public slots:
    void btnBackupNowClick();
    void btnCopyToClick();
    void btnRestoreBackupClick();
    void btnRestoreFileClick();

private:
    // Asks, then puts the chosen file in the register's place.
    void RestoreFrom(const QString& chosenFile);
    // The selected backup's row, or -1.
    int SelectedRow() const;
    void enableCommands();

    BackupListModel* backups_;
    QTableView* grdBackups;
    QPushButton* btnBackupNow;
    QPushButton* btnCopyTo;
    QPushButton* btnRestoreBackup;
    QPushButton* btnRestoreFile;
    QPushButton* btnClose;
};
