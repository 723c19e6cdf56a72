/*
 * Runs the main window: it builds the actions, panels, grid and menus and keeps commands, status
 * bar and statistics in step with the list in adoqryMain. Command handlers run inside Dispatch.
 * Whatever changes the listed rows does so within dsMain->replaceRows, then makes the first row
 * current and calls adoqryMainAfterOpen. OpenList reads the table again, while the search, expiry
 * and group choices only set a filter on the list. Long jobs are counted and hold the commands
 * off; holdWritesOff only disables, so it has to follow any step that enables commands.
 */
#include "register/Main.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSqlQuery>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "core/Clock.h"
#include "core/DatabaseReason.h"
#include "core/Dispatch.h"
#include "core/Dm.h"
#include "core/Failure.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "licence/ChangeHistory.h"
#include "licence/LicenseFilterWords.h"
#include "licence/LicenseWriter.h"
#include "licence/ListedRemoval.h"
#include "register/Backup.h"
#include "register/DrugInfo.h"
#include "register/Help.h"
#include "register/History.h"
#include "register/LicenseGrid.h"
#include "register/LicenseListModel.h"
#include "register/ListPrinting.h"
#include "register/MainWindowJobs.h"
#include "register/MainWindowLayout.h"
#include "register/SearchRow.h"
#include "register/Statistics.h"
#include "register/WidgetModal.h"

namespace {

constexpr int kOpeningWidth = 1000;
constexpr int kOpeningHeight = 600;
// Two rows of kRowHeight, 2 * 41; the logo is a square of this height.
constexpr int kBandHeight = 82;
constexpr int kRowHeight = 41;
// The logical column that fitAddressColumn adjusts to the window's width.
constexpr int kRegAddressColumn = 2;

const QString kAllData = QStringLiteral("全部数据");
const QString kSearchResult = QStringLiteral("查询结果");

QString withoutAmpersand(QString caption) { return caption.remove(QLatin1Char('&')); }

QSqlDatabase& connection() { return TfrmDm::opened().adoConn; }

// Serves both as the fallback when the saved layout is read and as the layout actDefaultColumns
// goes back to.
MainWindowLayout designLayout() {
    QList<int> widths;
    for (int c = 0; c < LicenseListModel::ColumnCount; ++c)
        widths << LicenseListModel::designWidth(c);
    return MainWindowLayout::defaults(widths);
}

// A layout without margins or spacing of its own.
template <class Layout>
Layout* tight(Layout* layout) {
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// A panel of one row of controls, laid out left to right.
QHBoxLayout* rowPanel(const char* name) {
    // Only the row is returned; callers get the panel back through its parentWidget() and must add
    // it to a layout, which gives it an owner.
    auto* panel = new QWidget;
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFixedHeight(kRowHeight);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(6, 8, 6, 8);
    row->setSpacing(4);
    return row;
}

// A button of the command rows, named for screen readers without its accelerator mark.
QPushButton* commandButton(const char* name, const QString& caption) {
    auto* button = new QPushButton(caption);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(withoutAmpersand(caption));
    button->setAutoDefault(false);
    return button;
}

// The list the statistics count, in words: which list, its conditions, its size.
QString countedListName(const LicenseFilter& filter, int count) {
    const QString size = QStringLiteral("（%1 条）").arg(count);
    // 120 rows without a filter read "全部数据（120 条）"; with one, the conditions stand between the
    // name and the size.
    if (filter.isEmpty()) return kAllData + size;
    return kSearchResult + QStringLiteral("：") + describeFilter(filter) + size;
}

}  // namespace

// The order matters: buttons and menus wrap the actions, so these come first; restoreLayout sizes
// the grid made by buildWindow; and FormCreate may disable btnDeleteAll, which must exist by then.
// The list itself is not read here but when the window is first shown.
TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));

    actAdd = makeAction("actAdd", QStringLiteral("添加... &A"), &TfrmMain::actAddExecute);
    actModify = makeAction("actModify", QStringLiteral("编辑... &M"), &TfrmMain::actModifyExecute);
    actDelete = makeAction("actDelete", QStringLiteral("删除 &D"), &TfrmMain::actDeleteExecute);
    actImportExcel = makeAction("actImportExcel", QStringLiteral("导入&Excel..."),
                                &TfrmMain::actImportExcelExecute);
    actImportUnc =
        makeAction("actImportUnc", QStringLiteral("导入&Unc..."), &TfrmMain::actImportUncExecute);
    actExportExcel = makeAction("actExportExcel", QStringLiteral("导出Ex&cel..."),
                                &TfrmMain::actExportExcelExecute);
    actSendToSFDA = makeAction("actSendToSFDA", QStringLiteral("传送到国家局... &S"),
                               &TfrmMain::actSendToSFDAExecute);
    actSendSelectedToSFDA =
        makeAction("actSendSelectedToSFDA", QStringLiteral("传送选定记录到国家局... &T"),
                   &TfrmMain::actSendSelectedToSFDAExecute);
    // It remains in the pop-up menu but unseen; beginLongJob has to allow for the state a hidden
    // action reports.
    actSendSelectedToSFDA->setVisible(false);
    actHistory =
        makeAction("actHistory", QStringLiteral("操作记录... &H"), &TfrmMain::actHistoryExecute);
    actBackup =
        makeAction("actBackup", QStringLiteral("备份与恢复... &B"), &TfrmMain::actBackupExecute);
    actStatistics =
        makeAction("actStatistics", QStringLiteral("统计... &G"), &TfrmMain::actStatisticsExecute);
    actPrintList = makeAction("actPrintList", QStringLiteral("打印列表... &P"),
                              &TfrmMain::actPrintListExecute);
    actOption = makeAction("actOption", QStringLiteral("设置... &O"), &TfrmMain::actOptionExecute);
    actFind = makeAction("actFind", QStringLiteral("查询 &F"), &TfrmMain::actFindExecute);
    actRefresh = makeAction("actRefresh", QStringLiteral("刷新 F5"), &TfrmMain::actRefreshExecute);
    actViewAll =
        makeAction("actViewAll", QStringLiteral("显示全部 &V"), &TfrmMain::actViewAllExecute);
    actHelp = makeAction("actHelp", QStringLiteral("帮助 F1"), &TfrmMain::actHelpExecute);
    actAbout = makeAction("actAbout", QStringLiteral("关于..."), &TfrmMain::actAboutExecute);
    actQuit = makeAction("actQuit", QStringLiteral("退出 &X"), &TfrmMain::actQuitExecute);
    actDefaultColumns = makeAction("actDefaultColumns", QStringLiteral("恢复默认列宽"),
                                   &TfrmMain::actDefaultColumnsExecute);
    // F5 anywhere in the window; the caption already names the key.
    actRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    actRefresh->setShortcutContext(Qt::WindowShortcut);
    actRefresh->setShortcutVisibleInContextMenu(false);
    // The window holds the action itself, so the key works without the pop-up menu being open.
    addAction(actRefresh);
    actHelp->setShortcut(QKeySequence(Qt::Key_F1));
    actHelp->setShortcutContext(Qt::WindowShortcut);
    actHelp->setShortcutVisibleInContextMenu(false);
    addAction(actHelp);

    buildWindow();
    buildMenu();
    restoreLayout();
    FormCreate();
}

TfrmMain::~TfrmMain() = default;

// One list feeds the bottom row, the pop-up menu and the long-job switching, so a command added
// here reaches all three. buildWindow cuts three letters off the object name to name the button,
// so each name needs the "act" prefix.
QList<QAction*> TfrmMain::recordsCommands() const {
    return {actHistory, actBackup, actStatistics, actPrintList};
}

QAction* TfrmMain::makeAction(const char* name, const QString& caption,
                              void (TfrmMain::*handler)()) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, handler);
    return action;
}

QPushButton* TfrmMain::makeButton(QAction* action, const char* name, const QString& caption) {
    // The button shows its own caption and follows the command's enabled state.
    auto* button = commandButton(name, caption);
    button->setMinimumWidth(std::max(75, button->sizeHint().width() + 8));
    // enabledChanged reports later changes only, so the state at this moment is copied by hand.
    button->setEnabled(action->isEnabled());
    connect(action, &QAction::enabledChanged, button, &QPushButton::setEnabled);
    // The click goes through the action, so button, menu and key run the same handler, and a
    // disabled action ignores it.
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    return button;
}

void TfrmMain::buildWindow() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnlMain"));
    auto* column = tight(new QVBoxLayout(central));

    // Top band: the logo at the left, the command row and the search row beside it.
    auto* band = new QWidget;
    band->setObjectName(QStringLiteral("pnlTop"));
    band->setFixedHeight(kBandHeight);
    auto* bandLayout = tight(new QHBoxLayout(band));
    imgLogo = new QLabel;
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setFixedSize(kBandHeight, kBandHeight);
    imgLogo->setAccessibleName(QStringLiteral("Pelvaris"));
    QImageReader logo(QStringLiteral(":/assets/logo.jpg"), "jpeg");
    const QImage picture = logo.read();
    // If the picture cannot be read, the label stays empty but keeps its fixed size, so the band
    // looks otherwise the same.
    if (!picture.isNull()) imgLogo->setPixmap(QPixmap::fromImage(picture));
    bandLayout->addWidget(imgLogo);

    auto* rows = tight(new QVBoxLayout);
    QHBoxLayout* commands = rowPanel("pnlCommands");
    commands->addStretch(1);
    commands->addWidget(makeButton(actOption, "btnOption", QStringLiteral("参数设置... &O")));
    commands->addWidget(
        makeButton(actImportExcel, "btnImportExcel", QStringLiteral("导入&Excel...")));
    commands->addWidget(makeButton(actImportUnc, "btnImportUnc", QStringLiteral("导入&Unc...")));
    commands->addWidget(
        makeButton(actExportExcel, "btnExportExcel", QStringLiteral("导出Ex&cel...")));
    commands->addWidget(
        makeButton(actSendToSFDA, "btnSendToSFDA", QStringLiteral("传送到国家局... &S")));
    commands->addWidget(makeButton(actQuit, "btnQuit", QStringLiteral("退出 &X")));
    rows->addWidget(commands->parentWidget());

    QHBoxLayout* search = rowPanel("pnlSearch");
    edtCORP_NAME = SearchRow::addSearchBox(search, "edtCORP_NAME", QStringLiteral("企业名称"));
    edtLICENSE_NUM = SearchRow::addSearchBox(search, "edtLICENSE_NUM", QStringLiteral("许可证号"));
    EdtOrg = SearchRow::addSearchBox(search, "EdtOrg", QStringLiteral("发证机关"));
    search->addWidget(makeButton(actFind, "btnFind", QStringLiteral("查询 &F")));
    search->addWidget(makeButton(actViewAll, "btnViewAll", QStringLiteral("显示全部 &V")));
    cbxExpiry = SearchRow::addExpiryChoice(search);
    rows->addWidget(search->parentWidget());
    bandLayout->addLayout(rows, 1);
    column->addWidget(band);
    // Enter in any of the three boxes starts the search, as btnFind does.
    connect(edtCORP_NAME, &QLineEdit::returnPressed, this, &TfrmMain::edtCORP_NAMEKeyDown);
    connect(edtLICENSE_NUM, &QLineEdit::returnPressed, this, &TfrmMain::edtLICENSE_NUMKeyDown);
    connect(EdtOrg, &QLineEdit::returnPressed, this, &TfrmMain::EdtOrgKeyDown);
    // Connected once the box is complete, so nothing done while making it can reach
    // cbxExpiryChange, which needs the dsMain created further down.
    connect(cbxExpiry, &QComboBox::currentIndexChanged, this, &TfrmMain::cbxExpiryChange);

    // The grid.
    dbgMain = new LicenseGrid;
    dbgMain->setObjectName(QStringLiteral("dbgMain"));
    dbgMain->setAccessibleName(QStringLiteral("许可证列表"));
    // As on the search boxes: the window's pop-up menu, not the scroll bars' own.
    for (QScrollBar* bar : {dbgMain->horizontalScrollBar(), dbgMain->verticalScrollBar()})
        bar->setContextMenuPolicy(Qt::NoContextMenu);
    dsMain = new LicenseListModel(adoqryMain, this);
    dsMain->setObjectName(QStringLiteral("dsMain"));
    dbgMain->setModel(dsMain);
    // Handed over by address: dbgMainTitleBtnClick advances the markers and then only has to
    // repaint the header.
    dbgMain->titles()->setMarkers(&titleMarkers_);
    // The header has sections only once the model is set, so the widths come after setModel.
    for (int c = 0; c < LicenseListModel::ColumnCount; ++c)
        dbgMain->setColumnWidth(c, LicenseListModel::designWidth(c));
    connect(dbgMain->titles(), &QHeaderView::sectionClicked, this, &TfrmMain::dbgMainTitleBtnClick);
    // From the first width set by hand, fitAddressColumn leaves the columns alone.
    connect(dbgMain->titles(), &LicenseGridHeader::widthSetByHand, this,
            [this] { widthsByHand_ = true; });
    // The title row has a pop-up menu of its own.
    dbgMain->titles()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(dbgMain->titles(), &QWidget::customContextMenuRequested, this,
            &TfrmMain::dbgMainTitlesContextPopup);
    connect(dbgMain, &LicenseGrid::dblClick, this, &TfrmMain::dbgMainDblClick);
    column->addWidget(dbgMain, 1);

    // Bottom row.
    QHBoxLayout* buttons = rowPanel("pnlBottom");
    for (QAction* command : recordsCommands()) {
        // actHistory's button is btnHistory.
        const QByteArray name = "btn" + command->objectName().mid(3).toLatin1();
        buttons->addWidget(makeButton(command, name.constData(), command->text()));
    }
    buttons->addStretch(1);
    // A plain button without an action, so holdWritesOff has to disable it separately; a long job
    // reaches it through the central widget.
    btnDeleteAll = commandButton("btnDeleteAll", QStringLiteral("全部删除"));
    btnDeleteAll->setMinimumWidth(75);
    connect(btnDeleteAll, &QPushButton::clicked, this, &TfrmMain::btnDeleteAllClick);
    buttons->addWidget(btnDeleteAll);
    buttons->addWidget(makeButton(actAdd, "btnAdd", QStringLiteral("增加新企业... &A")));
    buttons->addWidget(makeButton(actModify, "btnModify", QStringLiteral("数据修改... &M")));
    buttons->addWidget(makeButton(actDelete, "btnDelete", QStringLiteral("删除 &D")));
    column->addWidget(buttons->parentWidget());
    setCentralWidget(central);

    // Status bar: five panels, the last taking the rest of the bar.
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setAccessibleName(QStringLiteral("状态栏"));
    StatusBar1->setSizeGripEnabled(true);
    // A width of 0 stands for no fixed width and a stretch of 1. Panels 0 and 2 are captions, 1
    // and 3 hold the values adoqryMainAfterOpen rewrites, and 4 is filled in FormShow.
    const int widths[] = {70, 150, 60, 150, 0};
    const bool sunken[] = {false, true, false, true, false};
    for (int panel = 0; panel < 5; ++panel) {
        auto* text = new QLabel;
        text->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(panel));
        text->setFrameStyle(sunken[panel] ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
        if (widths[panel] > 0) text->setFixedWidth(widths[panel]);
        StatusBar1->addWidget(text, widths[panel] > 0 ? 0 : 1);
        panels_ << text;
    }
    setStatusBar(StatusBar1);
    setPanelText(0, QStringLiteral("以上记录为"));
    setPanelText(1, kAllData);
    setPanelText(2, QStringLiteral("记录总数"));
    setPanelText(3, QStringLiteral("0 条"));
}

// The menu shares its actions with the buttons, so enabling or disabling an action changes both at
// once.
void TfrmMain::buildMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(actAdd);
    PopupMenu1->addAction(actModify);
    PopupMenu1->addAction(actDelete);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(actImportExcel);
    PopupMenu1->addAction(actImportUnc);
    PopupMenu1->addAction(actExportExcel);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(actSendToSFDA);
    PopupMenu1->addAction(actSendSelectedToSFDA);
    PopupMenu1->addSeparator();
    PopupMenu1->addActions(recordsCommands());
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(actOption);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(actRefresh);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(actHelp);
    PopupMenu1->addAction(actAbout);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(actQuit);

    PopupMenuTitles = new QMenu(this);
    PopupMenuTitles->setObjectName(QStringLiteral("PopupMenuTitles"));
    PopupMenuTitles->addAction(actDefaultColumns);
}

void TfrmMain::restoreLayout() {
    const MainWindowLayout design = designLayout();
    const auto file = MainWindowLayout::openFile();
    const MainWindowLayout layout = MainWindowLayout::read(*file, design);
    // The window has no final size yet; the resize event that comes with showing it fits the
    // address column again.
    applyColumns(layout);
    const QScreen* primary = QGuiApplication::primaryScreen();
    // No saved place: the opening size is centred on the primary screen. An available area of 1920
    // x 1040 at the origin puts the top-left corner at (460, 220).
    if (layout.place.isEmpty()) {
        resize(kOpeningWidth, kOpeningHeight);
        if (primary) {
            QRect frame(QPoint(), size());
            frame.moveCenter(primary->availableGeometry().center());
            move(frame.topLeft());
        }
        return;
    }
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
    setGeometry(PlaceOnScreens(layout.place, screens,
                               primary ? primary->availableGeometry() : layout.place));
    // Set after the geometry, so that leaving the maximized state returns to the saved place.
    if (layout.maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmMain::saveLayout() const {
    MainWindowLayout layout;
    const QHeaderView* titles = dbgMain->titles();
    // The two lists are indexed differently: widths by logical column, order by place on screen,
    // so order[0] is the column shown first.
    for (int c = 0; c < LicenseListModel::ColumnCount; ++c) {
        layout.widths << dbgMain->columnWidth(c);
        layout.order << titles->logicalIndex(c);
    }
    layout.widthsByHand = widthsByHand_;
    // The place outside the maximized state; geometry() would save the full screen as the window's
    // normal size.
    layout.place = normalGeometry();
    layout.maximized = isMaximized();
    const auto file = MainWindowLayout::openFile();
    layout.write(*file);
}

// Needs a layout with a width for each of the ColumnCount columns, as they are read by index.
void TfrmMain::applyColumns(const MainWindowLayout& layout) {
    QHeaderView* titles = dbgMain->titles();
    // Filled from left to right: moving a section to place `at` shifts only those from `at` on, so
    // the places already settled stay. visualIndex is asked afresh each time because earlier moves
    // change it.
    for (int at = 0; at < layout.order.size(); ++at)
        titles->moveSection(titles->visualIndex(layout.order[at]), at);
    // Taken over before the call to fitAddressColumn below, which goes by this flag.
    widthsByHand_ = layout.widthsByHand;
    for (int c = 0; c < LicenseListModel::ColumnCount; ++c)
        dbgMain->setColumnWidth(c, layout.widths[c]);
    fitAddressColumn();
}

// Runs on each resize and after a layout is applied. The widths of the other columns must be final
// by then, as their sum goes into the result.
void TfrmMain::fitAddressColumn() {
    if (widthsByHand_) return;
    // The window's width stands for its outer width: the frame the window
    // manager draws is not part of it.
    int others = 0;
    for (int c = 0; c < LicenseListModel::ColumnCount; ++c)
        if (c != kRegAddressColumn) others += dbgMain->columnWidth(c);
    dbgMain->setColumnWidth(
        kRegAddressColumn,
        AddressColumnWidth(width(), others, LicenseListModel::designWidth(kRegAddressColumn)));
}

void TfrmMain::setPanelText(int panel, const QString& text) {
    panels_[panel]->setText(text);
    panels_[panel]->setAccessibleName(text);
}

QString TfrmMain::PanelText(int panel) const {
    // value() gives null for an index outside the list, so an unknown panel yields an empty text.
    return panels_.value(panel) ? panels_[panel]->text() : QString();
}

// The current row, or -1 without one, is not the selection: CurrentToFirstRow makes the first row
// current unselected, so after a read the edit command has a row while the delete command has
// none.
int TfrmMain::CurrentRow() const {
    const QModelIndex index = dbgMain->currentIndex();
    return index.isValid() ? index.row() : -1;
}

QList<int> TfrmMain::SelectedRows() const { return dbgMain->selectedRowNumbers(); }

// An empty reason means that the register can be written.
bool TfrmMain::registerReadOnly() const { return !TfrmDm::opened().readOnlyReason().isEmpty(); }

// Switches off whatever adds, removes or uploads, and never switches anything on. actModify is
// left out, so a record can still be opened on a read-only register.
void TfrmMain::holdWritesOff() {
    if (!registerReadOnly()) return;
    for (QAction* action :
         {actAdd, actDelete, actImportExcel, actImportUnc, actSendToSFDA, actSendSelectedToSFDA})
        action->setEnabled(false);
    btnDeleteAll->setEnabled(false);
}

bool TfrmMain::listHasRows() const { return adoqryMain.isOpen() && adoqryMain.count() > 0; }

// The rule for the commands that need rows. It is applied after each change of the list and when a
// long job ends.
void TfrmMain::enableListCommands() {
    // A long job holds every command off; its end applies this rule.
    if (LongJobRunning()) return;
    const bool rows = listHasRows();
    actModify->setEnabled(rows);
    actDelete->setEnabled(rows);
    actExportExcel->setEnabled(rows);
    actSendToSFDA->setEnabled(rows);
    // Last, because a read-only register keeps deleting and uploading off even when the list has
    // rows.
    holdWritesOff();
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Later show events, such as after the window was hidden, must not read the list again.
    if (shown_) return;
    shown_ = true;
    FormShow();
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (LongJobRunning()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    // Only an accepted close saves the layout; one refused during a long job has returned above.
    if (event->isAccepted()) saveLayout();
}

// Calls may nest and are counted: the first, 0 to 1, switches everything off, a second only
// counts, and endLongJob lifts the hold when the count is back at 0. Each call therefore needs its
// matching endLongJob, which LongJobGuard sees to.
void TfrmMain::beginLongJob(QAction* command) {
    if (command) command->setEnabled(false);
    if (longJobs_++ > 0) return;
    // An invisible action reports itself disabled, whatever it was set to.
    sendSelectedEnabled_ =
        !actSendSelectedToSFDA->isVisible() || actSendSelectedToSFDA->isEnabled();
    for (QAction* action :
         {actAdd, actModify, actDelete, actImportExcel, actImportUnc, actExportExcel, actSendToSFDA,
          actSendSelectedToSFDA, actOption, actFind, actRefresh, actViewAll, actHelp, actAbout,
          actQuit, actDefaultColumns})
        action->setEnabled(false);
    for (QAction* action : recordsCommands()) action->setEnabled(false);
    // Covers the search boxes, the grid and btnDeleteAll, which have no action of their own in the
    // list above.
    centralWidget()->setEnabled(false);
    if (statistics_) statistics_->setEnabled(false);
}

void TfrmMain::endLongJob() {
    if (--longJobs_ > 0) return;
    centralWidget()->setEnabled(true);
    if (statistics_) statistics_->setEnabled(true);
    // Only the commands that do not depend on rows are switched on outright; the editing,
    // deleting, export and upload commands are left to enableListCommands.
    for (QAction* action : {actAdd, actImportExcel, actImportUnc, actOption, actFind, actRefresh,
                            actViewAll, actHelp, actAbout, actQuit, actDefaultColumns})
        action->setEnabled(true);
    for (QAction* action : recordsCommands()) action->setEnabled(true);
    actSendSelectedToSFDA->setEnabled(sendSelectedEnabled_);
    // The count is 0 by now, so this no longer returns early. It has to follow the general
    // enabling above, or that would undo the read-only hold.
    enableListCommands();
    holdWritesOff();
    // A disabled widget loses the focus, so it is given back once the central widget is enabled
    // again.
    if (dbgMain->isVisible() && dbgMain->isEnabled()) dbgMain->setFocus();
}

void TfrmMain::contextMenuEvent(QContextMenuEvent* event) {
    // Reached by right clicks that no child widget handled; the title row shows its own menu
    // instead.
    PopupMenu1->popup(event->globalPos());
    event->accept();
}

void TfrmMain::FormCreate() {
    // Runs before any command can be used; enableListCommands applies the same hold after each
    // read.
    holdWritesOff();
    Dispatch([] {
        TSystemInfo& info = TSystemInfo::instance();
        TShare& share = TShare::instance();
        const QString readOnly = TfrmDm::opened().readOnlyReason();
        if (!readOnly.isEmpty()) {
            share.ShowWarning(readOnly, QStringLiteral("提示"));
            // The first-run settings could not be saved: refused as they would be.
            if (info.GetZoneCode().isEmpty() || info.GetMonitorOrgName().isEmpty())
                share.ShowWarning(readOnly, QStringLiteral("失败"));
            return;
        }
        // Reached only with a writable register. A blank address gets its default before the
        // settings dialog can open, and the dialog opens only while the zone code or the
        // authority's name is missing.
        if (info.GetIp().isEmpty()) info.SetIp(info.DefaultUploadUrl());
        if (info.GetZoneCode().isEmpty() || info.GetMonitorOrgName().isEmpty())
            TShare::instance().ShowSettingsDialog();
    });
}

void TfrmMain::FormShow() {
    Dispatch([this] {
        dbgMain->setColumnHidden(4, false);
        setWindowTitle(QStringLiteral("Pelvaris"));
        btnDeleteAll->hide();
        setPanelText(4, QStringLiteral("Zanthorel  2007.03.30"));
        OpenList();
        setPanelText(1, kAllData);
        if (dbgMain->isVisible() && dbgMain->isEnabled()) dbgMain->setFocus();
    });
}

void TfrmMain::FormResize() {
    Dispatch([this] { fitAddressColumn(); });
}

void TfrmMain::OpenList() {
    // A list that failed to open is empty: its commands follow.
    const auto failed = qScopeGuard([this] {
        // Runs however the function is left, a throw from open() included, and does nothing when
        // the list did open.
        if (adoqryMain.isOpen()) return;
        enableListCommands();
        setPanelText(3, QStringLiteral("0 条"));
    });
    // Painting stops while the rows are exchanged; the guard turns it on again even after a
    // failure.
    dbgMain->setUpdatesEnabled(false);
    const auto paint = qScopeGuard([this] { dbgMain->setUpdatesEnabled(true); });
    dsMain->replaceRows([this] {
        // A chosen expiry item marks the licences of the day the list is read.
        if (adoqryMain.filter().expiry != LicenseExpiry::Choice::All) {
            // The filter still carries the day it was set. In a window left open overnight, a
            // refresh would go on judging expiry by yesterday, so today's date goes in before the
            // rows are read.
            adoqryMain.close();
            adoqryMain.setFilter(withExpiryChoice(adoqryMain.filter()));
        }
        adoqryMain.open(connection());
    });
    // The current row is set first, then counts and commands follow the new rows, and the
    // statistics come last because they work from the list just read.
    CurrentToFirstRow();
    adoqryMainAfterOpen();
    RecountStatistics(true);
}

void TfrmMain::CurrentToFirstRow() {
    // The first row becomes current without being selected.
    if (adoqryMain.count() > 0)
        dbgMain->selectionModel()->setCurrentIndex(dsMain->index(0, 0),
                                                   QItemSelectionModel::NoUpdate);
}

// The form of OpenList for the signals of the editor, the history and the backup window, which
// arrive while those dialogs run.
void TfrmMain::ReopenList() {
    Dispatch([this] { OpenList(); });
}

LicenseFilter TfrmMain::withExpiryChoice(LicenseFilter filter) const {
    // The box's items must stand in the order of the Choice values. Without a current item the
    // index is -1, which is taken as item 0.
    filter.expiry = LicenseExpiry::Choice(std::max(0, cbxExpiry->currentIndex()));
    filter.expiryDay = Clock::today();
    return filter;
}

// Writes today's counts into the captions. Changing an item's text leaves the current index alone,
// so cbxExpiryChange does not run.
void TfrmMain::recountExpiry() {
    const LicenseExpiry::Counts counts = adoqryMain.expiryCounts(Clock::today());
    for (int choice = 0; choice < LicenseExpiry::kChoiceCount; ++choice)
        cbxExpiry->setItemText(choice,
                               LicenseExpiry::choiceCaption(LicenseExpiry::Choice(choice), counts));
    // The drop-down list is widened to its longest caption plus 24 pixels, since the captions
    // change length with the counts.
    cbxExpiry->view()->setMinimumWidth(cbxExpiry->view()->sizeHintForColumn(0) + 24);
}

// Has to follow each change of the rows, filtering included, not just a read from the database:
// captions, commands, row count and the name of the list all depend on them.
void TfrmMain::adoqryMainAfterOpen() {
    recountExpiry();
    enableListCommands();
    setPanelText(3, QStringLiteral("%1 条").arg(adoqryMain.count()));
    setPanelText(1, adoqryMain.filtered() ? kSearchResult : kAllData);
    if (dbgMain->isVisible() && dbgMain->isEnabled()) dbgMain->setFocus();
}

void TfrmMain::dbgMainDblClick() {
    Dispatch([this] {
        // Goes through the action, so a double click does nothing while editing is switched off.
        if (listHasRows() && actModify->isEnabled()) actModify->trigger();
    });
}

void TfrmMain::dbgMainTitleBtnClick(int column) {
    Dispatch([this, column] {
        const int field = LicenseListModel::sortFieldOfColumn(column);
        // A negative field marks a column that cannot be sorted; the markers stay as they are.
        if (field < 0) return;
        // orderFor must be asked before advance changes the markers. On an empty list there is
        // nothing to sort, but the marker still moves on.
        if (listHasRows()) dsMain->sortRows(field, titleMarkers_.orderFor(column));
        titleMarkers_.advance(column);
        dbgMain->titles()->viewport()->update();
    });
}

void TfrmMain::edtCORP_NAMEKeyDown() { actFind->trigger(); }

void TfrmMain::edtLICENSE_NUMKeyDown() { actFind->trigger(); }

void TfrmMain::EdtOrgKeyDown() { actFind->trigger(); }

void TfrmMain::cbxExpiryChange() {
    Dispatch([this] {
        // Starts from the filter in force and changes only the expiry part, so a chosen group
        // stays and text typed but not yet searched for is not used.
        const LicenseFilter filter = withExpiryChoice(adoqryMain.filter());
        dsMain->replaceRows([&] { adoqryMain.setFilter(filter); });
        CurrentToFirstRow();
        adoqryMainAfterOpen();
        RecountStatistics(false);
    });
}

void TfrmMain::btnDeleteAllClick() {
    Dispatch([this] {
        TShare& share = TShare::instance();
        if (registerReadOnly())
            share.ShowWarningAndAbort(TfrmDm::opened().readOnlyReason(), QStringLiteral("失败"));
        if (!share.Confirm(QStringLiteral("确认删除全部记录吗？"), QStringLiteral("确认"), true))
            return;
        const ChangeBatch changes(TfrmDm::opened().adoConn, ChangeBatch::Kind::Delete,
                                  ChangeBatch::listSource());
        // Clears the table itself, whatever filter is set, so the list has to be read again
        // afterwards.
        LicenseWriter(TfrmDm::opened().adoqryTmp, changes).removeAll();
        OpenList();
    });
}

void TfrmMain::actAddExecute() {
    Dispatch([this] {
        TfrmDrugInfo editor(this);
        // 0 adds a record; 1 edits the one named in RecordId, as in actModifyExecute.
        editor.EditMode = 0;
        RunEditor(editor);
    });
}

void TfrmMain::actModifyExecute() {
    Dispatch([this] {
        // Off while the editor is open, so the command cannot start a second one. The guard asks
        // the list again instead of restoring the old state, because the edit may have changed the
        // rows.
        actModify->setEnabled(false);
        const auto enable = qScopeGuard([this] { actModify->setEnabled(listHasRows()); });
        const int row = CurrentRow();
        if (!listHasRows() || row < 0) return;
        // The editor gets the ID and not the row: saving reads the list again under the open
        // dialog, and the row number may then mean another record.
        const QString id = adoqryMain.value(row, LicenseList::ID);
        if (id.isEmpty()) return;
        TfrmDrugInfo editor(this);
        editor.EditMode = 1;
        editor.RecordId = id;
        RunEditor(editor);
    });
}

// The list is read again at each save while the dialog is still open, with the whole window's
// painting held so that the exchange of rows does not show.
void TfrmMain::RunEditor(TfrmDrugInfo& editor) {
    connect(&editor, &TfrmInfoBaseForm::dataSaved, this, [this] {
        setUpdatesEnabled(false);
        const auto showAgain = qScopeGuard([this] { setUpdatesEnabled(true); });
        ReopenList();
    });
    Modal::execDialog(editor);
}

void TfrmMain::actDeleteExecute() {
    Dispatch([this] {
        // Works on the selection alone; with just a current row nothing is deleted.
        const QList<int> rows = SelectedRows();
        if (rows.isEmpty()) return;
        actDelete->setEnabled(false);
        const auto enable = qScopeGuard([this] { actDelete->setEnabled(listHasRows()); });
        TShare& share = TShare::instance();
        if (!share.Confirm(QStringLiteral("删除选定的 %1 条记录吗？").arg(rows.size()),
                           QStringLiteral("确认"), true))
            return;
        // Row numbers follow the filter and the sort order, so they are turned into the list's
        // record numbers before anything is removed. forgetRecords below takes the same kind of
        // number.
        std::vector<int> records;
        for (int row : rows) records.push_back(adoqryMain.recordOf(row));
        QSqlQuery query(connection());
        const ChangeBatch changes(connection(), ChangeBatch::Kind::Delete,
                                  ChangeBatch::listSource());
        LicenseWriter writer(query, changes);
        // May stop partway: removal.removed names the records that did go, which the failure path
        // below needs.
        const ListedRemoval removal = removeListed(writer, adoqryMain, records);
        bool failed = removal.failed;
        if (!failed) {
            try {
                // A failed read after a successful delete is reported as a failure as well, except
                // for SilentAbort, which passes through unchanged.
                OpenList();
            } catch (const SilentAbort&) {
                throw;
            } catch (...) {
                failed = true;
            }
        }
        if (failed) {
            // The rows deleted so far are gone from the table: the list drops them too.
            if (adoqryMain.isOpen() && !removal.removed.empty()) {
                dsMain->replaceRows([&] { adoqryMain.forgetRecords(removal.removed); });
                CurrentToFirstRow();
                adoqryMainAfterOpen();
            }
            share.ShowWarningAndAbort(QStringLiteral("删除失败，请稍后重试！"),
                                      QStringLiteral("失败"));
        }
        // Reported only after the list has been read again, so the grid behind the warning already
        // shows the table's present state.
        if (removal.changedElsewhere)
            share.ShowWarningAndAbort(QStringLiteral("删除失败，请稍后重试！"),
                                      QStringLiteral("失败"));
    });
}

// The exchange and upload commands arrive with their own work.
void TfrmMain::actImportExcelExecute() {
    Dispatch([this] { MainWindowJobs(*this).ImportExcel(); });
}

void TfrmMain::actImportUncExecute() {
    Dispatch([this] { MainWindowJobs(*this).ImportPackage(); });
}

void TfrmMain::actExportExcelExecute() {
    Dispatch([this] { MainWindowJobs(*this).ExportExcel(); });
}

void TfrmMain::actSendToSFDAExecute() {
    Dispatch([this] { MainWindowJobs(*this).SendToSFDA(); });
}

void TfrmMain::actSendSelectedToSFDAExecute() {
    Dispatch([this] { MainWindowJobs(*this).SendSelectedToSFDA(); });
}

void TfrmMain::actHistoryExecute() {
    Dispatch([this] {
        TfrmHistory history(this);
        // Connected before the dialog runs, so changes made in it reach the list underneath while
        // it is still open.
        connect(&history, &TfrmHistory::registerChanged, this, &TfrmMain::ReopenList);
        Modal::execDialog(history);
    });
}

void TfrmMain::actBackupExecute() {
    Dispatch([this] {
        TfrmBackup backup(this);
        connect(&backup, &TfrmBackup::registerReplaced, this, &TfrmMain::ReopenList);
        Modal::execDialog(backup);
    });
}

void TfrmMain::actPrintListExecute() {
    Dispatch([this] { PrintList(adoqryMain, *dbgMain, this); });
}

void TfrmMain::actOptionExecute() {
    Dispatch([] { TShare::instance().ShowSettingsDialog(); });
}

void TfrmMain::actFindExecute() {
    Dispatch([this] {
        // Built afresh from the boxes and the expiry choice, so a group chosen in the statistics
        // is dropped, unlike in cbxExpiryChange.
        const LicenseFilter filter = withExpiryChoice(
            LicenseFilter::fromBoxes(edtCORP_NAME->text(), edtLICENSE_NUM->text(), EdtOrg->text()));
        dsMain->replaceRows([&] { adoqryMain.setFilter(filter); });
        CurrentToFirstRow();
        adoqryMainAfterOpen();
        RecountStatistics(false);
    });
}

void TfrmMain::actRefreshExecute() {
    Dispatch([this] { OpenList(); });
}

void TfrmMain::actViewAllExecute() {
    Dispatch([this] {
        edtCORP_NAME->clear();
        edtLICENSE_NUM->clear();
        EdtOrg->clear();
        {
            // Without the blocker, going back to item 0 would run cbxExpiryChange and filter once
            // with the old conditions before the filter is cleared below.
            const QSignalBlocker quiet(cbxExpiry);
            cbxExpiry->setCurrentIndex(0);
        }
        dsMain->replaceRows([this] { adoqryMain.setFilter({}); });
        CurrentToFirstRow();
        adoqryMainAfterOpen();
        RecountStatistics(false);
    });
}

void TfrmMain::placeOverMainWindow(QWidget* window) const {
    // Centred on the main window at first, inside its screen.
    const QRect screen = this->screen()->availableGeometry();
    // At most nine tenths of the screen: on 1920 x 1080 that is 1728 x 972. This also keeps the
    // lower bound of each clamp below its upper bound, which std::clamp requires.
    QRect frame(QPoint(), window->size().boundedTo(screen.size() * 9 / 10));
    frame.moveCenter(geometry().center());
    // With the screen's right edge at 1919 and a width of 800, the left edge is kept between 0 and
    // 1119.
    frame.moveLeft(std::clamp(frame.left(), screen.left(), screen.right() - frame.width()));
    frame.moveTop(std::clamp(frame.top(), screen.top(), screen.bottom() - frame.height()));
    window->setGeometry(frame);
}

void TfrmMain::actStatisticsExecute() {
    Dispatch([this] {
        if (!statistics_) {
            statistics_ = new TfrmStatistics(this);
            // The window deletes itself when closed, so the other methods test statistics_ before
            // using it.
            statistics_->setAttribute(Qt::WA_DeleteOnClose);
            connect(statistics_, &TfrmStatistics::groupChosen, this, &TfrmMain::ShowGroup);
            // Filled and placed before it is shown, so it never appears empty; later calls only
            // bring it to the front.
            RecountStatistics(true);
            placeOverMainWindow(statistics_);
        }
        statistics_->show();
        statistics_->raise();
        statistics_->activateWindow();
    });
}

// Adds the group to the filter in force. The statistics are not recounted, because
// RecountStatistics leaves the group out anyway; only the mark on the chosen group is renewed.
void TfrmMain::ShowGroup(std::shared_ptr<const LicenseGroup> group) {
    Dispatch([this, &group] {
        if (LongJobRunning()) return;
        LicenseFilter filter = adoqryMain.filter();
        filter.group = std::move(group);
        dsMain->replaceRows([&] { adoqryMain.setFilter(filter); });
        CurrentToFirstRow();
        adoqryMainAfterOpen();
        if (statistics_) statistics_->ShowChosenGroup(adoqryMain.filter().group.get());
    });
}

void TfrmMain::RecountStatistics(bool listReread) {
    if (!statistics_ || !adoqryMain.isOpen()) return;
    LicenseFilter counted = adoqryMain.filter();
    // Counted without the group. If a search finds 500 licences and a group of 40 is chosen, the
    // grid shows 40 while the statistics still count 500, so the other groups stay available.
    counted.group.reset();
    const std::vector<int> records = adoqryMain.recordsMatching(counted);
    statistics_->Recount(adoqryMain, records, countedListName(counted, int(records.size())),
                         listReread);
    // The recount replaced the figures, so the group that still filters the list is marked again.
    statistics_->ShowChosenGroup(adoqryMain.filter().group.get());
}

void TfrmMain::actHelpExecute() {
    Dispatch([this] {
        // Placed only when it is made; later calls bring the same window forward where it stands.
        if (!frmHelp) {
            frmHelp = new TfrmHelp(this);
            placeOverMainWindow(frmHelp);
        }
        frmHelp->show();
        frmHelp->raise();
        frmHelp->activateWindow();
    });
}

void TfrmMain::actAboutExecute() {
    Dispatch([] {
        TShare& share = TShare::instance();
        TfrmDm& dm = TfrmDm::opened();
        int records = 0;
        try {
            // Counted in the table and not in adoqryMain, so the current filter does not change
            // the figure.
            records = share.QueryCount(dm.adoqryTmp, "select count(*) from S_license");
        } catch (const DatabaseError& failure) {
            share.ShowWarningAndAbort(
                DatabaseReason::message(QStringLiteral("读取记录总数失败"), failure.text()),
                QStringLiteral("失败"));
        }
        share.ShowInfo(QStringLiteral("Pelvaris\n版本：%1\n数据库文件：%2\n记录总数：%3 条")
                           .arg(QStringLiteral(PELVARIS_VERSION),
                                QDir::toNativeSeparators(dm.adoConn.databaseName()))
                           .arg(records),
                       QStringLiteral("关于"));
    });
}

void TfrmMain::actQuitExecute() {
    // Goes through closeEvent, so quitting saves the layout and is refused during a long job.
    Dispatch([this] { close(); });
}

void TfrmMain::actDefaultColumnsExecute() {
    // Resets the order of the columns as well as their widths.
    Dispatch([this] { applyColumns(designLayout()); });
}

void TfrmMain::dbgMainTitlesContextPopup(const QPoint& at) {
    // The header is a scroll area, whose signal gives the point in the viewport's coordinates, so
    // it is mapped from there.
    PopupMenuTitles->popup(dbgMain->titles()->viewport()->mapToGlobal(at));
}
