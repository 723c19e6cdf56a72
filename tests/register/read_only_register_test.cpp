/*
 * Opens the main window on a register with a raised schema number and checks that it can be looked
 * at but not changed. NewerRegister prepares the state: it fills the register while it can still
 * be written, raises the number, reopens the file and only then builds the window. One test looks
 * at the actions and at the buttons of the dialogs they open. Another calls the writing slots
 * directly, past the disabled buttons, and compares the row counts afterwards. The last one opens
 * a register that has no settings yet.
 */
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

#include "core/Dm.h"
#include "core/SystemInfo.h"
#include "register/Backup.h"
#include "register/DrugInfo.h"
#include "register/History.h"
#include "register/Main.h"
#include "settings/Option.h"
#include "tests/support/HistoryFixture.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/TestFolder.h"

// A register of a newer program is shown and never changed: a box says so
// at start, every command that writes is off or refuses with that message.
class ReadOnlyRegisterTest : public QObject {
    Q_OBJECT

private slots:
    void startSaysSoAndWritingCommandsAreOff();
    void writesAreRefused_data();
    void writesAreRefused();
    void firstRunSettingsAreRefused();
};

namespace {

// Looked up on each call, so it is also the right connection after the register has been reopened.
QSqlDatabase& database() { return TfrmDm::opened().adoConn; }

// A failing QVERIFY2 marks the test as failed but returns only from this helper; the caller runs
// on.
void exec(const QString& sql) {
    QSqlQuery query(database());
    QVERIFY2(query.exec(sql), qPrintable(query.lastError().text()));
}

int licenceCount() {
    return HistoryFixture::scalar(database(), QStringLiteral("SELECT count(*) FROM S_license"))
        .toInt();
}

// Two licences and the delete of a third, in a register a newer program
// has numbered; opened as the program opens it.
struct NewerRegister {
    // Members are destroyed in reverse order: the window goes first, while the recorders and the
    // register it uses still exist.
    TestRegister reg;
    MessageRecorder boxes;
    DialogDriver dialogs;
    FileChooser files;
    std::unique_ptr<TfrmMain> main;

    // With `configured` false the address, zone code and organisation name stay unset, which is
    // the state of a first run.
    explicit NewerRegister(bool configured = true) {
        if (configured) {
            TSystemInfo& info = TSystemInfo::instance();
            info.SetIp(info.DefaultUploadUrl());
            info.SetZoneCode(QStringLiteral("11010500"));
            info.SetMonitorOrgName(QStringLiteral("北京市食品药品监督管理局"));
        }
        // All rows must be in before the number is raised. Three shops less the deleted 京AA3 leave
        // two licences and one history entry, the counts that the tests compare with.
        storeThreeShops(database());
        HistoryFixture::deleteListed(database(), {QStringLiteral("京AA3")});
        exec(QStringLiteral("PRAGMA user_version = 99"));
        reg.dm().OpenConnection(TSystemInfo::instance().DatabasePath());
        // Stops the whole run, since every test here rests on the register being read-only.
        if (reason().isEmpty()) qFatal("the register did not open read-only");
        main = std::make_unique<TfrmMain>();
        main->show();
    }
    static QString reason() { return TfrmDm::opened().readOnlyReason(); }
    QAction* action(const char* name) const { return control<QAction>(*main, name); }
    // Drives the next dialog with `what`, then closes it.
    void inNextDialog(const std::function<void(QDialog&)>& what) {
        // Must be called before the action is triggered, because trigger() does not return until
        // the dialog it opens is closed.
        dialogs.then([what](QDialog& dialog) {
            what(dialog);
            return int(QDialog::Rejected);
        });
    }
};

}  // namespace

void ReadOnlyRegisterTest::startSaysSoAndWritingCommandsAreOff() {
    NewerRegister office;
    QCOMPARE(office.boxes.texts(), QStringList{NewerRegister::reason()});
    QCOMPARE(office.main->List().count(), 2);
    // Re-reading the list, as after any command, keeps them off.
    office.action("actRefresh")->trigger();
    for (const char* name :
         {"actAdd", "actDelete", "actImportExcel", "actImportUnc", "actSendToSFDA"})
        QVERIFY2(!office.action(name)->isEnabled(), name);
    for (const char* name : {"actModify", "actExportExcel", "actHistory", "actBackup"})
        QVERIFY2(office.action(name)->isEnabled(), name);

    // All four start as true, so a dialog that never opens leaves its flag on and fails the test.
    bool saveOn = true, undoOn = true, restoreOn = true, settingsSaveOn = true;
    office.inNextDialog(
        [&](QDialog& editor) { saveOn = control<QPushButton>(editor, "btnSave")->isEnabled(); });
    office.action("actModify")->trigger();
    office.inNextDialog(
        [&](QDialog& history) { undoOn = control<QPushButton>(history, "btnUndo")->isEnabled(); });
    office.action("actHistory")->trigger();
    office.inNextDialog([&](QDialog& backup) {
        // Backing up is still allowed. With a backup just made, a disabled restore button cannot
        // be put down to an empty list.
        click(control<QPushButton>(backup, "btnBackupNow"));
        restoreOn = control<QPushButton>(backup, "btnRestoreBackup")->isEnabled() ||
                    control<QPushButton>(backup, "btnRestoreFile")->isEnabled();
    });
    office.action("actBackup")->trigger();
    office.inNextDialog([&](QDialog& settings) {
        settingsSaveOn = control<QPushButton>(settings, "BitBtn1")->isEnabled();
    });
    office.action("actOption")->trigger();
    // The class names in order prove that each handler met the dialog it was meant for.
    QCOMPARE(office.dialogs.opened(),
             (QStringList{"TfrmDrugInfo", "TfrmHistory", "TfrmBackup", "TfrmOption"}));
    QVERIFY(!saveOn);
    QVERIFY(!undoOn);
    QVERIFY(!restoreOn);
    QVERIFY(!settingsSaveOn);
}

void ReadOnlyRegisterTest::writesAreRefused_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("the editor's save") << "btnSaveClick";
    QTest::newRow("the settings' save") << "BitBtn1Click";
    QTest::newRow("delete all") << "btnDeleteAllClick";
    QTest::newRow("undo") << "btnUndoClick";
    QTest::newRow("restore from a file") << "btnRestoreFileClick";
}

// A command called past its disabled button refuses with the message.
void ReadOnlyRegisterTest::writesAreRefused() {
    QFETCH(QString, command);
    NewerRegister office;
    // Drops the box shown at start, so that only the refusal is left to compare.
    office.boxes.clear();
    const QByteArray slot = command.toLatin1();
    // Calls the slot by name, which a disabled button does not prevent. A name that matches no
    // slot merely returns false, but the missing box would then fail the test.
    auto run = [slot](QObject& target) { QMetaObject::invokeMethod(&target, slot.constData()); };
    if (command == "btnDeleteAllClick") {
        // A Yes stands ready in case the command asks for confirmation; the single box expected
        // below shows that it refuses before asking.
        office.boxes.answerNext(QMessageBox::Yes);
        run(*office.main);
    } else if (command == "btnSaveClick") {
        TfrmDrugInfo editor(office.main.get());
        editor.EditMode = 1;
        editor.RecordId = QStringLiteral("ID1");
        // The editor's slot is called from inside its running dialog, while the settings, history
        // and backup windows are never shown.
        office.inNextDialog([&](QDialog& dialog) { run(dialog); });
        Modal::execDialog(editor);
    } else if (command == "BitBtn1Click") {
        TfrmOption settings(office.main.get());
        run(settings);
    } else if (command == "btnUndoClick") {
        TfrmHistory history(office.main.get());
        run(history);
    } else {
        office.files.answerNext(TSystemInfo::instance().DatabasePath());
        TfrmBackup backup(office.main.get());
        run(backup);
        // The refusal must come before a file is asked for, even though an answer was ready.
        QCOMPARE(office.files.requests().size(), 0);
    }
    QCOMPARE(office.boxes.texts(), QStringList{NewerRegister::reason()});
    QCOMPARE(office.boxes.boxes().at(0).icon, QMessageBox::Warning);
    // Two licences and one history entry, just as NewerRegister left them.
    QCOMPARE(licenceCount(), 2);
    QCOMPARE(HistoryFixture::historyRowCount(database()), 1);
}

void ReadOnlyRegisterTest::firstRunSettingsAreRefused() {
    NewerRegister office(false);
    // The start box, then the refusal of the settings the register lacks; the
    // window goes on as after a cancelled first run.
    QCOMPARE(office.boxes.texts(), (QStringList{NewerRegister::reason(), NewerRegister::reason()}));
    // No settings dialog is opened, since its values could not be saved.
    QCOMPARE(office.dialogs.opened(), QStringList());
    QVERIFY(office.main->isVisible());
    QCOMPARE(office.main->List().count(), 2);
    QVERIFY(TSystemInfo::instance().GetIp().isEmpty());
}

QTEST_MAIN(ReadOnlyRegisterTest)
#include "read_only_register_test.moc"
