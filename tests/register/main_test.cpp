/*
 * Drives the main window of the register through its buttons, menus, keys and mouse, and compares
 * the list, the status panels, the message boxes and the stored rows with what each command should
 * leave. Window fills a fresh register, builds and activates a TfrmMain over it, and offers
 * gestures and readers for the tests. Message boxes and dialogs are answered by the recorder and
 * the driver, so nothing waits for a person. The list is a reading of the table made when it is
 * opened, so tests that change rows behind it must reopen it to see them.
 */
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <memory>

#include "core/Clock.h"
#include "core/Dm.h"
#include "core/SystemInfo.h"
#include "licence/LicenseList.h"
#include "register/DrugInfo.h"
#include "register/Help.h"
#include "register/LicenseListModel.h"
#include "register/Main.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/PopupMenus.h"
#include "tests/support/TestFolder.h"

namespace {

// Values are bound in the order of the question marks. A failed check returns from this helper
// only: the test is marked as failed but goes on to its next line.
void exec(const QString& sql, const QVariantList& values = {}) {
    QSqlQuery query(TfrmDm::instance()->adoConn);
    QVERIFY2(query.prepare(sql), qPrintable(sql));
    for (const QVariant& value : values) query.addBindValue(value);
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
}

struct License {
    QString id;
    QString name;
    QString number;
    QString org;
    QVariant status = 0;
    QString updated = QStringLiteral("2007-03-30 10:00:00");
};

// Fills the six marks in the order of License's fields. The remaining columns get fixed values, so
// licences added here have the same end dates, 2012-03-29 and 2011-01-01, unless a test updates
// them.
void add(const License& license) {
    exec(QStringLiteral(
             "INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, MONITOR_ORG_NAME, STATUS, "
             "LAST_UPDATE_TIME, REG_ADDRESS, CORPORATION, GSP_NUM, LICENSE_END_DATE, "
             "GSP_END_DATE) VALUES (?, ?, ?, ?, ?, ?, '地址', '法人', 'G', '2012-03-29', "
             "'2011-01-01')"),
         {license.id, license.name, license.number, license.org, license.status, license.updated});
}

// Seven licences, newest first in the base order: A, B, ... G.
void addSeven() {
    // Most names hold one character that has a meaning in SQL text or in a search pattern, such as
    // a quote, a percent sign or an underscore. A search for it must find that one licence and not
    // all seven.
    const QStringList names = {"天津药店",    "北京O'Brien药房", "上海50%药店", "成都A_B药店",
                               "广州[1]药店", "杭州*星药店",     "南京abc药店"};
    // The index drives the other fields: odd rows (B, D, F) get the 朝阳区 authority and even ones
    // the 天津市 authority, STATUS runs 0, 1, 2, 0, 1, 2, 0, and the day falls from 30 to 24. Many
    // expected lists below rest on this pattern.
    for (int i = 0; i < names.size(); ++i)
        add({QString(QChar(u'A' + i)), names[i], QStringLiteral("京AA%1").arg(i + 1),
             i % 2 ? QStringLiteral("北京市朝阳区食品药品监督管理局")
                   : QStringLiteral("天津市食品药品监督管理局"),
             i % 3, QStringLiteral("2007-03-%1 10:00:00").arg(30 - i)});
}

// Today is 2025-12-20 while these licences are listed (newest first):
// P passed, S ends soon, F far ahead, X cancelled, B passed and ending soon.
void addExpiring() {
    // Fields are ID, name, licence end, GSP end and cancelled flag. S ends on 2026-03-20, exactly
    // 90 days after 2025-12-20, so it tests the last day that still counts as soon. B's licence
    // ends in 30 days but its GSP certificate ended yesterday, and passed outweighs soon.
    const QStringList rows[] = {{"P", "天津药店", "2025-01-01", "2029-01-01", "0"},
                                {"S", "天津诊所", "2026-03-20", "2029-01-01", "0"},
                                {"F", "北京药店", "2029-01-01", "", "0"},
                                {"X", "北京诊所", "2025-01-01", "2025-01-01", "1"},
                                {"B", "上海药店", "2026-01-19", "2025-12-19", "0"}};
    int age = 0;
    for (const QStringList& row : rows) {
        // A day earlier for each row, which fixes the base order as P, S, F, X, B.
        add({row[0], row[1], QStringLiteral("京AA%1").arg(age), QStringLiteral("局"), 0,
             QStringLiteral("2007-03-%1 10:00:00").arg(30 - age)});
        ++age;
        // add() has no parameters for the end dates and the cancelled flag, so they are put in by
        // a second statement.
        exec(QStringLiteral("UPDATE S_license SET LICENSE_END_DATE = ?, GSP_END_DATE = ?, "
                            "IS_LOGOUT = ? WHERE ID = ?"),
             {row[2], row[3], row[4].toInt(), row[0]});
    }
}

QStringList itemTexts(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
}

// With the authority name and zone code both filled, building the main window opens no option
// dialog. Otherwise that dialog would stand first in the driver's record and upset the tests that
// compare it.
void configure() {
    TSystemInfo& info = TSystemInfo::instance();
    info.SetIp(info.DefaultUploadUrl());
    info.SetZoneCode(QStringLiteral("11010500"));
    info.SetMonitorOrgName(QStringLiteral("北京市食品药品监督管理局"));
}

// Asks the table itself, so a test can tell a row that was deleted from one merely missing in the
// list shown.
int countRows() {
    QSqlQuery query(TfrmDm::instance()->adoConn);
    query.exec(QStringLiteral("SELECT count(*) FROM S_license"));
    query.next();
    return query.value(0).toInt();
}

// Sorted by ID, so the result does not depend on the list's order. A row whose ID is NULL comes
// first and reads as an empty string.
QStringList storedIds() {
    QSqlQuery query(TfrmDm::instance()->adoConn);
    query.exec(QStringLiteral("SELECT ID FROM S_license ORDER BY ID"));
    QStringList ids;
    while (query.next()) ids << query.value(0).toString();
    return ids;
}

// A configured register with the main window shown and active.
struct Window {
    // The register comes first and the window last among the members. Destruction runs the other
    // way, so the window goes while its register, recorder and driver are still there.
    TestRegister reg;
    MessageRecorder boxes;
    DialogDriver dialogs;
    // Every file dialog is cancelled.
    FileChooser files;
    std::unique_ptr<TfrmMain> main;

    // Takes a plain function pointer, so a test may pass a named filler or a lambda without
    // captures.
    explicit Window(void (*fill)() = addSeven) {
        configure();
        // Rows go in before the window is built, because it reads the list as it opens; rows added
        // later show only after a refresh or ReopenList().
        fill();
        main = std::make_unique<TfrmMain>();
        main->show();
        // Key presses with Alt reach a command only in the active window, so being shown is not
        // enough here.
        QApplication::setActiveWindow(main.get());
        if (!QTest::qWaitForWindowActive(main.get())) qWarning("window not active");
    }
    QTableView* grid() const { return control<QTableView>(*main, "dbgMain"); }
    QAction* action(const char* name) const { return control<QAction>(*main, name); }
    QPushButton* button(const char* name) const { return control<QPushButton>(*main, name); }
    QLineEdit* box(const char* name) const { return control<QLineEdit>(*main, name); }

    // Reads the text the grid displays, calculated columns included, while ids() reads the stored
    // ID behind each row.
    QStringList column(int c = 0) const {
        QStringList texts;
        const QAbstractItemModel* model = grid()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, c).data().toString();
        return texts;
    }
    QStringList ids() const {
        QStringList ids;
        for (int row = 0; row < main->List().count(); ++row)
            ids << main->List().value(row, LicenseList::ID);
        return ids;
    }
    // The event goes to the viewport, since that is the widget which receives the mouse in an item
    // view, and visualRect() gives its coordinates. The row has to be scrolled into view for the
    // click to land on it.
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {}) const {
        const QRect cell = grid()->visualRect(grid()->model()->index(row, 0));
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, modifiers, cell.center());
    }
    // QTest's double click does not reach item views offscreen; this is what
    // the window system delivers.
    void doubleClick(const QPoint& at) const {
        QWidget* viewport = grid()->viewport();
        // The order is the real one: a full first click, which makes the row current, then the
        // double-click event in place of the second press, then the release.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QMouseEvent event(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &event);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    }
    void clickTitle(int column) const {
        QHeaderView* titles = grid()->horizontalHeader();
        // The middle of the title is far from both borders, so the click sorts and cannot start a
        // resize.
        const QPoint at(titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2,
                        titles->height() / 2);
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, at);
    }
    // Sets all three boxes, so a box left out of the call is emptied. A condition from an earlier
    // search cannot linger into the next one.
    void search(const QString& name, const QString& number = {}, const QString& org = {}) const {
        box("edtCORP_NAME")->setText(name);
        box("edtLICENSE_NUM")->setText(number);
        box("EdtOrg")->setText(org);
        QTest::mouseClick(button("btnFind"), Qt::LeftButton);
    }
    // F5 is pressed in the grid, so this also covers the path from the key to the refresh command.
    void refresh() const { QTest::keyClick(grid(), Qt::Key_F5); }
    // True only if the four actions and their four buttons all have the given state. It is no
    // simple yes or no: when some are on and some off, both listCommandsEnabled(true) and
    // listCommandsEnabled(false) return false.
    bool listCommandsEnabled(bool enabled) const {
        for (const char* name : {"actModify", "actDelete", "actExportExcel", "actSendToSFDA"})
            if (action(name)->isEnabled() != enabled) return false;
        for (const char* name : {"btnModify", "btnDelete", "btnExportExcel", "btnSendToSFDA"})
            if (button(name)->isEnabled() != enabled) return false;
        return true;
    }
};

}  // namespace

class MainTest : public QObject {
    Q_OBJECT

private slots:
    void firstRunCheck_data();
    void firstRunCheck();
    void windowAsDesigned();
    void commandsShareStateNotCaptions();
    void popupMenuOrder();
    void bottomRowStartsWithRecordsCommands();
    void everyControlHasAnAccessibleName();
    void listShowsRowsWithCalculatedFields();
    void search_data();
    void search();
    void searchMatchingNothingDisablesListCommands();
    void filterSurvivesReopeningUntilViewAll();
    void enterInASearchBoxSearches();
    void titleClickSorts_data();
    void titleClickSorts();
    void refreshDropsSortButKeepsMarker();
    void selectionGestures();
    void deleteSelectedRows_data();
    void deleteSelectedRows();
    void deleteRowsWithoutOrSharingAnId();
    void deleteOfARowChangedElsewhere_data();
    void deleteOfARowChangedElsewhere();
    void deleteWithoutSelectionDoesNothing();
    void deleteFailureKeepsWhatWasDeleted();
    void deleteAll();
    void deleteAllFailureShowsDefaultError();
    void openFailureShowsDefaultErrorAndWindowGoesOn();
    void editorOpensForAddAndModify();
    void doubleClickOnEmptyListOpensNothing();
    void editorReopensTheList();
    void resizeRuleForRegisteredAddress_data();
    void resizeRuleForRegisteredAddress();
    void expiryChoiceFiltersWithTheSearch_data();
    void expiryChoiceFiltersWithTheSearch();
    void expiryChoiceIsKeptAndRecountedUntilViewAll();
    void expiryRowHasALegend();
    void helpOpensTheManualBesideTheWindow();
    void aboutNamesVersionDatabaseAndRecords();

    // Qt Test calls this after every test function and every data row, even when a check has
    // failed and returned early. A time fixed by the expiry tests therefore never reaches the next
    // test.
    void cleanup() { Clock::useSystemTime(); }
};

void MainTest::firstRunCheck_data() {
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("org");
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<QString>("ipAfter");
    auto row = [](const char* tag, const char* ip, const char* zone, const char* org, int dialogs,
                  const QString& ipAfter) {
        QTest::newRow(tag) << QString::fromUtf8(ip) << QString::fromUtf8(zone)
                           << QString::fromUtf8(org) << dialogs << ipAfter;
    };
    // The upload address is filled in with its default when it is empty, while one already set
    // must come through unchanged, as the next two rows show.
    row("empty settings", "", "", "", 1, TSystemInfo::instance().DefaultUploadUrl());
    row("zone set, authority empty", "http://x/", "11010500", "", 1, "http://x/");
    row("authority set, zone empty", "http://x/", "", "局", 1, "http://x/");
    row("all set", "http://x/", "11010500", "局", 0, "http://x/");
    // A single blank counts as a value: no dialog opens and the address is not replaced by the
    // default.
    row("blank texts are not empty", " ", " ", " ", 0, " ");
}

void MainTest::firstRunCheck() {
    QFETCH(QString, ip);
    QFETCH(QString, zone);
    QFETCH(QString, org);
    QFETCH(int, dialogs);
    QFETCH(QString, ipAfter);
    TestRegister reg;
    MessageRecorder boxes;
    DialogDriver driver;
    TSystemInfo& info = TSystemInfo::instance();
    // An empty text in the row means the setting is not touched at all, as in a new register.
    if (!ip.isEmpty()) info.SetIp(ip);
    if (!zone.isEmpty()) info.SetZoneCode(zone);
    if (!org.isEmpty()) info.SetMonitorOrgName(org);
    QString ipWhenAsked;
    // Starts as true so that the check further down fails if the handler is never run.
    bool windowVisibleWhenAsked = true;
    driver.then([&](QDialog&) {
        // Read while the dialog is open, to prove that the default address is already there for
        // the operator to see and not filled in afterwards.
        ipWhenAsked = TSystemInfo::instance().GetIp();
        TfrmMain* window = nullptr;
        // The window is still inside its constructor and `main` below cannot be used yet, so it is
        // looked up among the top-level widgets.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* main = qobject_cast<TfrmMain*>(widget)) window = main;
        windowVisibleWhenAsked = window && window->isVisible();
        return int(QDialog::Rejected);
    });
    // The check runs in the constructor, so the dialog has opened and closed by the time this line
    // is done.
    TfrmMain main;
    QCOMPARE(driver.opened().count(QStringLiteral("TfrmOption")), dialogs);
    QCOMPARE(driver.opened().size(), dialogs);
    QCOMPARE(info.GetIp(), ipAfter);
    if (dialogs) {
        QCOMPARE(ipWhenAsked, ipAfter);
        QVERIFY(!windowVisibleWhenAsked);
    }
    // The dialog was rejected, so zone and authority must be as they were before.
    QCOMPARE(info.GetZoneCode(), zone);
    QCOMPARE(info.GetMonitorOrgName(), org);
    // Showing the window must not ask a second time.
    main.show();
    QCOMPARE(driver.opened().size(), dialogs);
}

void MainTest::windowAsDesigned() {
    Window w;
    QCOMPARE(w.main->windowTitle(), QStringLiteral("Pelvaris"));
    QCOMPARE(w.main->size(), QSize(1000, 600));
    QVERIFY(!w.button("btnDeleteAll")->isVisible());
    QCOMPARE(w.button("btnDeleteAll")->text(), QStringLiteral("全部删除"));

    const auto* logo = control<QLabel>(*w.main, "imgLogo");
    QCOMPARE(logo->size(), QSize(82, 82));
    QCOMPARE(logo->pixmap().size(), QSize(82, 82));

    auto* bar = control<QStatusBar>(*w.main, "StatusBar1");
    QCOMPARE(w.main->statusBar(), bar);
    // The fourth text is the number of rows from addSeven().
    const QStringList texts = {"以上记录为", "全部数据", "记录总数", "7 条",
                               "Zanthorel  2007.03.30"};
    const int widths[] = {70, 150, 60, 150};
    for (int panel = 0; panel < 5; ++panel) {
        auto* label = control<QLabel>(*w.main, QStringLiteral("StatusBar1Panel%1").arg(panel));
        QCOMPARE(label->text(), texts[panel]);
        QCOMPARE(w.main->PanelText(panel), texts[panel]);
        // The last panel has no fixed width; it takes what is left, and is only checked to be
        // wider than 100.
        if (panel < 4) QCOMPARE(label->width(), widths[panel]);
        // Panels 1 and 3 hold the changing values and look sunken; 0 and 2 are their captions.
        const bool sunken = panel == 1 || panel == 3;
        QCOMPARE(label->frameShadow() == QFrame::Sunken && label->frameShape() == QFrame::Panel,
                 sunken);
    }
    QVERIFY(control<QLabel>(*w.main, "StatusBar1Panel4")->width() > 100);

    QTableView* grid = w.grid();
    const QStringList titles = {"企业名称",     "许可证号",       "注册地址",
                                "法人代表",     "GSP证书号",      "是否上传",
                                "最近更新时间", "许可证有效期止", "GSP有效期止"};
    // The design widths, except for column 2: at 1000 pixels the registered address has grown from
    // 139 to 181.
    const int columnWidths[] = {178, 102, 181, 82, 63, 58, 97, 96, 98};
    QCOMPARE(grid->model()->columnCount(), 9);
    for (int c = 0; c < 9; ++c) {
        QCOMPARE(grid->model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
        QCOMPARE(grid->columnWidth(c), columnWidths[c]);
        QVERIFY(!grid->isColumnHidden(c));
    }
    QCOMPARE(Qt::Alignment(grid->horizontalHeader()->defaultAlignment()),
             Qt::Alignment(Qt::AlignCenter));
    // The model answers for the alignment too, and its answer takes precedence over the header's
    // default, so both are checked.
    QCOMPARE(grid->model()->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignCenter));
    QVERIFY(grid->verticalHeader()->isVisible());
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(!(grid->model()->flags(grid->model()->index(0, 0)) & Qt::ItemIsEditable));
    QVERIFY(grid->hasFocus());
    // The current row is first, but nothing is selected.
    QCOMPARE(w.main->CurrentRow(), 0);
    QVERIFY(w.main->SelectedRows().isEmpty());
}

void MainTest::commandsShareStateNotCaptions() {
    Window w;
    // A button keeps its own caption though it runs an action with another one: btnAdd says 增加新企业
    // where actAdd says 添加. Copying the action's text to the button on a change would break these
    // pairs.
    const QList<std::pair<const char*, const char*>> pairs = {
        {"btnAdd", "增加新企业... &A"},
        {"btnModify", "数据修改... &M"},
        {"btnDelete", "删除 &D"},
        {"btnOption", "参数设置... &O"},
        {"btnImportExcel", "导入&Excel..."},
        {"btnImportUnc", "导入&Unc..."},
        {"btnExportExcel", "导出Ex&cel..."},
        {"btnSendToSFDA", "传送到国家局... &S"},
        {"btnQuit", "退出 &X"},
        {"btnFind", "查询 &F"},
        {"btnViewAll", "显示全部 &V"}};
    for (const auto& [name, caption] : pairs)
        QCOMPARE(w.button(name)->text(), QString::fromUtf8(caption));
    const QList<std::pair<const char*, const char*>> commands = {
        {"actAdd", "添加... &A"},
        {"actModify", "编辑... &M"},
        {"actDelete", "删除 &D"},
        {"actImportExcel", "导入&Excel..."},
        {"actImportUnc", "导入&Unc..."},
        {"actExportExcel", "导出Ex&cel..."},
        {"actSendToSFDA", "传送到国家局... &S"},
        {"actSendSelectedToSFDA", "传送选定记录到国家局... &T"},
        {"actOption", "设置... &O"},
        {"actFind", "查询 &F"},
        {"actRefresh", "刷新 F5"},
        {"actViewAll", "显示全部 &V"},
        {"actQuit", "退出 &X"}};
    for (const auto& [name, caption] : commands)
        QCOMPARE(w.action(name)->text(), QString::fromUtf8(caption));
    QVERIFY(!w.action("actSendSelectedToSFDA")->isVisible());

    // The state is changed on the action alone, and the button has to follow it both ways while
    // its caption stays.
    w.action("actModify")->setEnabled(false);
    QVERIFY(!w.button("btnModify")->isEnabled());
    w.action("actModify")->setEnabled(true);
    QVERIFY(w.button("btnModify")->isEnabled());
    QCOMPARE(w.button("btnModify")->text(), QStringLiteral("数据修改... &M"));

    // The exchange commands are enabled by the rules; a cancelled file dialog changes nothing.
    QVERIFY(w.button("btnSendToSFDA")->isEnabled());
    for (const char* name : {"btnImportExcel", "btnImportUnc", "btnExportExcel"})
        QVERIFY(w.button(name)->isEnabled());
    QVERIFY(w.boxes.boxes().isEmpty());
    QVERIFY(w.dialogs.opened().isEmpty());
    QCOMPARE(countRows(), 7);

    // Alt accelerators reach the button's command.
    QTest::keyClick(w.main.get(), Qt::Key_A, Qt::AltModifier);
    // Waits for the dialog, because the shortcut's command need not have run when keyClick()
    // returns.
    QTRY_COMPARE(w.dialogs.opened(), QStringList{"TfrmDrugInfo"});
    // The dialog that has just closed may have left the main window inactive, and the next
    // shortcut would then be lost.
    QApplication::setActiveWindow(w.main.get());
    QTest::keyClick(w.main.get(), Qt::Key_O, Qt::AltModifier);
    QTRY_COMPARE(w.dialogs.opened(), (QStringList{"TfrmDrugInfo", "TfrmOption"}));
}

void MainTest::popupMenuOrder() {
    Window w;
    const auto* menu = control<QMenu>(*w.main, "PopupMenu1");
    QStringList entries;
    // Separators and hidden entries are written into the list too, so the test covers the grouping
    // and shows that the hidden command is still in the menu.
    for (QAction* action : menu->actions())
        entries << (action->isSeparator()
                        ? QStringLiteral("-")
                        : action->text() + (action->isVisible() ? "" : " (hidden)"));
    QCOMPARE(entries, (QStringList{"添加... &A",
                                   "编辑... &M",
                                   "删除 &D",
                                   "-",
                                   "导入&Excel...",
                                   "导入&Unc...",
                                   "导出Ex&cel...",
                                   "-",
                                   "传送到国家局... &S",
                                   "传送选定记录到国家局... &T (hidden)",
                                   "-",
                                   "操作记录... &H",
                                   "备份与恢复... &B",
                                   "统计... &G",
                                   "打印列表... &P",
                                   "-",
                                   "设置... &O",
                                   "-",
                                   "刷新 F5",
                                   "-",
                                   "帮助 F1",
                                   "关于...",
                                   "-",
                                   "退出 &X"}));
    // A right click anywhere in the window opens it, in place of a control's own edit or
    // scroll menu.
    QList<QWidget*> targets = {w.grid()->viewport(), w.grid()->horizontalScrollBar(),
                               w.grid()->verticalScrollBar(), w.main->statusBar(),
                               w.button("btnAdd")};
    for (const char* name : {"edtCORP_NAME", "edtLICENSE_NUM", "EdtOrg"}) targets << w.box(name);
    for (QWidget* target : targets) {
        // Built only for the failure message, so that it tells which widget opened the wrong menu.
        const QString name = QString::fromLatin1(target->metaObject()->className()) + " " +
                             target->parentWidget()->objectName() + "/" + target->objectName();
        QVERIFY2(popupOnRightClick(target) == menu, qPrintable(name));
    }

    w.search(QStringLiteral("没有这家"));
    // Position 1 is the edit entry; it has to go off together with the button of the same command.
    QVERIFY(!menu->actions().at(1)->isEnabled());
    QVERIFY(!w.button("btnModify")->isEnabled());
}

void MainTest::bottomRowStartsWithRecordsCommands() {
    Window w;
    QStringList captions;
    const QWidget* row = control(*w.main, "pnlBottom");
    for (int i = 0; i < row->layout()->count(); ++i) {
        auto* button = qobject_cast<QPushButton*>(row->layout()->itemAt(i)->widget());
        // Hidden buttons are passed over, and isVisibleTo() asks about the button itself, whatever
        // the state of the window around it.
        if (button && button->isVisibleTo(w.main.get())) captions << button->text();
    }
    QCOMPARE(captions,
             (QStringList{"操作记录... &H", "备份与恢复... &B", "统计... &G", "打印列表... &P",
                          "增加新企业... &A", "数据修改... &M", "删除 &D"}));
    // Each button runs its command: the window it opens is closed again by the driver.
    click(w.button("btnHistory"));
    click(w.button("btnBackup"));
    click(w.button("btnPrintList"));
    QCOMPARE(w.dialogs.opened(), (QStringList{"TfrmHistory", "TfrmBackup", "ListPreview"}));
}

void MainTest::everyControlHasAnAccessibleName() {
    Window w;
    for (QWidget* widget : w.main->findChildren<QWidget*>()) {
        // A widget that is hidden inside the window needs no name for this check; btnDeleteAll is
        // tested by name further down.
        if (!widget->isVisibleTo(w.main.get())) continue;
        if (qobject_cast<QPushButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
            qobject_cast<QLabel*>(widget) || qobject_cast<QTableView*>(widget) ||
            qobject_cast<QStatusBar*>(widget)) {
            QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(widget->objectName()));
        }
    }
    QCOMPARE(w.box("edtCORP_NAME")->accessibleName(), QStringLiteral("企业名称"));
    QCOMPARE(w.box("edtLICENSE_NUM")->accessibleName(), QStringLiteral("许可证号"));
    QCOMPARE(w.box("EdtOrg")->accessibleName(), QStringLiteral("发证机关"));
    // The accessible name is the caption without its ampersand, which would otherwise be read out:
    // "增加新企业... &A" becomes "增加新企业... A".
    QCOMPARE(w.button("btnAdd")->accessibleName(), QStringLiteral("增加新企业... A"));
    QCOMPARE(w.button("btnDeleteAll")->accessibleName(), QStringLiteral("全部删除"));

    QAccessibleInterface* panel =
        QAccessible::queryAccessibleInterface(control<QLabel>(*w.main, "StatusBar1Panel3"));
    QVERIFY(panel);
    // A status panel is announced by its current text, so the name changes with the count.
    QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("7 条"));

    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(w.grid());
    QVERIFY(grid && grid->tableInterface());
    QCOMPARE(grid->text(QAccessible::Name), QStringLiteral("许可证列表"));
    // What follows goes through the table interface, which is how a screen reader walks the grid:
    // the titles as column descriptions and each cell by its text.
    QCOMPARE(grid->tableInterface()->columnCount(), 9);
    QCOMPARE(grid->tableInterface()->columnDescription(0), QStringLiteral("企业名称"));
    QCOMPARE(grid->tableInterface()->columnDescription(5), QStringLiteral("是否上传"));
    QAccessibleInterface* cell = grid->tableInterface()->cellAt(0, 0);
    QVERIFY(cell);
    QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("天津药店"));
}

void MainTest::listShowsRowsWithCalculatedFields() {
    Window w([] {
        add({"P", "待传药店", "1", "局", 0, "2008-05-06 07:08:09"});
        add({"U", "已传药店", "2", "局", 1, "2008-05-05 07:08:09"});
        add({"X", "异常药店", "3", "局", 2, "2008-05-04 07:08:09"});
        // A row with nothing but an ID; its name, status and date are NULL.
        exec("INSERT INTO S_license (ID) VALUES ('N')");
    });
    // Newest first, and the row without a date comes last.
    QCOMPARE(w.ids(), (QStringList{"P", "U", "X", "N"}));
    // Only STATUS 0 and 1 have a text. 2 and NULL both show an empty cell.
    QCOMPARE(w.column(5), (QStringList{"待上传", "已上传", "", ""}));
    // The time of day is cut off for display.
    QCOMPARE(w.column(6), (QStringList{"2008-05-06", "2008-05-05", "2008-05-04", ""}));
    QCOMPARE(w.column(0).last(), QString());
    QCOMPARE(w.main->PanelText(3), QStringLiteral("4 条"));
    // The row of NULLs can be sorted, searched and modified like any other.
    w.clickTitle(0);
    // In ascending order the NULL name stands before every real one.
    QCOMPARE(w.ids().first(), QStringLiteral("N"));
    w.search(QStringLiteral("药店"));
    // The condition on the name drops the row of NULLs, which leaves three of the four.
    QCOMPARE(w.ids().size(), 3);
}

void MainTest::search_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("org");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("panel");
    auto row = [](const char* tag, const char* name, const char* number, const char* org,
                  const QStringList& ids, const char* panel) {
        QTest::newRow(tag) << QString::fromUtf8(name) << QString::fromUtf8(number)
                           << QString::fromUtf8(org) << ids << QString::fromUtf8(panel);
    };
    const QStringList all = {"A", "B", "C", "D", "E", "F", "G"};
    row("all boxes empty", "", "", "", all, "全部数据");
    // Boxes are trimmed first, so blanks and a tab count as empty: the whole list is shown and the
    // panel does not speak of a search result.
    row("all boxes blank", "  ", "\t", " ", all, "全部数据");
    // The quote must arrive as part of the value. Pasted into the statement as it is, it would end
    // the SQL string early.
    row("quote", "O'B", "", "", {"B"}, "查询结果");
    row("asterisk", "*", "", "", {"F"}, "查询结果");
    row("percent", "%", "", "", {"C"}, "查询结果");
    // As a LIKE wildcard an underscore would match every name here; as plain text it is found in D
    // alone.
    row("underscore", "_", "", "", {"D"}, "查询结果");
    row("bracket", "[1]", "", "", {"E"}, "查询结果");
    row("ASCII letter case ignored", "ABC", "", "", {"G"}, "查询结果");
    row("trimmed", "  上海 ", "", "", {"C"}, "查询结果");
    row("full-width digits are not normalised", "", "京AA１", "", {}, "查询结果");
    // The stored number is 京AA3: part of it is enough, and letter case is ignored here as well.
    row("licence number", "", "aa3", "", {"C"}, "查询结果");
    row("authority", "", "", "朝阳区", {"B", "D", "F"}, "查询结果");
    // The conditions are joined with AND. B has the right authority and number but is a 药房, so it
    // falls out and D and F remain.
    row("all conditions together", "药店", "京AA", "朝阳", {"D", "F"}, "查询结果");
}

void MainTest::search() {
    QFETCH(QString, name);
    QFETCH(QString, number);
    QFETCH(QString, org);
    QFETCH(QStringList, ids);
    QFETCH(QString, panel);
    Window w;
    w.search(name, number, org);
    QCOMPARE(w.ids(), ids);
    QCOMPARE(w.main->PanelText(1), panel);
    QCOMPARE(w.main->PanelText(3), QStringLiteral("%1 条").arg(ids.size()));
    QVERIFY(w.listCommandsEnabled(!ids.isEmpty()));
    // A list with rows starts on the first one; an empty list has no current row, which is
    // reported as -1.
    QCOMPARE(w.main->CurrentRow(), ids.isEmpty() ? -1 : 0);
    QVERIFY(w.boxes.boxes().isEmpty());
}

void MainTest::searchMatchingNothingDisablesListCommands() {
    Window w;
    w.search(QStringLiteral("没有这家"));
    QCOMPARE(w.main->PanelText(3), QStringLiteral("0 条"));
    QCOMPARE(w.main->PanelText(1), QStringLiteral("查询结果"));
    QVERIFY(w.listCommandsEnabled(false));
    for (const char* name : {"actAdd", "actOption", "actFind", "actRefresh", "actViewAll",
                             "actQuit", "actImportExcel", "actImportUnc"})
        QVERIFY2(w.action(name)->isEnabled(), name);
    // Refreshing keeps the filter, so they stay off.
    w.refresh();
    QVERIFY(w.listCommandsEnabled(false));
    // The way back matters as well: a later search that finds something turns the commands on
    // again.
    w.search(QStringLiteral("天津"));
    QVERIFY(w.listCommandsEnabled(true));
}

void MainTest::filterSurvivesReopeningUntilViewAll() {
    Window w;
    w.search({}, {}, QStringLiteral("朝阳"));
    QCOMPARE(w.ids(), (QStringList{"B", "D", "F"}));
    add({"H", "新店", "京AA9", "北京市朝阳区食品药品监督管理局", 0, "2009-01-01 00:00:00"});
    add({"I", "旧店", "京AA8", "天津市食品药品监督管理局", 0, "2009-01-01 00:00:00"});
    w.refresh();
    QCOMPARE(w.ids(), (QStringList{"H", "B", "D", "F"}));
    QCOMPARE(w.main->PanelText(1), QStringLiteral("查询结果"));
    // ReopenList() is called directly here and must keep the filter just as the F5 key does.
    w.main->ReopenList();
    QCOMPARE(w.ids(), (QStringList{"H", "B", "D", "F"}));

    QTest::mouseClick(w.button("btnViewAll"), Qt::LeftButton);
    QVERIFY(w.box("edtCORP_NAME")->text().isEmpty());
    QVERIFY(w.box("edtLICENSE_NUM")->text().isEmpty());
    QVERIFY(w.box("EdtOrg")->text().isEmpty());
    // The seven first rows and the two added above, now without a filter.
    QCOMPARE(w.ids().size(), 9);
    QCOMPARE(w.main->PanelText(1), QStringLiteral("全部数据"));
    QCOMPARE(w.main->PanelText(3), QStringLiteral("9 条"));
}

void MainTest::enterInASearchBoxSearches() {
    Window w;
    for (const char* name : {"edtCORP_NAME", "edtLICENSE_NUM", "EdtOrg"}) {
        // Empties the box filled in the round before. Otherwise 天津 would still be required of the
        // name while the next box is tried.
        QTest::mouseClick(w.button("btnViewAll"), Qt::LeftButton);
        QLineEdit* box = w.box(name);
        box->setFocus();
        box->setText(QStringLiteral("天津"));
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(w.main->PanelText(1), QStringLiteral("查询结果"));
        // 天津 occurs in one company name, in no licence number, and in the authority of A, C, E and
        // G. The comparison goes through QByteArray to compare the text and not the pointers.
        QCOMPARE(w.main->PanelText(3),
                 QString::fromUtf8(name == QByteArray("edtLICENSE_NUM") ? "0 条"
                                   : name == QByteArray("EdtOrg")       ? "4 条"
                                                                        : "1 条"));
    }
}

void MainTest::titleClickSorts_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("firstClick");
    QTest::addColumn<QStringList>("secondClick");
    const QStringList base = {"A", "B", "C", "D", "E", "F", "G"};
    // Pinyin: bei, cheng, guang, hang, nan, shang, tian.
    QTest::newRow("company name in pinyin order")
        << 0 << QStringList{"B", "D", "E", "F", "G", "C", "A"}
        << QStringList{"A", "C", "G", "F", "E", "D", "B"};
    // The numbers run upwards in the base order, so the first click changes nothing and the second
    // reverses the list.
    QTest::newRow("licence number") << 1 << base << QStringList{"G", "F", "E", "D", "C", "B", "A"};
    // STATUS is i % 3: A0 B1 C2 D0 E1 F2 G0; ties keep the base order.
    QTest::newRow("是否上传 by STATUS") << 5 << QStringList{"A", "D", "G", "B", "E", "C", "F"}
                                        << QStringList{"C", "F", "B", "E", "A", "D", "G"};
    // A to G were updated on 30 March down to 24 March; their end dates are all alike.
    QTest::newRow("最近更新时间 by date")
        << 6 << QStringList{"G", "F", "E", "D", "C", "B", "A"} << base;
    // With all dates equal, neither direction may move a row. A descending sort made by reversing
    // the ascending one would turn the list round and fail here.
    QTest::newRow("许可证有效期止, ties in the base order") << 7 << base << base;
    QTest::newRow("GSP有效期止, ties in the base order") << 8 << base << base;
}

void MainTest::titleClickSorts() {
    QFETCH(int, column);
    QFETCH(QStringList, firstClick);
    QFETCH(QStringList, secondClick);
    Window w;
    // The first click on a title sorts ascending, the second on the same title descending.
    w.clickTitle(column);
    QCOMPARE(w.ids(), firstClick);
    w.clickTitle(column);
    QCOMPARE(w.ids(), secondClick);
    QVERIFY(w.boxes.boxes().isEmpty());
}

void MainTest::refreshDropsSortButKeepsMarker() {
    Window w;
    w.clickTitle(0);
    QCOMPARE(w.ids().first(), QStringLiteral("B"));
    w.refresh();
    // A refresh returns to the base order, newest first, although the title's marker stays.
    QCOMPARE(w.ids(), (QStringList{"A", "B", "C", "D", "E", "F", "G"}));
    // The title still shows "up": the next click sorts descending.
    w.clickTitle(0);
    QCOMPARE(w.ids(), (QStringList{"A", "C", "G", "F", "E", "D", "B"}));
    w.clickTitle(0);
    QCOMPARE(w.ids().first(), QStringLiteral("B"));
    // Another title starts again with ascending.
    w.clickTitle(0);
    w.clickTitle(5);
    QCOMPARE(w.ids().mid(0, 3), (QStringList{"A", "D", "G"}));
    // Sorting keeps the selection.
    w.clickRow(0);
    w.clickRow(1, Qt::ControlModifier);
    // Descending puts A and D in rows 4 and 5. The selection must follow the licences and not stay
    // on rows 0 and 1.
    w.clickTitle(5);
    QStringList selected;
    for (int row : w.main->SelectedRows()) selected << w.main->List().value(row, LicenseList::ID);
    // Only the set of licences matters here, not the order in which the rows are reported.
    selected.sort();
    QCOMPARE(selected, (QStringList{"A", "D"}));
}

void MainTest::selectionGestures() {
    Window w;
    QVERIFY(w.main->SelectedRows().isEmpty());
    w.clickRow(2);
    QCOMPARE(w.main->SelectedRows(), QList<int>{2});
    w.clickRow(4, Qt::ControlModifier);
    QCOMPARE(w.main->SelectedRows(), (QList<int>{2, 4}));
    // A second click with Ctrl on a selected row takes it out again.
    w.clickRow(2, Qt::ControlModifier);
    QCOMPARE(w.main->SelectedRows(), QList<int>{4});
    w.clickRow(1);
    QCOMPARE(w.main->SelectedRows(), QList<int>{1});
    // Row 1 was clicked last and is the anchor, so the range runs from 1 to 3; the Shift+Down that
    // follows stretches it to 4.
    w.clickRow(3, Qt::ShiftModifier);
    QCOMPARE(w.main->SelectedRows(), (QList<int>{1, 2, 3}));
    QTest::keyClick(w.grid(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(w.main->SelectedRows(), (QList<int>{1, 2, 3, 4}));
    // A plain arrow key moves the current row from 4 to 5 and leaves nothing selected. Being
    // current and being selected are separate here, and the delete command goes by the selection.
    QTest::keyClick(w.grid(), Qt::Key_Down);
    QVERIFY(w.main->SelectedRows().isEmpty());
    QCOMPARE(w.main->CurrentRow(), 5);
    // Shift+click selects from the current row.
    w.clickRow(6, Qt::ShiftModifier);
    QCOMPARE(w.main->SelectedRows(), (QList<int>{5, 6}));
    // Reopening empties the selection.
    w.refresh();
    QVERIFY(w.main->SelectedRows().isEmpty());
}

void MainTest::deleteSelectedRows_data() {
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("yes") << true << QStringList{"A", "C", "E", "F", "G"};
    QTest::newRow("no") << false << QStringList{"A", "B", "C", "D", "E", "F", "G"};
}

void MainTest::deleteSelectedRows() {
    QFETCH(bool, yes);
    QFETCH(QStringList, left);
    Window w;
    // Rows 1 and 3 are B and D in the base order.
    w.clickRow(1);
    w.clickRow(3, Qt::ControlModifier);
    // Whatever row is current, the selected rows go.
    w.grid()->selectionModel()->setCurrentIndex(w.grid()->model()->index(5, 0),
                                                QItemSelectionModel::NoUpdate);
    if (!yes) w.boxes.answerNext(QMessageBox::No);
    QTest::mouseClick(w.button("btnDelete"), Qt::LeftButton);
    // One box means that the question was asked and that a successful delete adds no message of
    // its own.
    QCOMPARE(w.boxes.boxes().size(), 1);
    const MessageBoxRequest& box = w.boxes.boxes().first();
    QCOMPARE(box.text, QStringLiteral("删除选定的 2 条记录吗？"));
    QCOMPARE(box.caption, QStringLiteral("确认"));
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.defaultButton, QMessageBox::Yes);
    // Table and list are compared separately: the rows have to be gone from the register and from
    // the window.
    QCOMPARE(storedIds(), left);
    QCOMPARE(w.ids(), left);
    QCOMPARE(w.main->PanelText(3), QStringLiteral("%1 条").arg(left.size()));
    QVERIFY(w.action("actDelete")->isEnabled());
}

// Rows written by other programs may lack an ID or share one: the selected
// ones go, and only they.
void MainTest::deleteRowsWithoutOrSharingAnId() {
    // 甲 and 乙 have no ID, nor do 丙 and 戊, while 丁 and 己 share both ID and time. Deleting by ID
    // alone would either miss rows or take neighbours that were not selected.
    Window w([] {
        add({QString(), QStringLiteral("甲药店"), "1", "", 0, "2007-03-30 10:00:00"});
        add({QString(), QStringLiteral("乙药店"), "2", "", 0, "2007-03-29 10:00:00"});
        exec("INSERT INTO S_license (CORP_NAME, LAST_UPDATE_TIME) VALUES ('丙药店', '2007-03-28')");
        exec("INSERT INTO S_license (CORP_NAME) VALUES ('戊药店')");
        add({QStringLiteral("D"), QStringLiteral("丁药店"), "4", "", 0, "2007-03-27 10:00:00"});
        add({QStringLiteral("D"), QStringLiteral("己药店"), "5", "", 0, "2007-03-27 10:00:00"});
    });
    // 戊 has no date and so comes last, which puts 己 in row 4 and 戊 in row 5 for the clicks below.
    QCOMPARE(w.column(0),
             (QStringList{"甲药店", "乙药店", "丙药店", "丁药店", "己药店", "戊药店"}));
    w.clickRow(0);
    w.clickRow(2, Qt::ControlModifier);
    w.clickRow(4, Qt::ControlModifier);
    w.clickRow(5, Qt::ControlModifier);
    QTest::mouseClick(w.button("btnDelete"), Qt::LeftButton);
    QCOMPARE(w.boxes.texts(), QStringList{"删除选定的 4 条记录吗？"});
    // 乙, without an ID like 甲, and 丁, with the same ID as 己, were not selected and must survive.
    QCOMPARE(w.column(0), (QStringList{"乙药店", "丁药店"}));
    QCOMPARE(countRows(), 2);
}

// Another program changed the register after the list was read. Rows 3, 4
// and 5 of the list sorted by name (F, G, C) are selected; G is no longer the
// row the list shows.
void MainTest::deleteOfARowChangedElsewhere_data() {
    QTest::addColumn<QStringList>("otherProgram");
    QTest::addColumn<QStringList>("left");
    // The hardest case: G was stored last, so SQLite gives its freed rowid to the next row
    // inserted. X also has G's update time, so neither the rowid nor the time tells them apart,
    // and X must still not be deleted.
    QTest::newRow("deleted, its rowid taken by a new row")
        << QStringList{"DELETE FROM S_license WHERE ID = 'G'",
                       "INSERT INTO S_license (ID, CORP_NAME, LAST_UPDATE_TIME) "
                       "VALUES ('X', '新药店', '2007-03-24 10:00:00')"}
        << QStringList{"A", "B", "C", "D", "E", "X"};
    QTest::newRow("deleted") << QStringList{"DELETE FROM S_license WHERE ID = 'G'"}
                             << QStringList{"A", "B", "C", "D", "E"};
    // The row is still there under its ID, but its update time has moved from 24 to 31 March, so
    // it no longer matches what the operator saw.
    QTest::newRow("changed")
        << QStringList{"UPDATE S_license SET LAST_UPDATE_TIME = '2007-03-31 08:00:00' "
                       "WHERE ID = 'G'"}
        << QStringList{"A", "B", "C", "D", "E", "G"};
    // The row stays without an ID; storedIds() reports it as an empty string at the front.
    QTest::newRow("ID emptied") << QStringList{"UPDATE S_license SET ID = NULL WHERE ID = 'G'"}
                                << QStringList{"", "A", "B", "C", "D", "E"};
}

void MainTest::deleteOfARowChangedElsewhere() {
    QFETCH(QStringList, otherProgram);
    QFETCH(QStringList, left);
    Window w;
    w.clickTitle(0);  // B D E F G C A
    w.clickRow(3);
    w.clickRow(5, Qt::ShiftModifier);
    QCOMPARE(w.main->SelectedRows(), (QList<int>{3, 4, 5}));
    QCOMPARE(w.main->List().value(4, LicenseList::ID), QStringLiteral("G"));
    {
        // A second connection plays the other program. Handle and queries live in this block
        // because they must be gone before removeDatabase() is called.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "other");
        other.setDatabaseName(TfrmDm::instance()->adoConn.databaseName());
        QVERIFY(other.open());
        QSqlQuery before(other);
        QVERIFY(before.exec("SELECT max(rowid) FROM S_license") && before.next());
        const qint64 lastRowId = before.value(0).toLongLong();
        for (const QString& sql : otherProgram) {
            QSqlQuery query(other);
            QVERIFY2(query.exec(sql), qPrintable(query.lastError().text()));
            // Confirms that the new row really took over G's rowid, without which the first case
            // would prove nothing.
            if (sql.startsWith("INSERT")) QCOMPARE(query.lastInsertId().toLongLong(), lastRowId);
        }
    }
    QSqlDatabase::removeDatabase("other");
    QTest::mouseClick(w.button("btnDelete"), Qt::LeftButton);
    // The question first, then the failure. There is one failure box for the whole command, since
    // it stops at the first row it cannot delete.
    QCOMPARE(w.boxes.texts(), (QStringList{"删除选定的 3 条记录吗？", "删除失败，请稍后重试！"}));
    QCOMPARE(w.boxes.boxes().last().caption, QStringLiteral("失败"));
    // F, before G, stays deleted; C, after it, is left alone.
    QCOMPARE(storedIds(), left);
    // The list is read again: it shows the register as it now is.
    QStringList shown = w.ids();
    // The order of the re-read list is not the subject here, and storedIds() is sorted as well.
    shown.sort();
    QCOMPARE(shown, left);
    QCOMPARE(w.main->PanelText(3), QStringLiteral("%1 条").arg(left.size()));
    QVERIFY(w.action("actDelete")->isEnabled());
}

void MainTest::deleteWithoutSelectionDoesNothing() {
    Window w;
    // The first row is current from the start, yet that alone must not count as a choice to
    // delete.
    QCOMPARE(w.main->CurrentRow(), 0);
    QTest::mouseClick(w.button("btnDelete"), Qt::LeftButton);
    QTest::keyClick(w.main.get(), Qt::Key_D, Qt::AltModifier);
    // Leaves time for a box that opens late; checking at once could miss it.
    QTest::qWait(300);
    QVERIFY(w.boxes.boxes().isEmpty());
    QCOMPARE(countRows(), 7);
    // The command stays enabled with nothing selected. It depends on the list having rows, not on
    // the selection.
    QVERIFY(w.action("actDelete")->isEnabled());
}

void MainTest::deleteFailureKeepsWhatWasDeleted() {
    Window w;
    // The second delete of the command fails.
    exec("CREATE TABLE deleted (n)");
    // Two triggers work together: this one notes each delete that went through, and the next
    // refuses any delete once a note exists. The first row therefore goes and the second fails
    // with "disk full".
    exec(
        "CREATE TRIGGER counted AFTER DELETE ON S_license BEGIN INSERT INTO deleted VALUES (1); "
        "END");
    exec(
        "CREATE TRIGGER refused BEFORE DELETE ON S_license WHEN (SELECT count(*) FROM deleted) >= "
        "1 "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    w.clickTitle(0);  // B D E F G C A
    // Rows 0, 1 and 3 of the sorted list are B, D and F. B goes, D is refused, and F is not
    // deleted either.
    w.clickRow(0);
    w.clickRow(1, Qt::ShiftModifier);
    w.clickRow(3, Qt::ControlModifier);
    QTest::mouseClick(w.button("btnDelete"), Qt::LeftButton);
    QCOMPARE(w.boxes.texts(), (QStringList{"删除选定的 3 条记录吗？", "删除失败，请稍后重试！"}));
    QCOMPARE(w.boxes.boxes().last().caption, QStringLiteral("失败"));
    QCOMPARE(w.boxes.boxes().last().icon, QMessageBox::Warning);
    // B is not brought back: the rows are deleted one by one, and what was done before the failure
    // stays done.
    QCOMPARE(storedIds(), (QStringList{"A", "C", "D", "E", "F", "G"}));
    // The list drops the row that is gone and keeps its order.
    QCOMPARE(w.ids(), (QStringList{"D", "E", "F", "G", "C", "A"}));
    QCOMPARE(w.main->PanelText(3), QStringLiteral("6 条"));
    QVERIFY(w.action("actDelete")->isEnabled());
    QVERIFY(w.button("btnDelete")->isEnabled());

    // With the refusal gone the same command has to work again, which shows that the failure left
    // nothing blocked. Row 0 is now D.
    exec("DROP TRIGGER refused");
    w.boxes.clear();
    w.clickRow(0);
    QTest::mouseClick(w.button("btnDelete"), Qt::LeftButton);
    QCOMPARE(w.boxes.texts(), QStringList{"删除选定的 1 条记录吗？"});
    QCOMPARE(storedIds(), (QStringList{"A", "C", "E", "F", "G"}));
}

void MainTest::deleteAll() {
    Window w;
    // Narrows the list to one licence, to show that the command empties the register and not just
    // what is listed.
    w.search(QStringLiteral("天津"));
    w.boxes.answerNext(QMessageBox::No);
    // Called directly because btnDeleteAll is not visible in the window and cannot be clicked.
    w.main->btnDeleteAllClick();
    QCOMPARE(countRows(), 7);
    w.main->btnDeleteAllClick();
    QCOMPARE(w.boxes.texts(), (QStringList{"确认删除全部记录吗？", "确认删除全部记录吗？"}));
    QCOMPARE(w.boxes.boxes().first().caption, QStringLiteral("确认"));
    QCOMPARE(w.boxes.boxes().first().defaultButton, QMessageBox::Yes);
    QCOMPARE(countRows(), 0);
    QCOMPARE(w.main->PanelText(3), QStringLiteral("0 条"));
    QVERIFY(w.listCommandsEnabled(false));
}

void MainTest::deleteAllFailureShowsDefaultError() {
    Window w;
    exec(
        "CREATE TRIGGER refused BEFORE DELETE ON S_license BEGIN SELECT RAISE(ABORT, 'disk full'); "
        "END");
    w.main->btnDeleteAllClick();
    // The question comes first, the error second.
    QCOMPARE(w.boxes.boxes().size(), 2);
    const MessageBoxRequest& box = w.boxes.boxes().last();
    QCOMPARE(box.caption, QStringLiteral("Pelvaris"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    // The database's own message has to reach the operator inside the box.
    QVERIFY2(box.text.contains(QStringLiteral("disk full")), qPrintable(box.text));
    // RAISE(ABORT) undoes the whole statement, so deleting everything either succeeds completely
    // or leaves all seven rows.
    QCOMPARE(countRows(), 7);
    QCOMPARE(w.ids().size(), 7);
}

void MainTest::openFailureShowsDefaultErrorAndWindowGoesOn() {
    Window w;
    // With the table renamed, the list's query fails as it would on a broken register.
    exec("ALTER TABLE S_license RENAME TO S_license_away");
    w.refresh();
    QCOMPARE(w.boxes.boxes().size(), 1);
    QCOMPARE(w.boxes.boxes().first().caption, QStringLiteral("Pelvaris"));
    QCOMPARE(w.boxes.boxes().first().icon, QMessageBox::Critical);
    QVERIFY2(w.boxes.boxes().first().text.contains(QStringLiteral("S_license")),
             qPrintable(w.boxes.boxes().first().text));
    // A failed read leaves an empty list, not the old rows, and the count and commands follow it
    // as they do for an empty result.
    QCOMPARE(w.main->List().count(), 0);
    QCOMPARE(w.main->PanelText(3), QStringLiteral("0 条"));
    QVERIFY(w.listCommandsEnabled(false));
    // The editor's reopening reports it the same way.
    w.main->ReopenList();
    QCOMPARE(w.boxes.boxes().size(), 2);

    exec("ALTER TABLE S_license_away RENAME TO S_license");
    // Once the table is back, an ordinary refresh is enough to recover.
    w.refresh();
    QCOMPARE(w.ids().size(), 7);
    QVERIFY(w.listCommandsEnabled(true));
    QCOMPARE(w.main->PanelText(3), QStringLiteral("7 条"));
}

void MainTest::editorOpensForAddAndModify() {
    Window w;
    // The start values tell the failures apart: -1 means no dialog was seen, -2 that a dialog of
    // another class opened.
    int mode = -1;
    QString id;
    auto record = [&](QDialog& dialog) {
        auto* editor = qobject_cast<TfrmDrugInfo*>(&dialog);
        mode = editor ? editor->EditMode : -2;
        id = editor ? editor->RecordId : QString();
        // Rejecting the editor stores nothing, so the list is the same for each step that follows.
        return int(QDialog::Rejected);
    };
    // Given anew before every step, because a handler serves the next dialog only.
    w.dialogs.then(record);
    QTest::mouseClick(w.button("btnAdd"), Qt::LeftButton);
    // EditMode 0 goes with adding and an empty RecordId; 1 goes with modifying and carries the ID
    // of the row.
    QCOMPARE(mode, 0);
    QVERIFY(id.isEmpty());

    w.dialogs.then(record);
    w.clickRow(3);
    QTest::mouseClick(w.button("btnModify"), Qt::LeftButton);
    QCOMPARE(mode, 1);
    QCOMPARE(id, QStringLiteral("D"));

    w.dialogs.then(record);
    const QRect cell = w.grid()->visualRect(w.grid()->model()->index(5, 1));
    w.doubleClick(cell.center());
    QCOMPARE(id, QStringLiteral("F"));
    // Below the last row the double click still modifies the current row.
    w.dialogs.then(record);
    // Cleared because the step before has already left F here, and the check below would pass
    // without any dialog.
    id.clear();
    const QPoint below(50, w.grid()->viewport()->height() - 5);
    // Makes sure that the point really lies under the last row; a shorter grid would turn this
    // into a click on a licence.
    QVERIFY(!w.grid()->indexAt(below).isValid());
    w.doubleClick(below);
    QCOMPARE(id, QStringLiteral("F"));
    QCOMPARE(w.dialogs.opened(),
             (QStringList{"TfrmDrugInfo", "TfrmDrugInfo", "TfrmDrugInfo", "TfrmDrugInfo"}));
    QVERIFY(w.action("actModify")->isEnabled());

    QTest::mouseClick(w.button("btnOption"), Qt::LeftButton);
    QCOMPARE(w.dialogs.opened().last(), QStringLiteral("TfrmOption"));
}

void MainTest::doubleClickOnEmptyListOpensNothing() {
    // An empty filler gives a register without licences.
    Window w([] {});
    QVERIFY(w.listCommandsEnabled(false));
    w.doubleClick(QPoint(50, 10));
    // Called past the disabled action, to show that the method itself checks for a current row.
    w.main->actModifyExecute();
    QVERIFY(w.dialogs.opened().isEmpty());
    QVERIFY(!w.action("actModify")->isEnabled());
}

void MainTest::editorReopensTheList() {
    Window w;
    // Every name in the register contains this character, so the filter is on though all seven
    // rows stay listed.
    w.search(QStringLiteral("药"));
    w.clickTitle(0);
    w.dialogs.then([&w](QDialog&) {
        add({"Z", "最新药店", "京AA99", "局", 0, "2010-01-01 00:00:00"});
        // Reopens the list while the dialog is still up, as happens when the editor stores a
        // licence.
        w.main->ReopenList();
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(w.button("btnAdd"), Qt::LeftButton);
    // Z is first because it is the newest. The sort by name made above was dropped by the
    // reopening, while the filter was kept.
    QCOMPARE(w.ids().first(), QStringLiteral("Z"));
    QCOMPARE(w.ids().size(), 8);
    QCOMPARE(w.main->PanelText(1), QStringLiteral("查询结果"));
    QCOMPARE(w.main->PanelText(3), QStringLiteral("8 条"));
}

void MainTest::resizeRuleForRegisteredAddress_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("addressWidth");
    // Never narrower than its design width; wider, it takes what all the
    // other columns leave.
    QTest::newRow("design width") << 758 << 139;
    QTest::newRow("wider") << 1000 << 181;
    QTest::newRow("wide") << 1600 << 781;
}

void MainTest::resizeRuleForRegisteredAddress() {
    QFETCH(int, width);
    QFETCH(int, addressWidth);
    Window w;
    // Passes through another width first, so the next line is a real change even when the window
    // already has the wanted width.
    w.main->resize(width + 100, 600);
    w.main->resize(width, 504);
    QCOMPARE(w.grid()->columnWidth(2), addressWidth);
    // A fixed column, to show that only column 2 absorbs the change.
    QCOMPARE(w.grid()->columnWidth(7), 96);
}

void MainTest::expiryChoiceFiltersWithTheSearch_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("panel");
    // The number is the position in the combo box. 全部 also lists X, the cancelled licence, which
    // the other choices leave out.
    QTest::newRow("全部") << 0 << "" << QStringList{"P", "S", "F", "X", "B"}
                          << QStringLiteral("全部数据");
    QTest::newRow("已过期") << 1 << "" << QStringList{"P", "B"} << QStringLiteral("查询结果");
    QTest::newRow("90 天内到期") << 2 << "" << QStringList{"S"} << QStringLiteral("查询结果");
    QTest::newRow("either") << 3 << "" << QStringList{"P", "S", "B"} << QStringLiteral("查询结果");
    QTest::newRow("either, with a company name")
        << 3 << "天津" << QStringList{"P", "S"} << QStringLiteral("查询结果");
    // 北京 matches F, which ends far ahead, and X, which is cancelled, so nothing is left.
    QTest::newRow("已过期 with a name it lacks")
        << 1 << "北京" << QStringList{} << QStringLiteral("查询结果");
}

void MainTest::expiryChoiceFiltersWithTheSearch() {
    QFETCH(int, choice);
    QFETCH(QString, name);
    QFETCH(QStringList, shown);
    QFETCH(QString, panel);
    // The time is fixed before the window is built, since the counts in the box are made as it
    // opens.
    Clock::setNow(QDateTime(QDate(2025, 12, 20), QTime(9, 0)));
    Window w(addExpiring);
    auto* expiry = control<QComboBox>(*w.main, "cbxExpiry");
    // Each start begins at "全部", counted over the whole register.
    QCOMPARE(expiry->currentIndex(), 0);
    // P and B have passed, S ends soon, and the last item is their sum. B counts once, although it
    // has both a passed and a coming date.
    const QStringList items = {"全部", "已过期 (2)", "90 天内到期 (1)", "已过期或 90 天内到期 (3)"};
    QCOMPARE(itemTexts(expiry), items);
    w.search(name);
    // Choosing an item filters at once, without a click on the search button.
    expiry->setCurrentIndex(choice);
    QCOMPARE(w.ids(), shown);
    // A name in the search box makes any result a search result, whatever the choice.
    QCOMPARE(w.main->PanelText(1), name.isEmpty() ? panel : QStringLiteral("查询结果"));
    QCOMPARE(w.main->PanelText(3), QStringLiteral("%1 条").arg(shown.size()));
    QCOMPARE(w.listCommandsEnabled(!shown.isEmpty()), true);
    // The counts are those of the register, not of the list shown.
    QCOMPARE(itemTexts(expiry), items);
    // A new search keeps the item chosen.
    w.search(name);
    QCOMPARE(w.ids(), shown);
    QVERIFY(w.boxes.boxes().isEmpty());
}

void MainTest::expiryChoiceIsKeptAndRecountedUntilViewAll() {
    Clock::setNow(QDateTime(QDate(2025, 12, 20), QTime(9, 0)));
    Window w(addExpiring);
    auto* expiry = control<QComboBox>(*w.main, "cbxExpiry");
    expiry->setCurrentIndex(1);
    QCOMPARE(w.ids(), (QStringList{"P", "B"}));
    // Re-read a day later: S has not passed yet, but one more licence has, stored meanwhile.
    add({"N", "重庆药店", "京AA9", "局", 0, "2007-03-31 10:00:00"});
    Clock::setNow(QDateTime(QDate(2025, 12, 21), QTime(9, 0)));
    w.refresh();
    QCOMPARE(expiry->currentIndex(), 1);
    QCOMPARE(w.ids(), (QStringList{"N", "P", "B"}));
    // Passed rises from 2 to 3 because of N. S now has 89 days left and is still the only one
    // ending soon, so the sum is 4.
    QCOMPARE(itemTexts(expiry),
             (QStringList{"全部", "已过期 (3)", "90 天内到期 (1)", "已过期或 90 天内到期 (4)"}));
    QCOMPARE(w.main->PanelText(1), QStringLiteral("查询结果"));
    // Sorting keeps the choice.
    w.clickTitle(7);
    // Sorted by licence end date N, P, B is the right order too: 2012, January 2025, January 2026.
    // What counts is that S, F and X do not come back.
    QCOMPARE(w.ids(), (QStringList{"N", "P", "B"}));
    w.box("edtCORP_NAME")->setText(QStringLiteral("药店"));
    QTest::mouseClick(w.button("btnViewAll"), Qt::LeftButton);
    QCOMPARE(expiry->currentIndex(), 0);
    QVERIFY(w.box("edtCORP_NAME")->text().isEmpty());
    // The five licences of addExpiring() and N, with the cancelled one among them again.
    QCOMPARE(w.ids().size(), 6);
    QCOMPARE(w.main->PanelText(1), QStringLiteral("全部数据"));
}

void MainTest::expiryRowHasALegend() {
    Window w;
    // Label and box follow "显示全部 &V" in the search row, the legend beside them.
    const QLayout* row = control(*w.main, "pnlSearch")->layout();
    QStringList order;
    for (int i = 0; i < row->count(); ++i) {
        const QWidget* widget = row->itemAt(i)->widget();
        // Spacers in the layout have no widget.
        if (!widget) continue;
        // Labels are noted by their text and other widgets by name, which makes the expected order
        // readable.
        if (auto* label = qobject_cast<const QLabel*>(widget))
            order << label->text();
        else
            order << widget->objectName();
    }
    QCOMPARE(order.mid(order.indexOf("btnViewAll")),
             (QStringList{"btnViewAll", "有效期：", "cbxExpiry", "pnlExpiryLegend"}));
    const QWidget* legend = control(*w.main, "pnlExpiryLegend");
    QVERIFY(legend->isVisible());
    QStringList meanings;
    QList<QColor> colours;
    for (const QLabel* label : legend->findChildren<QLabel*>()) {
        // The legend consists of pairs of labels: one with a coloured pixmap and no text, one with
        // the meaning.
        if (label->pixmap().isNull())
            meanings << label->text();
        else
            colours << label->pixmap().toImage().pixelColor(4, 4);
    }
    QCOMPARE(meanings, (QStringList{"已过期", "90 天内到期"}));
    // Compared with the model's own colours, so the legend cannot drift away from the marks in the
    // list.
    QCOMPARE(colours, (QList<QColor>{LicenseListModel::markColor(LicenseExpiry::Mark::Passed),
                                     LicenseListModel::markColor(LicenseExpiry::Mark::Soon)}));
}

void MainTest::helpOpensTheManualBesideTheWindow() {
    Window w;
    QTest::keyClick(w.grid(), Qt::Key_F1);
    auto* help = w.main->findChild<TfrmHelp*>();
    QVERIFY(help);
    QVERIFY(help->isVisible());
    // The help is a child of the main window and yet a window of its own, so findChild() reaches
    // it here.
    QVERIFY(help->isWindow());
    QCOMPARE(help->windowModality(), Qt::NonModal);
    const auto* manual = help->findChild<QTextBrowser*>();
    for (const char* heading : {"日常工作", "导入", "传送到国家局", "打印与调整证书", "备份"})
        QVERIFY2(manual->toPlainText().contains(QString::fromUtf8(heading)), heading);
    // The main window goes on answering; the menu entry shows the same window.
    QVERIFY(w.dialogs.opened().isEmpty());
    QApplication::setActiveWindow(w.main.get());
    w.action("actHelp")->trigger();
    // Asking again while the help is open brings up the same window and does not build a second.
    QCOMPARE(w.main->findChildren<TfrmHelp*>().size(), 1);
    help->close();
    // Closing it also destroys it, though possibly only later in the event loop, hence the waiting
    // check. After that the command has to build a new one.
    QTRY_VERIFY(!w.main->findChild<TfrmHelp*>());
    w.action("actHelp")->trigger();
    QVERIFY(w.main->findChild<TfrmHelp*>());
}

void MainTest::aboutNamesVersionDatabaseAndRecords() {
    Window w;
    w.action("actAbout")->trigger();
    QCOMPARE(w.boxes.boxes().size(), 1);
    const MessageBoxRequest& box = w.boxes.boxes().first();
    QCOMPARE(box.caption, QStringLiteral("关于"));
    // The box shows the path with the platform's separators, so the expected text is converted in
    // the same way.
    const QString path = QDir::toNativeSeparators(w.reg.folder().file(QStringLiteral("data.mdb")));
    QCOMPARE(box.text, QStringLiteral("Pelvaris\n版本：%1\n数据库文件：%2\n记录总数：7 条")
                           .arg(QStringLiteral(PELVARIS_VERSION), path));
    // A register whose licences cannot be counted says so instead.
    exec("ALTER TABLE S_license RENAME TO S_license_gone");
    w.action("actAbout")->trigger();
    QCOMPARE(w.boxes.boxes().size(), 2);
    QCOMPARE(w.boxes.boxes().last().caption, QStringLiteral("失败"));
    QVERIFY(w.boxes.boxes().last().text.startsWith(QStringLiteral("读取记录总数失败\n")));
    QVERIFY(w.boxes.boxes().last().text.contains(QStringLiteral("S_license")));
    exec("ALTER TABLE S_license_gone RENAME TO S_license");
}

// The test class is declared in a .cpp file, so its moc output has to be included after it for the
// program to link.
QTEST_MAIN(MainTest)
#include "main_test.moc"
