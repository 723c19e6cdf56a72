/*
 * Drives the Excel export through the main window's own actions, from the click to the finished
 * workbook. Each test builds a Window, which opens a register, fills it and shows the main form.
 * The file dialog is answered by a handler or a FileChooser, and message boxes land in a recorder.
 * The workbook is then read back by a separate reader and compared with the rows the list shows,
 * and the progress window must be gone.
 */
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <memory>

#include "core/Dm.h"
#include "core/SystemInfo.h"
#include "exchange/ExcelExport.h"
#include "register/ImportProgress.h"
#include "licence/LicenseList.h"
#include "register/Main.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/TestFolder.h"
#include "tests/support/WorkbookReaders.h"

namespace {

// Rows differ in number, name and time, and every second one is marked as logged out. The seconds
// run from 10 + i, so 50 licences end at 59, the last valid second.
void addLicences(int count) {
    QSqlQuery query(TfrmDm::opened().adoConn);
    query.prepare(
        "INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, IS_LOGOUT, LAST_UPDATE_TIME) "
        "VALUES (?, ?, ?, ?, ?)");
    for (int i = 0; i < count; ++i) {
        query.addBindValue(QString::number(i));
        query.addBindValue(QStringLiteral("企业%1").arg(i));
        query.addBindValue(QStringLiteral("京AA%1").arg(i));
        query.addBindValue(i % 2);
        query.addBindValue(QStringLiteral("2007-03-30 10:00:%1").arg(10 + i));
        if (!query.exec()) qFatal("insert failed");
    }
}

// Looks through the application's top-level widgets, so an empty result after an export means that
// the window no longer exists.
QList<TfrmImportProgress*> progressWindows() {
    QList<TfrmImportProgress*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<TfrmImportProgress*>(widget)) windows << window;
    return windows;
}

// Member order matters: the main form is declared last and so destroyed first, while the register
// it works on is still open.
struct Window {
    TestRegister reg;
    MessageRecorder boxes;
    std::unique_ptr<TfrmMain> main;

    explicit Window(int licences) {
        TSystemInfo& info = TSystemInfo::instance();
        info.SetIp(info.DefaultUploadUrl());
        info.SetZoneCode(QStringLiteral("11010500"));
        info.SetMonitorOrgName(QStringLiteral("北京市食品药品监督管理局"));
        addLicences(licences);
        // Created only now, after the settings and licences are stored, so that the form finds
        // them when it starts.
        main = std::make_unique<TfrmMain>();
        main->show();
        if (!QTest::qWaitForWindowExposed(main.get())) qWarning("main window not exposed");
    }
    QAction* action(const char* name) const { return control<QAction>(*main, name); }
    QTableView* grid() const { return control<QTableView>(*main, "dbgMain"); }
    QString file(const QString& name) const { return reg.folder().file(name); }
    // The rows the list shows, as the sheet holds them below the titles.
    QList<QStringList> shownRows() const {
        QList<QStringList> rows{ExcelExport::titles()};
        for (int row = 0; row < main->List().count(); ++row) {
            // Empty cells at the end are cut off, because the rows read back from a sheet stop at
            // the last filled cell.
            QStringList cells;
            for (const QString& cell :
                 ExcelExport::values(main->List(), main->List().recordOf(row)))
                cells << cell;
            while (!cells.isEmpty() && cells.last().isEmpty()) cells.removeLast();
            rows << cells;
        }
        return rows;
    }
};

}  // namespace

class ExcelExportCommandTest : public QObject {
    Q_OBJECT
private slots:
    void exportsTheListAsShown() {
        Window w(6);
        // All six licence numbers contain "AA", so the search keeps them all and the sheet has 6 +
        // 1 title = 7 rows.
        w.main->findChild<QLineEdit*>("edtLICENSE_NUM")->setText("AA");
        w.action("actFind")->trigger();
        w.main->dbgMainTitleBtnClick(0);  // by company name
        QItemSelectionModel* selection = w.grid()->selectionModel();
        const QModelIndex current = w.grid()->model()->index(3, 0);
        // NoUpdate moves the current row to 3 without selecting it; row 1 is selected next. As the
        // two differ, the checks at the end can tell whether the export kept each of them.
        selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        selection->select(w.grid()->model()->index(1, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const QList<int> selected = w.main->SelectedRows();

        QStringList during;
        // Runs in the middle of the command, when the dialog would be open. Actions still enabled
        // at that moment are collected by name, and the list must stay empty.
        Modal::setFileHandler([&](const FileDialogRequest& request) {
            for (const char* name : {"actExportExcel", "actRefresh", "actFind", "actDelete"})
                if (w.action(name)->isEnabled()) during << name;
            // Answers with the first of the filters offered, the part before the first ";;".
            return FileChoice{w.file("list.xls"), request.filter.section(";;", 0, 0)};
        });
        w.action("actExportExcel")->trigger();
        // The handler captures local variables by reference, so it is removed before they go out
        // of scope.
        Modal::setFileHandler({});

        QCOMPARE(during, QStringList{});
        QVERIFY(w.boxes.texts().isEmpty());
        const SheetRead read = readWithXlrd(w.file("list.xls"));
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.rows, w.shownRows());
        QCOMPARE(read.rows.size(), 7);
        QVERIFY(progressWindows().isEmpty());
        QVERIFY(w.action("actExportExcel")->isEnabled());
        QVERIFY(w.action("actRefresh")->isEnabled());
        QCOMPARE(w.main->CurrentRow(), 3);
        QCOMPARE(w.main->SelectedRows(), selected);
    }

    void abortButton() {
        Window w(50);
        FileChooser chooser;
        chooser.answerNext(w.file("abort.xlsx"));
        // Presses the window's abort button as soon as it shows.
        QTimer presser;
        int pressed = 0;
        connect(&presser, &QTimer::timeout, [&] {
            // The counter lets just the first tick that finds a window click the button; later
            // ticks go on counting but do not click.
            for (TfrmImportProgress* window : progressWindows())
                if (!pressed++)
                    QTest::mouseClick(control<QPushButton>(*window, "BitBtn1"), Qt::LeftButton);
        });
        // With a delay of 0 the timer fires each time events are handled, so the click can arrive
        // only if the export lets events through while it writes.
        presser.start(0);
        w.action("actExportExcel")->trigger();
        QCOMPARE(pressed > 0, true);
        QVERIFY(w.boxes.texts().isEmpty());
        const SheetRead read = readWithXlrd(w.file("abort.xlsx"));
        QVERIFY2(read.ok, qPrintable(read.error));
        // Where the abort falls depends on timing. The titles must be there, and fewer than the
        // full 51 rows (50 licences and the titles).
        QVERIFY(read.rows.size() >= 1 && read.rows.size() < 51);
        // What was written must be the beginning of the list, in order and without gaps.
        QCOMPARE(read.rows, w.shownRows().mid(0, read.rows.size()));
        QVERIFY(progressWindows().isEmpty());
        QVERIFY(w.action("actExportExcel")->isEnabled());
    }

    void failureInTheWindow() {
        Window w(3);
        FileChooser chooser;
        chooser.answerNext(w.file("missing/list.xls"));
        w.action("actExportExcel")->trigger();
        QCOMPARE(w.boxes.texts(), QStringList{ExcelExport::writeFailedText()});
        QCOMPARE(w.boxes.boxes().first().caption, QStringLiteral("失败"));
        // The message must belong to the progress window, which means that it appears before that
        // window closes.
        QCOMPARE(w.boxes.boxes().first().owner, QStringLiteral("frmImportProgress"));
        QVERIFY(progressWindows().isEmpty());
        QVERIFY(w.action("actExportExcel")->isEnabled());
    }

    void emptyList() {
        Window w(0);
        QVERIFY(!w.action("actExportExcel")->isEnabled());
        FileChooser chooser;
        // The prepared answer must stay unused: triggering the disabled action may not get as far
        // as the file dialog.
        chooser.answerNext(w.file("cancelled.xls"));
        w.action("actExportExcel")->trigger();
        QVERIFY(chooser.requests().isEmpty());
    }
};

QTEST_MAIN(ExcelExportCommandTest)
#include "excel_export_command_test.moc"
