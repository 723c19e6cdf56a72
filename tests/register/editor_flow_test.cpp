/*
 * Drives the register's main window and its licence editor the way an operator would, against a
 * throwaway register. Each test queues a handler for the editor, then triggers the command that
 * opens it; the handler fills, saves and closes the dialog, and the checks afterwards compare the
 * list on screen, the stored rows and the message boxes. The fixed clock supplies the time stamps
 * that decide the list's order, newest first.
 */
#include <QAction>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

#include "core/Clock.h"
#include "core/Dm.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "register/Main.h"
#include "tests/support/EditorTestHelpers.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/TestFolder.h"

namespace {

void press(QDialog& editor, const char* name) { click(control(editor, QString::fromLatin1(name))); }

// The settings the first-run check asks for, stored.
void configure() {
    TSystemInfo& info = TSystemInfo::instance();
    info.SetZoneCode(QStringLiteral("11010100"));
    // The first test expects to find this name as MONITOR_ORG_NAME in the licences it saves.
    info.SetMonitorOrgName(QStringLiteral("北京市药品监督管理局"));
    info.SetIp(info.DefaultUploadUrl());
}

// Names come in list order, so comparing the result checks sorting as well as content.
QStringList listedNames(const TfrmMain& main) {
    QStringList names;
    for (int row = 0; row < main.List().count(); ++row)
        names << main.List().value(row, LicenseList::CORP_NAME);
    return names;
}

}  // namespace

class EditorFlowTest : public QObject {
    Q_OBJECT

private slots:
    void init() { Clock::setNow(QDateTime(QDate(2024, 2, 29), QTime(10, 0, 0))); }
    // Runs even after a failed check has left the test early, so the fixed time never leaks into
    // the next test.
    void cleanup() { Clock::useSystemTime(); }

    void addTwoThenModifyOne();
    void closingWithoutASaveLeavesTheList();
};

void EditorFlowTest::addTwoThenModifyOne() {
    // Declared ahead of the window, so the window is destroyed first and the register outlives it.
    TestRegister store;
    MessageRecorder boxes;
    DialogDriver dialogs;
    configure();
    TShare::instance().ExecuteStatement(
        store.dm().adoqryTmp,
        {"INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, STATUS, LAST_UPDATE_TIME) VALUES "
         "('OLD', '老字号药店', '京AA0000001', 1, '2020-01-01 00:00:00')"});

    TfrmMain main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QCOMPARE(listedNames(main), QStringList{QStringLiteral("老字号药店")});

    // Two licences in one session of the editor; the list is re-read once, on closing.
    int listedWhileOpen = -1;
    // Has to be queued before the trigger below; the locals it captures by reference are read once
    // the command has returned.
    dialogs.then([&](QDialog& editor) {
        fillEntry(editor, QStringLiteral("京AA0100001"), QStringLiteral("康泰医药"), "rb3");
        press(editor, "btnSave");
        // Puts the stamps at 10:00:00 and 10:00:01; with equal stamps, newest first would not
        // settle which licence leads.
        Clock::advance(1);
        fillEntry(editor, QStringLiteral("京AA0100002"), QStringLiteral("仁和大药房"), "rb3");
        press(editor, "btnSave");
        listedWhileOpen = main.List().count();
        press(editor, "btnCancel");
        return editor.result();
    });
    main.actAdd->trigger();
    QCOMPARE(dialogs.opened(), QStringList{"TfrmDrugInfo"});
    QCOMPARE(boxes.texts(), QStringList());
    // Still only the old row, although two licences were already stored at that point.
    QCOMPARE(listedWhileOpen, 1);
    QCOMPARE(listedNames(main),
             (QStringList{QStringLiteral("仁和大药房"), QStringLiteral("康泰医药"),
                          QStringLiteral("老字号药店")}));
    // STATUS = 0 leaves out the row inserted above, which has 1.
    QCOMPARE(licenseCount("STATUS = 0 AND WORKING_MODE = '零售' AND MONITOR_ORG_NAME = "
                          "'北京市药品监督管理局' AND LICENSE_DATE = '2024-02-29'"),
             2);

    // Searched for, then modified by a double click: the list keeps the search
    // and shows the saved record first.
    auto* search = control<QLineEdit>(main, "edtCORP_NAME");
    // This character occurs in all three names, so the search hides nothing and the order can
    // still be compared.
    search->setText(QStringLiteral("药"));
    main.actFind->trigger();
    QCOMPARE(listedNames(main),
             (QStringList{QStringLiteral("仁和大药房"), QStringLiteral("康泰医药"),
                          QStringLiteral("老字号药店")}));
    const int row = listedNames(main).indexOf(QStringLiteral("康泰医药"));
    auto* grid = control<QTableView>(main, "dbgMain");
    // The rectangle is in viewport coordinates, which is why the clicks go to viewport() and not
    // to the grid.
    const QRect cell = grid->visualRect(grid->model()->index(row, 1));
    // Moves the clock to 10:01:01, later than both earlier saves, so the modified licence must
    // rise from second place to first.
    Clock::advance(60);
    dialogs.then([&](QDialog& editor) {
        // Makes sure the double click opened the clicked row's record before anything is typed
        // into it.
        if (control<QLineEdit>(editor, "LICENSE_NUM")->text() != QStringLiteral("京AA0100001"))
            return -1;
        retype(control<QLineEdit>(editor, "PRINCIPAL"), QStringLiteral("周六"));
        click(control(editor, "rb4"));
        press(editor, "btnSave");
        // A successful modify closes the editor by itself, so no Cancel follows; after an add it
        // stays open for the next entry.
        return editor.isVisible() ? -2 : editor.result();
    });
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(dialogs.opened().size(), 2);
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(listedNames(main),
             (QStringList{QStringLiteral("康泰医药"), QStringLiteral("仁和大药房"),
                          QStringLiteral("老字号药店")}));
    QCOMPARE(main.List().value(0, LicenseList::PRINCIPAL), QStringLiteral("周六"));
    QCOMPARE(main.List().value(0, LicenseList::LAST_UPDATE_TIME).left(10),
             QStringLiteral("2024-02-29"));
    QCOMPARE(licenseCount("LICENSE_NUM = '京AA0100001' AND PRINCIPAL = '周六' AND "
                          "WORKING_MODE = '零售连锁' AND LAST_UPDATE_TIME = '2024-02-29 10:01:01'"),
             1);
    // One old row plus two added: the modify updated its row and did not insert another.
    QCOMPARE(licenseCount(), 3);

    // The search stays in force after the editor has re-read the list.
    search->setText(QStringLiteral("康泰"));
    main.actFind->trigger();
    dialogs.then([&](QDialog& editor) {
        retype(control<QLineEdit>(editor, "QUALITY_PRINCIPAL"), QStringLiteral("吴七"));
        press(editor, "btnSave");
        return editor.result();
    });
    // No row is clicked first, so the command works on the one the search left.
    main.actModify->trigger();
    QCOMPARE(listedNames(main), QStringList{QStringLiteral("康泰医药")});
    QCOMPARE(licenseCount("QUALITY_PRINCIPAL = '吴七'"), 1);
}

void EditorFlowTest::closingWithoutASaveLeavesTheList() {
    TestRegister store;
    MessageRecorder boxes;
    DialogDriver dialogs;
    configure();
    TfrmMain main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // A row written behind the list's back shows only when the list is re-read.
    TShare::instance().ExecuteStatement(
        store.dm().adoqryTmp, {"INSERT INTO S_license (ID, CORP_NAME) VALUES ('X', '外来')"});
    dialogs.then([&](QDialog& editor) {
        fillEntry(editor, QStringLiteral("京AA0100001"), QStringLiteral("康泰医药"), "rb3");
        // A refused save changes nothing.
        retype(control<QLineEdit>(editor, "REG_ADDRESS"), QStringLiteral(" "));
        // The single space counts as an empty address, so the required-field box appears and the
        // editor stays open until Cancel.
        press(editor, "btnSave");
        press(editor, "btnCancel");
        return editor.result();
    });
    main.actAdd->trigger();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("除仓库地址、法人外，其它均为必填！")});
    // A re-read would have brought in the row inserted above and made this 1.
    QCOMPARE(main.List().count(), 0);
}

QTEST_MAIN(EditorFlowTest)
#include "editor_flow_test.moc"
