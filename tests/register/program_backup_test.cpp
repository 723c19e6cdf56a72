/*
 * Runs the program and its main window on a temporary register and checks which backup files
 * appear and which boxes are shown. The clock is pinned before each row, so the time in a backup's
 * name is known in advance. Every scenario also runs with a plain file called "backup" lying where
 * the backup folder has to go, which makes the backup fail. Those rows check that the warning
 * comes and that the start or the import carries on behind it.
 */
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTest>

#include "core/BackgroundBackup.h"
#include "core/Clock.h"
#include "core/DatabaseBackup.h"
#include "core/SystemInfo.h"
#include "register/Main.h"
#include "register/Program.h"
#include "register/Startup.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TestFolder.h"

// The running program backs its register up: at the day's first start,
// beside the list, and before each import; a failed backup is a warning and
// stops nothing.
class ProgramBackupTest : public QObject {
    Q_OBJECT

private slots:
    // The pinned time shows up in the file names below: 2026-12-21 08:15:00 becomes
    // data-20261221-081500, followed by the occasion.
    void init() { Clock::setNow(QDateTime(QDate(2026, 12, 21), QTime(8, 15, 0))); }
    // Qt Test calls this after a failed row as well, so the pinned time never reaches another
    // test.
    void cleanup() { Clock::useSystemTime(); }
    void firstStartOfTheDayBacksUp_data();
    void firstStartOfTheDayBacksUp();
    void importBacksUpFirst_data();
    void importBacksUpFirst();
};

namespace {

// Only this first line of the warning is compared; the detail after it is left open.
const QString kFailedHeadline = QStringLiteral("备份失败\n");

// Bare file names, so that the expected lists need not know the temporary folder.
QStringList backupsIn(const QString& folder) {
    QStringList names;
    for (const auto& entry : DatabaseBackup::list(folder))
        names << QFileInfo(entry.path).fileName();
    return names;
}

void setUpOffice() {
    TSystemInfo& info = TSystemInfo::instance();
    info.SetZoneCode(QStringLiteral("11000000"));
    info.SetMonitorOrgName(QStringLiteral("北京市食品药品监督管理局"));
}

}  // namespace

void ProgramBackupTest::firstStartOfTheDayBacksUp_data() {
    QTest::addColumn<bool>("obstacle");
    QTest::newRow("backed up") << false;
    QTest::newRow("a file where backup/ must be") << true;
}

void ProgramBackupTest::firstStartOfTheDayBacksUp() {
    QFETCH(bool, obstacle);
    TestFolder folder;
    folder.installDatabase();
    // No folder can be created under a name that a plain file already has.
    if (obstacle) folder.writeFile(QStringLiteral("backup"), "in the way");
    // Both starts fall on the same pinned day in the same folder. Without the obstacle a single
    // file must exist after each of them; with it each start has to warn, as no backup of the day
    // was ever made. The recorders are created inside the loop so that each start counts only its
    // own boxes.
    for (int start = 0; start < 2; ++start) {
        MessageRecorder boxes;
        DialogDriver dialogs;
        Program program({folder.path()}, Startup::CreateWindows);
        // An empty result means that the program goes on running; a value would be its exit code.
        QVERIFY(!program.start());
        QVERIFY(program.mainWindow()->isVisible());
        QVERIFY(program.dailyBackup());
        // The backup runs in the background. Waiting for its end and then delivering the posted
        // events lets a failure box reach the recorder before the checks.
        program.dailyBackup()->waitForEnd();
        QCoreApplication::sendPostedEvents();
        if (obstacle) {
            QCOMPARE(boxes.boxes().size(), 1);
            QCOMPARE(boxes.boxes()[0].caption, QStringLiteral("失败"));
            QCOMPARE(boxes.boxes()[0].icon, QMessageBox::Warning);
            QVERIFY2(boxes.texts()[0].startsWith(kFailedHeadline), qPrintable(boxes.texts()[0]));
            QVERIFY(program.mainWindow()->isVisible());
        } else {
            QCOMPARE(boxes.texts(), QStringList());
            // The second start of the day takes none.
            QCOMPARE(backupsIn(folder.file(QStringLiteral("backup"))),
                     QStringList{QStringLiteral("data-20261221-081500-daily.zip")});
        }
    }
}

void ProgramBackupTest::importBacksUpFirst_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("obstacle");
    QTest::newRow("Excel import") << "actImportExcel"
                                  << "licences.xls" << false;
    QTest::newRow("package import") << "actImportUnc"
                                    << "licences.unc" << false;
    QTest::newRow("Excel import, backup failing") << "actImportExcel"
                                                  << "licences.xls" << true;
    QTest::newRow("package import, backup failing") << "actImportUnc"
                                                    << "licences.unc" << true;
}

void ProgramBackupTest::importBacksUpFirst() {
    QFETCH(QString, command);
    QFETCH(QString, fileName);
    QFETCH(bool, obstacle);
    TestRegister registerOpen;
    setUpOffice();
    const TestFolder& folder = registerOpen.folder();
    if (obstacle) folder.writeFile(QStringLiteral("backup"), "in the way");
    // A file the import cannot read: it refuses it after the backup.
    folder.writeFile(fileName, "not a workbook, not a package");
    MessageRecorder boxes;
    DialogDriver dialogs;
    FileChooser files;
    // The file has to be chosen in advance, because trigger() returns only after the whole import
    // command has run.
    files.answerNext(folder.file(fileName));
    TfrmMain main;
    main.show();
    main.findChild<QAction*>(command)->trigger();

    if (obstacle) {
        // The first box is the backup warning and at least one more must follow: the import
        // refusing the unreadable file, which shows that it went on after the failed backup.
        QVERIFY2(boxes.texts().size() >= 2, qPrintable(boxes.texts().join(" | ")));
        QVERIFY2(boxes.texts()[0].startsWith(kFailedHeadline), qPrintable(boxes.texts()[0]));
        QCOMPARE(boxes.boxes()[0].caption, QStringLiteral("失败"));
    } else {
        QCOMPARE(backupsIn(folder.file(QStringLiteral("backup"))),
                 QStringList{QStringLiteral("data-20261221-081500-import.zip")});
        QVERIFY(!boxes.texts().isEmpty());
        // Here the first box already comes from the import itself.
        QVERIFY(!boxes.texts()[0].startsWith(kFailedHeadline));
    }
}

QTEST_MAIN(ProgramBackupTest)
#include "program_backup_test.moc"
