/*
 * Drives the history window through the main window and the licence editor, under a fixed clock,
 * and compares its grids, buttons and message boxes with literal texts. The tests build an Office,
 * whose constructor performs two actions a minute apart. A callback queued on its DialogDriver
 * then runs while the modal window is up, and most of what it collects is compared after the
 * window has closed. Answers for boxes and file choosers have to be queued before the click that
 * asks for them.
 */
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <memory>

#include "core/Clock.h"
#include "core/Dm.h"
#include "core/SystemInfo.h"
#include "register/DrugInfo.h"
#include "register/History.h"
#include "register/Main.h"
#include "tests/support/HistoryFixture.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/TestFolder.h"
#include "tests/support/WorkbookReaders.h"

// The history window as the operator uses it: the actions newest first, the
// records of the chosen one with their changes, an undo that brings the list
// back, and one licence's changes from its editor.
class HistoryWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Times are compared as text such as "2026-12-21 09:01:00", so the clock starts from a known
    // moment. QtTest calls init before each test function and again for each data row.
    void init() { Clock::setNow(QDateTime(QDate(2026, 12, 21), QTime(9, 0, 0))); }
    // QtTest runs this after a failed test too, so the fixed time does not leak into the next one.
    void cleanup() { Clock::useSystemTime(); }
    void listsTheImportAndTheDelete();
    void undoFromTheWindow_data();
    void undoFromTheWindow();
    void declinedUndoChangesNothing();
    void exportWritesTheChosenRecords();
    void editorShowsTheLicenceChanges();
};

namespace {

using namespace HistoryFixture;

QSqlDatabase& database() { return TfrmDm::opened().adoConn; }

// Joins the display text of the first `columns` cells with a bar, so that a whole grid compares as
// one string list, for example "京AA2|西城药店|删除".
QStringList gridRows(const QTableView* grid, int columns) {
    QStringList rows;
    const QAbstractItemModel* model = grid->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int c = 0; c < columns; ++c) cells << model->index(row, c).data().toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

QTableView* batchGrid(QDialog& window) { return control<QTableView>(window, "grdBatches"); }
QTableView* changeGrid(QDialog& window) { return control<QTableView>(window, "grdChanges"); }

// A real click takes the same path as the operator's choice. visualRect answers in viewport
// coordinates, which is why the viewport receives the click.
void choose(QTableView* grid, int row) {
    const QRect cell = grid->visualRect(grid->model()->index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

// A configured register that had an import of three licences, then the
// delete of the second one from the list.
struct Office {
    // The order of these members matters: they are destroyed in reverse, so the main window goes
    // first and the register under it last.
    TestRegister reg;
    MessageRecorder boxes;
    DialogDriver dialogs;
    std::unique_ptr<TfrmMain> main;

    Office() {
        TSystemInfo& info = TSystemInfo::instance();
        info.SetIp(info.DefaultUploadUrl());
        info.SetZoneCode(QStringLiteral("11010500"));
        info.SetMonitorOrgName(QStringLiteral("北京市食品药品监督管理局"));
        importWorkbook(database(), reg.folder().path(),
                       {{"东城药店", "京AA1", "东城区一号"},
                        {"西城药店", "京AA2", "西城区二号"},
                        {"朝阳药店", "京AA3", "朝阳区三号"}});
        // The step dates the import 09:00:00 and the delete 09:01:00, which makes the newest-first
        // order definite.
        Clock::advance(60);
        deleteListed(database(), {"京AA2"});
        // Built last, after both actions, so it starts with two licences: three imported less one
        // deleted.
        main = std::make_unique<TfrmMain>();
        main->show();
    }
    // Opens the history window from the main window and does `what` in it.
    void inHistoryWindow(const std::function<void(QDialog&)>& what) {
        // Queued before the trigger below, which returns once the modal window has closed. Holding
        // `what` by reference relies on that.
        dialogs.then([&what](QDialog& window) {
            what(window);
            return int(QDialog::Rejected);
        });
        control<QAction>(*main, "actHistory")->trigger();
        QCOMPARE(dialogs.opened().last(), QStringLiteral("TfrmHistory"));
    }
};

}  // namespace

void HistoryWindowTest::listsTheImportAndTheDelete() {
    Office office;
    QStringList batches, deleted, imported;
    office.inHistoryWindow([&](QDialog& window) {
        QCOMPARE(window.windowTitle(), QStringLiteral("操作记录"));
        batches = gridRows(batchGrid(window), 3);
        // Column 4 of the import's row holds its number of records, three here. It lies outside
        // the three columns that gridRows joins.
        QCOMPARE(batchGrid(window)->model()->index(1, 4).data().toInt(), 3);
        deleted = gridRows(changeGrid(window), 3);
        choose(batchGrid(window), 1);
        imported = gridRows(changeGrid(window), 3);
        // An import has no earlier values, so the old side of each change is written as （空）.
        const QString firstChanges = changeGrid(window)->model()->index(0, 3).data().toString();
        QVERIFY2(firstChanges.contains(QStringLiteral("企业名称：（空） → 东城药店")),
                 qPrintable(firstChanges));
        QVERIFY(control<QPushButton>(window, "btnUndo")->isEnabled());
    });
    QCOMPARE(batches, (QStringList{"2026-12-21 09:01:00|删除|许可证列表",
                                   "2026-12-21 09:00:00|导入新增|import.xls"}));
    // The newest action is chosen when the window opens.
    QCOMPARE(deleted, QStringList{"京AA2|西城药店|删除"});
    QCOMPARE(imported, (QStringList{"京AA1|东城药店|导入新增", "京AA2|西城药店|导入新增",
                                    "京AA3|朝阳药店|导入新增"}));
}

// `row` is the place in the newest-first list, `listed` the licences left afterwards. Undoing the
// delete gives 2 + 1 = 3. Undoing the import takes away the two still listed, leaving 0.
void HistoryWindowTest::undoFromTheWindow_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("listed");
    QTest::newRow("the delete") << 0 << 3;
    QTest::newRow("the import") << 1 << 0;
}

void HistoryWindowTest::undoFromTheWindow() {
    QFETCH(int, row);
    QFETCH(int, listed);
    Office office;
    QCOMPARE(office.main->List().count(), 2);
    QStringList before, after;
    office.inHistoryWindow([&](QDialog& window) {
        before = gridRows(batchGrid(window), 2);
        choose(batchGrid(window), row);
        // The question comes up inside the click, so its answer must be waiting already.
        office.boxes.answerNext(QMessageBox::Yes);
        click(control<QPushButton>(window, "btnUndo"));
        // The undo becomes row 0 and pushes the undone action down by one: the delete moves from 0
        // to 1, the import from 1 to 2.
        after = gridRows(batchGrid(window), 2);
        // The undone action may not be undone again.
        choose(batchGrid(window), row + 1);
        QVERIFY(!control<QPushButton>(window, "btnUndo")->isEnabled());
    });
    // One box asks for confirmation, the second reports the result.
    QCOMPARE(office.boxes.boxes().size(), 2);
    QCOMPARE(office.boxes.boxes().at(0).caption, QStringLiteral("确认"));
    QVERIFY(office.boxes.texts().at(1).startsWith(QStringLiteral("已撤销此次操作")));
    // The undo is the newest action; the one it took back is marked.
    QCOMPARE(after.size(), 3);
    QVERIFY2(after.at(row + 1).endsWith(QStringLiteral("（已撤销）")), qPrintable(after.join(",")));
    QCOMPARE(office.main->List().count(), listed);
    QCOMPARE(office.main->PanelText(3), QStringLiteral("%1 条").arg(listed));
}

void HistoryWindowTest::declinedUndoChangesNothing() {
    Office office;
    office.inHistoryWindow([&](QDialog& window) {
        // No row is clicked first: the question concerns the delete, chosen when the window
        // opened.
        office.boxes.answerNext(QMessageBox::No);
        click(control<QPushButton>(window, "btnUndo"));
        QCOMPARE(batchGrid(window)->model()->rowCount(), 2);
    });
    // The question alone was shown; a second box would mean that the undo had run.
    QCOMPARE(office.boxes.boxes().size(), 1);
    QCOMPARE(office.main->List().count(), 2);
    // Three records from the import and one from the delete, so declining added none.
    QCOMPARE(historyRowCount(database()), 4);
}

void HistoryWindowTest::exportWritesTheChosenRecords() {
    if (!libreOfficeAvailable()) QSKIP("LibreOffice is needed to read the workbook back");
    Office office;
    FileChooser files;
    // The name has no extension. The workbook is read back under the same name with .xlsx added by
    // the export.
    const QString target = office.reg.folder().file(QStringLiteral("操作记录"));
    files.answerNext(target);
    office.inHistoryWindow([&](QDialog& window) {
        choose(batchGrid(window), 1);
        click(control<QPushButton>(window, "btnExport"));
    });
    QCOMPARE(office.boxes.boxes().size(), 0);
    QVERIFY(files.requests().at(0).save);
    const SheetRead sheet = readWithLibreOffice(target + QStringLiteral(".xlsx"));
    QVERIFY2(sheet.ok, qPrintable(sheet.error));
    // The first four columns are passed over, so index 4 is the licence number, which the loop
    // below reads.
    QCOMPARE(sheet.rows.at(0).mid(4, 5),
             (QStringList{"许可证编号", "企业名称", "字段", "原值", "新值"}));
    QStringList numbers;
    for (const QStringList& row : sheet.rows.mid(1)) numbers << row.at(4);
    // A row describes one field with its old and new value, so a licence's number repeats.
    // Removing duplicates keeps the first of each and the order of the licences.
    numbers.removeDuplicates();
    QCOMPARE(numbers, (QStringList{"京AA1", "京AA2", "京AA3"}));
}

void HistoryWindowTest::editorShowsTheLicenceChanges() {
    Office office;
    const QString id =
        scalar(database(), QStringLiteral("SELECT ID FROM S_license WHERE LICENSE_NUM = '京AA3'"))
            .toString();
    Clock::advance(60);
    // Another minute on, at 09:02:00, the company is renamed while the licence number stays the
    // same.
    saveInEditor(database(), id, entry(QStringLiteral("朝阳大药房"), QStringLiteral("京AA3")));
    TfrmDrugInfo editor(office.main.get());
    editor.EditMode = 1;
    editor.RecordId = id;
    QStringList changes, changed;
    // Starts as true so that the last check fails if the history callback does not run.
    bool undoShown = true;
    // The two callbacks nest: this one serves the editor, and its click opens the history window,
    // which the next one serves before the click returns.
    office.dialogs.then([&](QDialog& dialog) {
        click(control<QPushButton>(dialog, "btnHistory"));
        return int(QDialog::Rejected);
    });
    office.dialogs.then([&](QDialog& window) {
        changes = gridRows(batchGrid(window), 3);
        changed = gridRows(changeGrid(window), 3);
        undoShown = control<QPushButton>(window, "btnUndo")->isVisible();
        return int(QDialog::Rejected);
    });
    Modal::execDialog(editor);
    QCOMPARE(office.dialogs.opened(), (QStringList{"TfrmDrugInfo", "TfrmHistory"}));
    // The delete at 09:01:00 is absent because it concerned another licence.
    QCOMPARE(changes, (QStringList{"2026-12-21 09:02:00|修改|许可证编辑窗口",
                                   "2026-12-21 09:00:00|导入新增|import.xls"}));
    QCOMPARE(changed, QStringList{"京AA3|朝阳大药房|修改"});
    QVERIFY(!undoShown);
}

QTEST_MAIN(HistoryWindowTest)
#include "history_window_test.moc"
