/*
 * Drives the backup window through the main window's own action and the window's buttons, over a
 * register of three licences. Each test builds an office holding the register, the main window and
 * helpers that answer message boxes, dialogs and file choosers; answers are queued before the
 * click that needs them. The clock is fixed, so times in the list and in file names can be
 * compared as plain text. Results are read from the grid, the recorded messages, the files written
 * and the register itself.
 */
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

#include <memory>

#include "core/Clock.h"
#include "core/DatabaseBackup.h"
#include "core/Dm.h"
#include "core/SystemInfo.h"
#include "register/Backup.h"
#include "register/Main.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/TestFolder.h"

// The backup window as the operator uses it from the main window: a backup by
// hand, its copy to another folder, and a restore that brings the list back.
class BackupWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() { Clock::setNow(QDateTime(QDate(2026, 12, 21), QTime(9, 30, 0))); }
    // The fixed time would outlive the test that set it, so it is taken back after each one.
    void cleanup() { Clock::useSystemTime(); }
    void backupByHandIsListed();
    void failedBackupIsAWarning();
    void copyGoesToTheChosenFolder();
    void restoreBringsTheListBack_data();
    void restoreBringsTheListBack();
    void cancelledRestoreChangesNothing();
    void restoreRefusedWhileAnotherCopyHasTheRegisterOpen();
};

namespace {

void exec(const QString& sql) {
    QSqlQuery query(TfrmDm::opened().adoConn);
    QVERIFY2(query.exec(sql), qPrintable(query.lastError().text()));
}

// A configured register of three licences.
void fillOffice() {
    TSystemInfo& info = TSystemInfo::instance();
    info.SetIp(info.DefaultUploadUrl());
    info.SetZoneCode(QStringLiteral("11010500"));
    info.SetMonitorOrgName(QStringLiteral("北京市食品药品监督管理局"));
    storeThreeShops(TfrmDm::opened().adoConn);
}

QStringList gridRows(const QTableView* grid) {
    QStringList rows;
    const QAbstractItemModel* model = grid->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        // Column 2 is left out, so a row reads like 2026-12-21 09:30:00|手动|3.
        for (int c = 0; c < model->columnCount(); ++c)
            if (c != 2) cells << model->index(row, c).data().toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// The order of the fields matters: the register is opened before anything else, and the main
// window, declared last, is destroyed first, while the register and the helpers still exist.
struct Office {
    TestRegister reg;
    MessageRecorder boxes;
    DialogDriver dialogs;
    FileChooser files;
    std::unique_ptr<TfrmMain> main;

    Office() {
        fillOffice();
        main = std::make_unique<TfrmMain>();
        main->show();
    }
    // Opens the backup window from the main window and does `what` in it.
    void inBackupWindow(const std::function<void(TfrmBackup&)>& what) {
        // The handler is set first, because the dialog opens and closes while trigger() is still
        // running; that is also why the callback can be captured by reference. Returning Rejected
        // closes the window. The cast relies on the backup window being the dialog opened, which
        // the check after trigger() confirms.
        dialogs.then([&what](QDialog& dialog) {
            what(static_cast<TfrmBackup&>(dialog));
            return int(QDialog::Rejected);
        });
        control<QAction>(*main, "actBackup")->trigger();
        QCOMPARE(dialogs.opened(), QStringList{"TfrmBackup"});
    }
    QString backupFolder() const {
        return DatabaseBackup::folderOf(TSystemInfo::instance().DatabasePath());
    }
};

QTableView* backupGrid(TfrmBackup& window) { return control<QTableView>(window, "grdBackups"); }

}  // namespace

void BackupWindowTest::backupByHandIsListed() {
    Office office;
    QStringList listed;
    office.inBackupWindow([&](TfrmBackup& window) {
        QCOMPARE(backupGrid(window)->model()->rowCount(), 0);
        // With no backup listed there is nothing to restore, so the button must stay disabled
        // until the first backup appears.
        QVERIFY(!control<QPushButton>(window, "btnRestoreBackup")->isEnabled());
        click(control<QPushButton>(window, "btnBackupNow"));
        listed = gridRows(backupGrid(window));
        QVERIFY(control<QPushButton>(window, "btnRestoreBackup")->isEnabled());
    });
    QCOMPARE(listed, QStringList{"2026-12-21 09:30:00|手动|3"});
    QCOMPARE(office.boxes.boxes().size(), 0);
    QCOMPARE(DatabaseBackup::list(office.backupFolder()).size(), 1);
}

void BackupWindowTest::failedBackupIsAWarning() {
    Office office;
    // A file stands where the backup folder must be made.
    office.reg.folder().writeFile(QStringLiteral("backup"), "not a folder");
    office.inBackupWindow(
        [](TfrmBackup& window) { click(control<QPushButton>(window, "btnBackupNow")); });
    QCOMPARE(office.boxes.boxes().size(), 1);
    QCOMPARE(office.boxes.boxes().at(0).icon, QMessageBox::Warning);
    QVERIFY2(office.boxes.texts().at(0).startsWith(QStringLiteral("备份失败")),
             qPrintable(office.boxes.texts().at(0)));
}

void BackupWindowTest::copyGoesToTheChosenFolder() {
    Office office;
    QTemporaryDir usbDisk;
    office.files.answerNext(usbDisk.path());
    office.inBackupWindow([](TfrmBackup& window) {
        click(control<QPushButton>(window, "btnBackupNow"));
        click(control<QPushButton>(window, "btnCopyTo"));
    });
    QCOMPARE(office.files.requests().size(), 1);
    QVERIFY(office.files.requests().at(0).folderOnly);
    const QStringList copies = QDir(usbDisk.path()).entryList(QDir::Files);
    // The name is built from the fixed clock, 2026-12-21 09:30:00, and the kind of backup, and the
    // copy is the only file in the folder.
    QCOMPARE(copies, QStringList{"data-20261221-093000-manual.zip"});
    QVERIFY(office.boxes.texts().at(0).contains(usbDisk.path()));
}

void BackupWindowTest::restoreBringsTheListBack_data() {
    QTest::addColumn<bool>("fromFile");
    QTest::newRow("a backup of the list") << false;
    QTest::newRow("a register file chosen anywhere") << true;
}

void BackupWindowTest::restoreBringsTheListBack() {
    QFETCH(bool, fromFile);
    Office office;
    QTemporaryDir elsewhere;
    const QString copy = elsewhere.filePath(QStringLiteral("data.mdb"));
    if (fromFile) {
        // The register is copied while it still holds the three licences, outside the backup
        // folder, so the window does not list it.
        QVERIFY(QFile::copy(TSystemInfo::instance().DatabasePath(), copy));
        office.files.answerNext(copy);
    }
    office.inBackupWindow([&](TfrmBackup& window) {
        if (!fromFile) click(control<QPushButton>(window, "btnBackupNow"));
        // The licences are deleted after the backup; the restore brings them back.
        office.boxes.answerNext(QMessageBox::Yes);
        office.main->btnDeleteAllClick();
        QCOMPARE(office.main->List().count(), 0);
        // Drops what the deletion reported, so that the boxes checked at the end come from the
        // restore alone.
        office.boxes.clear();
        // The clock moves on so that the backup made before the restore gets another time than the
        // one made by hand.
        Clock::advance(60);
        office.boxes.answerNext(QMessageBox::Yes);
        click(control<QPushButton>(window, fromFile ? "btnRestoreFile" : "btnRestoreBackup"));
        // The register replaced is itself backed up first, and listed.
        QCOMPARE(backupGrid(window)->model()->rowCount(), fromFile ? 1 : 2);
        // That backup is the top row; when restoring from a file it is also the only one.
        QCOMPARE(backupGrid(window)->model()->index(0, 1).data().toString(),
                 QStringLiteral("恢复前"));
    });
    // The first box asks, the second reports. The 3 in the question comes from the backup chosen,
    // since the register holds no licences at that moment.
    QCOMPARE(office.boxes.boxes().size(), 2);
    QCOMPARE(office.boxes.boxes().at(0).caption, QStringLiteral("确认"));
    QVERIFY2(office.boxes.texts().at(0).contains(QStringLiteral("3 条记录")),
             qPrintable(office.boxes.texts().at(0)));
    if (!fromFile)
        QVERIFY(office.boxes.texts().at(0).contains(QStringLiteral("2026-12-21 09:30:00")));
    QVERIFY(office.boxes.texts().at(1).contains(QStringLiteral("共 3 条记录")));
    // The open main window must show the restored rows too, in its list and its panel text,
    // without being reopened.
    QCOMPARE(office.main->List().count(), 3);
    QCOMPARE(office.main->PanelText(3), QStringLiteral("3 条"));
}

void BackupWindowTest::cancelledRestoreChangesNothing() {
    Office office;
    office.inBackupWindow([&](TfrmBackup& window) {
        click(control<QPushButton>(window, "btnBackupNow"));
        exec(QStringLiteral("DELETE FROM S_license WHERE ID = 'ID1'"));
        office.boxes.answerNext(QMessageBox::No);
        click(control<QPushButton>(window, "btnRestoreBackup"));
        // Still the one backup made by hand: after No, not even the backup before a restore is
        // made.
        QCOMPARE(backupGrid(window)->model()->rowCount(), 1);
    });
    QCOMPARE(office.boxes.boxes().size(), 1);
    QSqlQuery query(TfrmDm::opened().adoConn);
    QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM S_license")) && query.next());
    QCOMPARE(query.value(0).toInt(), 2);
}

void BackupWindowTest::restoreRefusedWhileAnotherCopyHasTheRegisterOpen() {
    Office office;
    const QString database = TSystemInfo::instance().DatabasePath();
    // Another running copy of the program holds its shared lock on the register.
    QProcess other;
    // -F makes flock run the shell without forking and exec turns the shell into sleep, so a
    // single process holds the lock and kill() releases it. The word open is printed only once the
    // lock is held.
    other.start(QStringLiteral("flock"),
                {QStringLiteral("-s"), QStringLiteral("-F"), database, QStringLiteral("sh"),
                 QStringLiteral("-c"), QStringLiteral("echo open; exec sleep 60")});
    QVERIFY(other.waitForReadyRead(10000));
    office.inBackupWindow([&](TfrmBackup& window) {
        click(control<QPushButton>(window, "btnBackupNow"));
        exec(QStringLiteral("DELETE FROM S_license WHERE ID = 'ID1'"));
        office.boxes.answerNext(QMessageBox::Yes);
        click(control<QPushButton>(window, "btnRestoreBackup"));
        // The refused restore has added no backup of its own to the list.
        QCOMPARE(backupGrid(window)->model()->rowCount(), 1);
    });
    other.kill();
    other.waitForFinished();
    QCOMPARE(office.boxes.boxes().size(), 2);
    QVERIFY2(office.boxes.texts().at(1).contains(QStringLiteral("正在使用数据库")),
             qPrintable(office.boxes.texts().at(1)));
    QSqlQuery query(TfrmDm::opened().adoConn);
    QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM S_license")) && query.next());
    QCOMPARE(query.value(0).toInt(), 2);
}

QTEST_MAIN(BackupWindowTest)
#include "backup_window_test.moc"
