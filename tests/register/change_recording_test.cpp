/*
 * Drives the licence editor and the main window as an operator would and checks the history rows
 * their saves and deletes leave. A Register seeds two licences and records the message boxes;
 * saveInEditor() or deleteInMainWindow() then carries out one command, and historyRows() reads the
 * outcome back over the shared connection. Two of the tests call refuseHistory() before the
 * command and expect the licence count to stay at 2. The clock is pinned around each test, so
 * update times can be compared exactly.
 */
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

#include <memory>

#include "core/Clock.h"
#include "core/Dm.h"
#include "core/SystemInfo.h"
#include "licence/ChangeHistory.h"
#include "licence/LicenseColumns.h"
#include "register/DrugInfo.h"
#include "register/Main.h"
#include "tests/support/EditorTestHelpers.h"
#include "tests/support/HistoryRows.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/TestFolder.h"

// What the editor's saves and the main window's deletes leave in the
// licence history, and that a change whose history cannot be written is
// not made.
class ChangeRecordingTest : public QObject {
    Q_OBJECT

private slots:
    // QTest calls init() and cleanup() around each data row too, so the clock is pinned afresh for
    // every row and real time returns even after a failed check.
    void init() { Clock::setNow(QDateTime(QDate(2024, 2, 29), QTime(10, 0, 0))); }
    void cleanup() { Clock::useSystemTime(); }

    void editorSaves_data();
    void editorSaves();
    void unrecordableSaveIsRefused();
    void deleteOfASelection();
    void unrecordableDeleteDeletesNothing();
};

namespace {

QSqlDatabase& connection() { return TfrmDm::instance()->adoConn; }

void storeLicence(const QString& id, const QString& number, const QString& name) {
    // The stored update time differs from the pinned clock, so a save has to change
    // LAST_UPDATE_TIME and the history has to show it.
    insertLicenseRow(connection(), 1,
                     {{QStringLiteral("ID"), id},
                      {QStringLiteral("LICENSE_NUM"), number},
                      {QStringLiteral("CORP_NAME"), name},
                      {QStringLiteral("WORKING_MODE"), QStringLiteral("零售")},
                      {QStringLiteral("LAST_UPDATE_TIME"), QStringLiteral("2024-01-02 08:00:00")}});
}

// A register holding OWN (康泰医药) and OTHER (仁和大药房), whose history
// begins with this test.
struct Register {
    // Members are built in declaration order before the constructor body runs, so the register and
    // the recorder both exist when the settings and the two rows are written.
    TestRegister reg;
    MessageRecorder boxes;
    Register() {
        TSystemInfo& info = TSystemInfo::instance();
        info.SetIp(info.DefaultUploadUrl());
        info.SetZoneCode(QStringLiteral("11010500"));
        info.SetMonitorOrgName(QStringLiteral("北京市药品监督管理局"));
        storeLicence(QStringLiteral("OWN"), QStringLiteral("京AA0100001"),
                     QStringLiteral("康泰医药"));
        storeLicence(QStringLiteral("OTHER"), QStringLiteral("京AA0100009"),
                     QStringLiteral("仁和大药房"));
    }
};

// The editor as the add (0) or modify command opens it, saving the company
// name `name`: every question answered Yes.
void saveInEditor(int mode, const QString& name) {
    TfrmDrugInfo editor;
    // Both properties must be set before show(), where the editor prepares or loads its entry. In
    // modify mode only the name is retyped, so OWN keeps 京AA0100001.
    editor.EditMode = mode;
    editor.RecordId = mode == 1 ? QStringLiteral("OWN") : QString();
    editor.show();
    if (!QTest::qWaitForWindowExposed(&editor)) qWarning("the editor did not show");
    if (mode == 0)
        fillEntry(editor, QStringLiteral("京AA0100005"), name);
    else
        retype(control<QLineEdit>(editor, QStringLiteral("CORP_NAME")), name);
    click(control(editor, QStringLiteral("btnSave")));
}

QStringList actionsOf(const QList<HistoryRow>& rows) {
    QStringList actions;
    for (const HistoryRow& row : rows) actions << row.action;
    return actions;
}

// The main window on the register, its rows `rows` selected, and its
// delete command clicked and confirmed.
void deleteInMainWindow(const QList<int>& rows) {
    TfrmMain main;
    main.show();
    QApplication::setActiveWindow(&main);
    if (!QTest::qWaitForWindowActive(&main)) qWarning("window not active");
    auto* grid = control<QTableView>(main, QStringLiteral("dbgMain"));
    for (int row : rows) {
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        // With Control held, each click adds its row to the selection; a plain click would replace
        // the row before. visualRect() answers in viewport coordinates, so the viewport gets the
        // click.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
    }
    QTest::mouseClick(control<QPushButton>(main, QStringLiteral("btnDelete")), Qt::LeftButton);
}

}  // namespace

void ChangeRecordingTest::editorSaves_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("actions");
    QTest::newRow("new licence") << 0 << "同仁堂" << QStringList{"新增"};
    QTest::newRow("modified licence") << 1 << "同仁堂" << QStringList{"修改"};
    QTest::newRow("new licence overwriting the same name")
        << 0 << "仁和大药房" << QStringList{"覆盖"};
    // Saving OWN under the name of OTHER writes into OTHER and removes OWN: two history rows, in
    // this order, for one save.
    QTest::newRow("modified licence overwriting the same name")
        << 1 << "仁和大药房" << QStringList{"覆盖", "删除"};
}

void ChangeRecordingTest::editorSaves() {
    QFETCH(int, mode);
    QFETCH(QString, name);
    QFETCH(QStringList, actions);
    Register store;
    saveInEditor(mode, name);

    const QList<HistoryRow> rows = historyRows(connection());
    QCOMPARE(actionsOf(rows), actions);
    QCOMPARE(batchesOf(rows).size(), 1);
    for (const HistoryRow& row : rows) {
        QCOMPARE(row.source, QStringLiteral("许可证编辑窗口"));
        if (row.action == QStringLiteral("新增")) {
            QVERIFY(row.before.isEmpty());
            QCOMPARE(row.after.keys().size(), LicenseColumns::all().size());
            QCOMPARE(row.after.value(QStringLiteral("CORP_NAME")).toString(), name);
        } else if (row.action == QStringLiteral("删除")) {
            QCOMPARE(row.before.value(QStringLiteral("ID")).toString(), QStringLiteral("OWN"));
            QCOMPARE(row.before.keys().size(), LicenseColumns::all().size());
            QVERIFY(row.after.isEmpty());
        } else {
            // What the save changed, and only that.
            QCOMPARE(row.before.keys(), row.after.keys());
            // A modified or overwritten row keeps its ID, so the ID may not appear among the
            // changed columns.
            QVERIFY(!row.after.contains(QStringLiteral("ID")));
            QCOMPARE(row.after.value(QStringLiteral("LAST_UPDATE_TIME")).toString(),
                     QStringLiteral("2024-02-29 10:00:00"));
        }
    }
    // Mode 1 with one action is the plain modification. The comparison of the actions above has
    // already failed the test if rows were empty.
    if (mode == 1 && actions.size() == 1) {
        QCOMPARE(rows.first().before.value(QStringLiteral("CORP_NAME")).toString(),
                 QStringLiteral("康泰医药"));
        QCOMPARE(rows.first().after.value(QStringLiteral("CORP_NAME")).toString(), name);
    }
}

// The save fails as a refused write does: its box says why, nothing changes.
void ChangeRecordingTest::unrecordableSaveIsRefused() {
    Register store;
    refuseHistory(connection());
    saveInEditor(0, QStringLiteral("同仁堂"));
    QCOMPARE(store.boxes.texts().size(), 1);
    // value() gives an empty string for a missing line, so a shorter message fails the comparison
    // instead of reading past the list.
    const QStringList lines = store.boxes.texts().first().split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("添加失败，请稍后重试！"));
    QCOMPARE(lines.value(1), QStringLiteral("磁盘空间不足"));
    QCOMPARE(store.boxes.boxes().first().caption, QStringLiteral("失败"));
    QCOMPARE(licenseCount(), 2);
}

void ChangeRecordingTest::deleteOfASelection() {
    Register store;
    storeLicence(QStringLiteral("THIRD"), QStringLiteral("京AA0100003"), QStringLiteral("同仁堂"));
    // Rows 0 and 2 of three leave a gap in the selection, yet both deletions must share one batch.
    // Which licence stands in which row is not checked.
    deleteInMainWindow({0, 2});

    const QList<HistoryRow> rows = historyRows(connection());
    QCOMPARE(actionsOf(rows), (QStringList{"删除", "删除"}));
    QCOMPARE(batchesOf(rows).size(), 1);
    for (const HistoryRow& row : rows) {
        QCOMPARE(row.source, QStringLiteral("许可证列表"));
        QCOMPARE(row.before.keys().size(), LicenseColumns::all().size());
        QVERIFY(row.after.isEmpty());
    }
    QCOMPARE(licenseCount(), 1);
}

void ChangeRecordingTest::unrecordableDeleteDeletesNothing() {
    Register store;
    refuseHistory(connection());
    deleteInMainWindow({0, 1});
    // The question, with its count of 2, comes before the failure: the operator has confirmed, and
    // both licences are still there.
    QCOMPARE(store.boxes.texts(),
             (QStringList{"删除选定的 2 条记录吗？", "删除失败，请稍后重试！"}));
    QCOMPARE(licenseCount(), 2);
}

// QTEST_MAIN supplies main() with a QApplication. The .moc include must follow because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(ChangeRecordingTest)
#include "change_recording_test.moc"
