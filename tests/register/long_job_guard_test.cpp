/*
 * Checks that a LongJobGuard holds the main window's commands from its construction to its
 * destruction. Each test builds a Window, which owns a test register and a shown TfrmMain, creates
 * a guard in an inner block or a unique_ptr, looks at the window while the guard lives and again
 * once it is gone. Neither a re-read of the list nor the end of an inner guard may lift the hold
 * early. Afterwards kListCommands follow whether the list has rows.
 */
#include <QAction>
#include <QApplication>
#include <QSqlQuery>
#include <QTest>

#include <memory>

#include "core/Dm.h"
#include "core/SystemInfo.h"
#include "register/LongJobGuard.h"
#include "register/Main.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/TestFolder.h"

namespace {

const char* const kCommands[] = {
    "actAdd",       "actModify",      "actDelete",     "actImportExcel",
    "actImportUnc", "actExportExcel", "actSendToSFDA", "actSendSelectedToSFDA",
    "actOption",    "actFind",        "actRefresh",    "actViewAll",
    "actQuit"};
const char* const kListCommands[] = {"actModify", "actDelete", "actExportExcel", "actSendToSFDA"};

// A failed QVERIFY returns from this helper alone; the calling test runs on with the failure
// recorded.
void exec(const QString& sql) {
    QSqlQuery query(TfrmDm::instance()->adoConn);
    QVERIFY(query.exec(sql));
}

void addLicence() {
    exec(
        QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, STATUS, "
                       "LAST_UPDATE_TIME) VALUES ('A', '天津药店', '津AA1', 0, "
                       "'2007-03-30 10:00:00')"));
}

struct Window {
    TestRegister reg;
    MessageRecorder boxes;
    // Declared last, so it is destroyed first, while the register and the recorder still exist.
    std::unique_ptr<TfrmMain> main;

    Window() {
        TSystemInfo& info = TSystemInfo::instance();
        // Set before the window is built: with the zone code or authority name empty, the TfrmMain
        // constructor opens the option dialog.
        info.SetIp(info.DefaultUploadUrl());
        info.SetZoneCode(QStringLiteral("11010500"));
        info.SetMonitorOrgName(QStringLiteral("北京市食品药品监督管理局"));
        main = std::make_unique<TfrmMain>();
        main->show();
        if (!QTest::qWaitForWindowExposed(main.get())) qWarning("window not shown");
    }
    QAction* action(const char* name) const { return control<QAction>(*main, name); }
};

}  // namespace

class LongJobGuardTest : public QObject {
    Q_OBJECT
private slots:
    void everythingIsHeldWhileTheJobRuns();
    void closeIsRefusedWhileTheJobRuns();
    void listReReadDuringTheJobEnablesNothing_data();
    void listReReadDuringTheJobEnablesNothing();
    void nestedGuardsLiftWithTheLast();
};

void LongJobGuardTest::everythingIsHeldWhileTheJobRuns() {
    Window w;
    // A second top-level window, without a parent, shows that the hold is limited to the main
    // window's commands and contents.
    QWidget jobWindow;
    jobWindow.show();
    {
        LongJobGuard guard(*w.main, w.action("actImportExcel"));
        for (const char* name : kCommands) QVERIFY2(!w.action(name)->isEnabled(), name);
        // The central widget is disabled, not the window itself, which stays enabled.
        QVERIFY(!w.main->centralWidget()->isEnabled());
        QVERIFY(w.main->isEnabled());
        QVERIFY(jobWindow.isEnabled());
        QVERIFY(w.main->LongJobRunning());
    }
    QVERIFY(!w.main->LongJobRunning());
    QVERIFY(w.main->centralWidget()->isEnabled());
    for (const char* name : {"actAdd", "actImportExcel", "actImportUnc", "actOption", "actFind",
                             "actRefresh", "actViewAll", "actQuit"})
        QVERIFY2(w.action(name)->isEnabled(), name);
    // The register is empty: the list's commands follow the list.
    for (const char* name : kListCommands) QVERIFY2(!w.action(name)->isEnabled(), name);
}

void LongJobGuardTest::closeIsRefusedWhileTheJobRuns() {
    Window w;
    {
        LongJobGuard guard(*w.main, w.action("actImportUnc"));
        QVERIFY(!w.main->close());
        QVERIFY(w.main->isVisible());
        // The quit command is held too, and trigger() does nothing on a disabled action.
        w.action("actQuit")->trigger();
        QVERIFY(w.main->isVisible());
    }
    QVERIFY(w.main->close());
}

void LongJobGuardTest::listReReadDuringTheJobEnablesNothing_data() {
    QTest::addColumn<bool>("rowsAdded");
    QTest::newRow("rows added by the job") << true;
    QTest::newRow("register stays empty") << false;
}

void LongJobGuardTest::listReReadDuringTheJobEnablesNothing() {
    QFETCH(bool, rowsAdded);
    Window w;
    {
        LongJobGuard guard(*w.main, w.action("actImportExcel"));
        // Stored before the re-read, so the list really has a row, which without the guard would
        // enable kListCommands.
        if (rowsAdded) addLicence();
        w.main->ReopenList();
        QCOMPARE(w.main->PanelText(3), rowsAdded ? QStringLiteral("1 条") : QStringLiteral("0 条"));
        for (const char* name : kCommands) QVERIFY2(!w.action(name)->isEnabled(), name);
    }
    for (const char* name : kListCommands) QCOMPARE(w.action(name)->isEnabled(), rowsAdded);
    QVERIFY(w.action("actImportExcel")->isEnabled());
}

void LongJobGuardTest::nestedGuardsLiftWithTheLast() {
    Window w;
    auto outer = std::make_unique<LongJobGuard>(*w.main, w.action("actSendToSFDA"));
    { LongJobGuard inner(*w.main, w.action("actExportExcel")); }
    // The inner guard ended with its block, yet the outer one still holds everything.
    QVERIFY(!w.action("actAdd")->isEnabled());
    QVERIFY(!w.main->centralWidget()->isEnabled());
    outer.reset();
    QVERIFY(w.action("actAdd")->isEnabled());
}

QTEST_MAIN(LongJobGuardTest)
#include "long_job_guard_test.moc"
