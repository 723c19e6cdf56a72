/*
 * Exercises the licence editor dialog against a temporary register: its look, keys, defaults,
 * checks on saving, loading and failures. A typical test creates a TestRegister and a
 * MessageRecorder, seeds rows with storeRow(), opens a TfrmDrugInfo through open() or openToAdd(),
 * types and clicks, then compares the boxes shown and the rows in S_license. The helpers share one
 * query object, and the clock is pinned to a leap day. Seeded rows carry STATUS 1 and saved ones
 * STATUS 0, which is how the tests tell which rows the editor wrote. Obstacles such as triggers or
 * renamed tables go in after the seeding.
 */
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QFontInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include "core/Clock.h"
#include "core/Dm.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "licence/ValidityDate.h"
#include "register/DrugInfo.h"
#include "tests/support/EditorTestHelpers.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/TestFolder.h"

namespace {

// The one message expected whichever required entry is missing; it does not tell which, so
// requiredBoxes() varies one entry at a time.
const QString kRequired = QStringLiteral("除仓库地址、法人外，其它均为必填！");
const QString kAuthority = QStringLiteral("北京市药品监督管理局");
// Dates derived from this day show the month-end rule: five years after 2024-02-29 is 2029-02-28,
// and one day less gives the 2029-02-27 expected below.
const QDateTime kNow(QDate(2024, 2, 29), QTime(10, 0, 0));

QLineEdit* box(QWidget& dialog, const QString& name) { return control<QLineEdit>(dialog, name); }
QPlainTextEdit* scope(QWidget& dialog) {
    return control<QPlainTextEdit>(dialog, QStringLiteral("WORKING_SCOPE"));
}
QRadioButton* radio(QWidget& dialog, const QString& name) {
    return control<QRadioButton>(dialog, name);
}
QPushButton* button(QWidget& dialog, const QString& name) {
    return control<QPushButton>(dialog, name);
}
QDateEdit* picker(QWidget& dialog, const QString& name) { return control<QDateEdit>(dialog, name); }

// The colour the box shows in its middle (the boxes checked are empty there).
QColor ground(QWidget* box) {
    // grab() paints the widget into a pixmap, so this reads the colour really drawn and not a
    // palette entry. A text reaching the middle could return the colour of a glyph instead.
    return box->grab().toImage().pixelColor(box->width() / 2, box->height() / 2);
}

// Sets the mode and the record before show(), because the editor fills in its defaults or loads
// the row while it is being shown. A window that does not become active only gives a warning;
// later focus checks would then fail.
void open(TfrmDrugInfo& dialog, int mode, const QString& id = QString()) {
    dialog.EditMode = mode;
    dialog.RecordId = id;
    dialog.show();
    if (!QTest::qWaitForWindowActive(&dialog)) qWarning("the editor did not become active");
}

// Opens the editor for a new licence as the add command does, with this
// office's issuing authority set as the first-run check leaves it.
void openToAdd(TfrmDrugInfo& dialog) {
    // The authority must be in the settings before the dialog opens, since MONITOR_ORG_NAME takes
    // its default from there and a save needs that box filled.
    TSystemInfo::instance().SetMonitorOrgName(kAuthority);
    open(dialog, 0);
}

void save(QWidget& dialog) { click(button(dialog, "btnSave")); }

// One query object serves all the helpers here, so running a statement replaces the result of the
// one before. Copy what is needed before the next call.
QSqlQuery& db() { return TfrmDm::instance()->adoqryTmp; }

// The first record the statement reads, or an empty one.
QSqlRecord firstRecord(const Statement& select) {
    TShare::instance().OpenQuery(db(), select);
    // The record is copied out before finish(). Without finish() the SELECT could stay active in
    // SQLite and keep its read lock, which would get in the way of the table renames and the
    // exclusive lock in later tests.
    const QSqlRecord found = db().next() ? db().record() : QSqlRecord();
    db().finish();
    return found;
}

// An ID that is not stored gives an empty record; companyNameTaken() relies on that to see that
// OWN is gone.
QSqlRecord row(const QString& id) {
    return firstRecord({"SELECT * FROM S_license WHERE ID = ?", {id}});
}

// Has no condition and no order, so it is meaningful only while the table holds a single row.
QSqlRecord onlyRow() { return firstRecord({"SELECT * FROM S_license"}); }

// A stored licence as an import or an earlier save leaves it.
void storeRow(const QString& id, const QString& number, const QString& name,
              const QVariantHash& more = {}) {
    // STATUS 1 and the update time of 2020 mark a row the editor has not touched: its saves write
    // STATUS 0 and the pinned time. Counting STATUS = 0 therefore counts the rows saved by the
    // editor.
    QVariantHash values = {{"ID", id},
                           {"LICENSE_NUM", number},
                           {"CORP_NAME", name},
                           {"REG_ADDRESS", QStringLiteral("天津市和平区1号")},
                           {"CORPORATION", QStringLiteral("赵一")},
                           {"PRINCIPAL", QStringLiteral("钱二")},
                           {"QUALITY_PRINCIPAL", QStringLiteral("孙三")},
                           {"WORKING_MODE", QStringLiteral("零售")},
                           {"WORKING_SCOPE", QStringLiteral("中药饮片")},
                           {"STOREHOUSE_ADDRESS", QString()},
                           {"MONITOR_ORG_NAME", QStringLiteral("天津市药品监督管理局")},
                           {"LICENSE_DATE", QStringLiteral("2020-01-01")},
                           {"LICENSE_START_DATE", QString()},
                           {"LICENSE_END_DATE", QStringLiteral("2024-12-31")},
                           {"STATUS", 1},
                           {"LAST_UPDATE_TIME", QStringLiteral("2020-01-01 00:00:00")},
                           {"GSP_NUM", QString()},
                           {"GSP_DATE", QString()},
                           {"GSP_END_DATE", QString()},
                           {"IS_LOGOUT", 0},
                           {"LOGOUT_DATE", QString()}};
    // insert() replaces the value of a key already present, so entries in `more` override the
    // defaults above and the remaining columns keep theirs.
    for (auto it = more.begin(); it != more.end(); ++it) values.insert(it.key(), it.value());
    QStringList columns, marks;
    QVariantList bound;
    // A QVariantHash has no fixed order. Building names, marks and values in one pass keeps them
    // matched: the third name belongs to the third mark and the third bound value.
    for (auto it = values.begin(); it != values.end(); ++it) {
        columns << it.key();
        marks << "?";
        bound << it.value();
    }
    TShare::instance().ExecuteStatement(
        db(), {"INSERT INTO S_license (" + columns.join(",") + ") VALUES (" + marks.join(",") + ")",
               bound});
}

// With the stored rows OWN and OTHER: types the number and the name into a new
// licence (mode 0) or into OWN (mode 1).
void enterNumberAndName(TfrmDrugInfo& dialog, int mode, const QString& number,
                        const QString& name) {
    if (mode == 0) {
        open(dialog, 0);
        fillEntry(dialog, number, name);
    } else {
        // OWN is loaded first and only these two boxes are replaced, so the required entries come
        // from the stored row.
        open(dialog, 1, "OWN");
        retype(box(dialog, "LICENSE_NUM"), number);
        retype(box(dialog, "CORP_NAME"), name);
    }
}

// Installs a trigger that aborts each statement of the given kind (INSERT, UPDATE or DELETE) on
// S_license; the other kinds still work. Seed the rows first when INSERT is to fail. The trigger
// name is fixed, so a second call on the same database would collide with the first.
void failWrites(const char* event) {
    TShare::instance().ExecuteStatement(
        db(), {QStringLiteral("CREATE TRIGGER fail BEFORE %1 ON S_license BEGIN "
                              "SELECT RAISE(ABORT, 'disk full'); END")
                   .arg(QLatin1String(event))});
}

}  // namespace

// QTest pairs each slot with the one named after it plus _data and runs it once for each row
// defined there. Tests that touch the store create their own TestRegister before the dialog, so
// the dialog is destroyed first and no rows carry over.
class DrugInfoTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each data row as well, so a test that advances the clock, as
    // twoAddsInOneSession() does, cannot shift the dates of the next.
    void init() { Clock::setNow(kNow); }
    void cleanup() { Clock::useSystemTime(); }

    void controls_data();
    void controls();
    void accessibleNames_data();
    void accessibleNames();
    void certificateFace();
    void smallScreenScrollsTheBoxesAndKeepsTheButtons();
    void tabOrderPassesOverDisabledControls();

    void enterMovesOnAndPressesButtons();
    void saveKeys_data();
    void saveKeys();
    void altCClosesAndEscapeDoesNothing();

    void addModeStartsWithDefaults();
    void addStoresEveryValueAndEmptiesTheDialog();
    void twoAddsInOneSession();
    void requiredBoxes_data();
    void requiredBoxes();
    void gspChoice();
    void duplicateLicenseNumber_data();
    void duplicateLicenseNumber();
    void typedNumberLosesControlCharacters_data();
    void typedNumberLosesControlCharacters();
    void companyNameTaken_data();
    void companyNameTaken();
    void overwriteWhoseDeleteFails();
    void lookupFailureShowsTheDatabaseText();

    void loadShowsTheRowAsStored();
    void workingModeOfALoadedRow_data();
    void workingModeOfALoadedRow();
    void scopeLinesSurviveOpeningAndSaving();
    void modifyUpdatesTheRowAndCloses();
    void loadFailureClosesTheEditor_data();
    void loadFailureClosesTheEditor();
    void loadFailureEndsTheDialogsOwnLoop();
    void showFailureInAddModeCloses();
    void writeFailure_data();
    void writeFailure();
    void typingLimits_data();
    void typingLimits();

    void pickersWriteTheirBoxes();
    void logoutCheckBox();
};

// --- Look --------------------------------------------------------------------------

void DrugInfoTest::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("place");
    // `limit` is compared for QLineEdit rows only and `caption` for buttons and the group box;
    // other kinds pass 0 or an empty text that controls() does not look at. `place` is relative to
    // the parent widget.
    auto row = [](const char* name, const char* kind, int limit, const QString& caption,
                  QRect place) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind) << limit
                            << caption << place;
    };
    row("Image1", "QLabel", 0, "", {0, 0, 799, 522});
    row("IS_LOGOUT", "QCheckBox", 0, QStringLiteral("已注销    注销日期"), {23, 136, 138, 17});
    row("Logout_date", "QLineEdit", 255, "", {160, 134, 121, 19});
    row("DateTimePicker13", "QDateEdit", 0, "", {280, 134, 19, 21});
    row("LICENSE_NUM", "QLineEdit", 128, "", {496, 136, 121, 19});
    row("CORP_NAME", "QLineEdit", 255, "", {110, 169, 257, 19});
    row("rb1", "QRadioButton", 0, QStringLiteral("批发"), {496, 168, 57, 17});
    row("rb2", "QRadioButton", 0, QStringLiteral("批发（非法人）"), {545, 168, 112, 17});
    row("rb3", "QRadioButton", 0, QStringLiteral("零售"), {661, 168, 49, 17});
    row("rb4", "QRadioButton", 0, QStringLiteral("零售连锁"), {712, 168, 78, 17});
    row("REG_ADDRESS", "QLineEdit", 255, "", {110, 199, 257, 19});
    row("WORKING_SCOPE", "QPlainTextEdit", 0, "", {424, 216, 361, 145});
    row("CORPORATION", "QLineEdit", 32, "", {110, 225, 121, 19});
    row("PRINCIPAL", "QLineEdit", 32, "", {110, 251, 121, 19});
    row("QUALITY_PRINCIPAL", "QLineEdit", 32, "", {110, 277, 121, 19});
    // 32767 is the limit a QLineEdit has when none is set, so these four boxes are expected
    // without one of their own.
    row("STOREHOUSE_ADDRESS_1", "QLineEdit", 32767, "", {110, 304, 257, 19});
    row("STOREHOUSE_ADDRESS_2", "QLineEdit", 32767, "", {110, 325, 257, 19});
    row("STOREHOUSE_ADDRESS_3", "QLineEdit", 32767, "", {110, 346, 257, 19});
    row("STOREHOUSE_ADDRESS_4", "QLineEdit", 32767, "", {110, 367, 257, 19});
    row("MONITOR_ORG_NAME", "QLineEdit", 128, "", {584, 368, 201, 19});
    row("LICENSE_END_DATE", "QLineEdit", 255, "", {110, 408, 121, 19});
    row("DateTimePicker1", "QDateEdit", 0, "", {230, 408, 19, 21});
    row("LICENSE_DATE", "QLineEdit", 255, "", {584, 416, 121, 19});
    row("DateTimePicker2", "QDateEdit", 0, "", {704, 415, 19, 21});
    row("GroupBox1", "QGroupBox", 0, QStringLiteral("GSP认证信息"), {24, 440, 769, 73});
    // This caption shares the mnemonic S with the two buttons after it. saveKeys() checks that
    // Alt+S still saves.
    row("btnPrint_zb", "QPushButton", 0, QStringLiteral("打印正本 &S"), {473, 539, 75, 25});
    row("btnPrint_fb", "QPushButton", 0, QStringLiteral("打印副本 &S"), {554, 539, 75, 25});
    row("btnSave", "QPushButton", 0, QStringLiteral("保存 &S"), {635, 539, 75, 25});
    row("btnCancel", "QPushButton", 0, QStringLiteral("返回 &C"), {716, 539, 75, 25});
    // Inside the GSP group, relative to it.
    row("rb5", "QRadioButton", 0, QStringLiteral("通过GSP认证"), {16, 22, 113, 17});
    row("rb6", "QRadioButton", 0, QStringLiteral("未通过GSP认证"), {136, 22, 113, 17});
    row("GSP_NUM", "QLineEdit", 128, "", {105, 44, 121, 19});
    row("GSP_DATE", "QLineEdit", 50, "", {335, 44, 121, 19});
    row("DateTimePicker3", "QDateEdit", 0, "", {453, 44, 19, 21});
    row("GSP_END_DATE", "QLineEdit", 50, "", {611, 44, 121, 19});
    row("DateTimePicker4", "QDateEdit", 0, "", {729, 44, 19, 21});
}

void DrugInfoTest::controls() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(int, maxLength);
    QFETCH(QString, caption);
    QFETCH(QRect, place);
    TestRegister store;
    MessageRecorder boxes;
    TfrmDrugInfo dialog;
    open(dialog, 0);
    QCOMPARE(dialog.size(), QSize(799, 577));
    QCOMPARE(dialog.windowTitle(), QString());
    QWidget* widget = control(dialog, name);
    // inherits() accepts subclasses too, so a control may be replaced by a class derived from the
    // kind named in the table. On failure the real class name is printed.
    QVERIFY2(widget->inherits(kind.toLatin1()), widget->metaObject()->className());
    QCOMPARE(widget->geometry(), place);
    // Names the controls whose parent must be GroupBox1. The parent matters beyond the layout:
    // their coordinates in the table are relative to it, and auto-exclusive radio buttons are
    // grouped by parent.
    const bool inGroup = name.startsWith("rb5") || name.startsWith("rb6") ||
                         name.startsWith("GSP_") || name == "DateTimePicker3" ||
                         name == "DateTimePicker4";
    QCOMPARE(widget->parentWidget()->objectName(),
             inGroup ? QStringLiteral("GroupBox1") : QStringLiteral("frmDrugInfo"));
    // The casts pick the checks that fit the widget. A radio button, for instance, skips the
    // length check and has its caption compared, since QAbstractButton covers check boxes, radio
    // buttons and push buttons.
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) QCOMPARE(edit->maxLength(), maxLength);
    if (auto* clickable = qobject_cast<QAbstractButton*>(widget))
        QCOMPARE(clickable->text(), caption);
    if (auto* group = qobject_cast<QGroupBox*>(widget)) QCOMPARE(group->title(), caption);
    if (auto* date = qobject_cast<QDateEdit*>(widget)) {
        QVERIFY(date->calendarPopup());
        // Just two of the five pickers can be reached with Tab, DateTimePicker13 and
        // DateTimePicker2. The same two appear in the order that
        // tabOrderPassesOverDisabledControls() walks.
        QCOMPARE(
            date->focusPolicy() & Qt::TabFocus,
            name == "DateTimePicker13" || name == "DateTimePicker2" ? Qt::TabFocus : Qt::NoFocus);
    }
    // Opening the editor for a new licence on a fresh register must not raise a message box.
    QVERIFY(boxes.boxes().isEmpty());
}

void DrugInfoTest::accessibleNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessible");
    // The names leave out what the caption adds for the eye: btnSave shows "保存 &S" but is named
    // 保存, and IS_LOGOUT is named 已注销 although its caption also labels the date box beside it.
    const QList<QPair<const char*, QString>> names = {
        {"LICENSE_NUM", QStringLiteral("证号")},
        {"CORP_NAME", QStringLiteral("企业名称")},
        {"REG_ADDRESS", QStringLiteral("注册地址")},
        {"CORPORATION", QStringLiteral("法定代表人")},
        {"PRINCIPAL", QStringLiteral("企业负责人")},
        {"QUALITY_PRINCIPAL", QStringLiteral("质量负责人")},
        {"STOREHOUSE_ADDRESS_1", QStringLiteral("仓库地址1")},
        {"STOREHOUSE_ADDRESS_2", QStringLiteral("仓库地址2")},
        {"STOREHOUSE_ADDRESS_3", QStringLiteral("仓库地址3")},
        {"STOREHOUSE_ADDRESS_4", QStringLiteral("仓库地址4")},
        {"WORKING_SCOPE", QStringLiteral("经营范围")},
        {"MONITOR_ORG_NAME", QStringLiteral("发证机关")},
        {"LICENSE_END_DATE", QStringLiteral("有效期至")},
        {"LICENSE_DATE", QStringLiteral("发证日期")},
        {"Logout_date", QStringLiteral("注销日期")},
        {"IS_LOGOUT", QStringLiteral("已注销")},
        {"GSP_NUM", QStringLiteral("GSP认证编号")},
        {"GSP_DATE", QStringLiteral("GSP认证日期")},
        {"GSP_END_DATE", QStringLiteral("GSP认证截止日期")},
        {"rb1", QStringLiteral("批发")},
        {"rb2", QStringLiteral("批发（非法人）")},
        {"rb3", QStringLiteral("零售")},
        {"rb4", QStringLiteral("零售连锁")},
        {"rb5", QStringLiteral("通过GSP认证")},
        {"rb6", QStringLiteral("未通过GSP认证")},
        {"btnSave", QStringLiteral("保存")},
        {"btnCancel", QStringLiteral("返回")},
        {"btnPrint_zb", QStringLiteral("打印正本")},
        {"btnPrint_fb", QStringLiteral("打印副本")},
    };
    for (const auto& [name, accessible] : names)
        QTest::newRow(name) << QString::fromLatin1(name) << accessible;
}

void DrugInfoTest::accessibleNames() {
    QFETCH(QString, name);
    QFETCH(QString, accessible);
    // The dialog is never shown here, so the accessible names have to be set by the time its
    // constructor returns.
    TfrmDrugInfo dialog;
    QCOMPARE(control(dialog, name)->accessibleName(), accessible);
    // No box, button or picker is left without a name (the calendars of the
    // pickers are windows of their own).
    const auto widgets = dialog.findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        // findChildren() also descends into popup windows owned by the dialog. window() differs
        // for those, which takes them out of the check.
        if (widget->window() != &dialog) continue;
        const bool operable =
            qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
            qobject_cast<QAbstractButton*>(widget) || qobject_cast<QDateEdit*>(widget);
        // A QDateEdit holds a line edit of its own, whose parent is the spin box. That inner edit
        // is skipped because the picker around it is checked for a name itself.
        if (!operable || qobject_cast<QAbstractSpinBox*>(widget->parentWidget())) continue;
        QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(widget->objectName()));
    }
    // The table above fixes no wording for the pickers, so they are only required to have some
    // name.
    for (const char* picker : {"DateTimePicker1", "DateTimePicker2", "DateTimePicker13",
                               "DateTimePicker3", "DateTimePicker4"})
        QVERIFY(!control(dialog, QString::fromLatin1(picker))->accessibleName().isEmpty());
}

void DrugInfoTest::certificateFace() {
    QImageReader reader(QStringLiteral(":/assets/certificate.jpg"));
    // The format has to be asked before read(): once the image has been read, QImageReader may
    // answer with an empty format.
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage face = reader.read();
    QVERIFY2(!face.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(face.size(), QSize(800, 520));
    // A pale ground: the place of an empty stretch left of the storehouse boxes.
    const QColor ground = face.pixelColor(300, 396);
    // Lightness runs from 0 to 255, so more than 200 means pale. If the sampled point is darker,
    // the message names the colour found.
    QVERIFY2(ground.lightness() > 200, qPrintable(ground.name()));

    TfrmDrugInfo dialog;
    auto* image = control<QLabel>(dialog, "Image1");
    // The pixmap keeps the 800 x 520 of the file although controls() expects the label at 799 x
    // 522, so the picture is not rescaled to its label.
    QCOMPARE(image->pixmap().size(), QSize(800, 520));
    auto* label = control<QLabel>(dialog, "Label1");
    QCOMPARE(label->text(), QStringLiteral("发证日期:"));
    QCOMPARE(label->pos(), QPoint(506, 416));
    QCOMPARE(label->width(), 79);
    // With auto-fill off the label paints no background, and the certificate picture shows through
    // behind its text.
    QVERIFY(!label->autoFillBackground());
    QCOMPARE(label->font().pixelSize(), 14);
    QCOMPARE(label->font().families().value(0), QStringLiteral("宋体"));
    // Where 宋体 is missing a CJK face stands in.
    QVERIFY(QFontMetrics(label->font()).inFontUcs4(QChar(0x53D1).unicode()));
    // The picture lies under every other control.
    QCOMPARE(dialog.children().indexOf(image), 0);
}

void DrugInfoTest::smallScreenScrollsTheBoxesAndKeepsTheButtons() {
    TestRegister store;
    MessageRecorder boxes;
    TfrmDrugInfo dialog;
    // 800 x 600 with a panel, under a title bar.
    dialog.FitInto(QRect(0, 0, 800, 568), QMargins(4, 28, 4, 4));
    // FitInto() has been called before this point, so the dialog is already laid out for the small
    // screen when it first appears.
    openToAdd(dialog);
    // The margins come off the given area: 800 - 4 - 4 = 792 wide and 568 - 28 - 4 = 536 high.
    QCOMPARE(dialog.size(), QSize(792, 536));
    // The boxes move onto the page inside scrControls but keep their coordinates there:
    // LICENSE_NUM still stands at 496, 136, as in controls(). Only the view onto the page gets
    // smaller.
    const auto* scroll = control<QScrollArea>(dialog, "scrControls");
    QVERIFY(scroll->widget()->isAncestorOf(box(dialog, "LICENSE_NUM")));
    QVERIFY(scroll->widget()->isAncestorOf(control(dialog, "GroupBox1")));
    QCOMPARE(box(dialog, "LICENSE_NUM")->geometry(), QRect(496, 136, 121, 19));
    for (const char* name : {"btnPrint_zb", "btnPrint_fb", "btnSave", "btnCancel"}) {
        QPushButton* shown = button(dialog, name);
        QVERIFY2(shown->isVisible() && !scroll->isAncestorOf(shown), name);
        // The position is mapped to the dialog first, because geometry() would be relative to the
        // button's own parent and could not be compared with dialog.rect().
        const QRect place(shown->mapTo(&dialog, QPoint()), shown->size());
        QVERIFY2(dialog.rect().contains(place), name);
        QCOMPARE(shown->size(), QSize(75, 25));
    }
    // The boxes on the scrolling page are still the dialog's own: the required
    // check finds the empty one, and a full entry is stored.
    fillEntry(dialog, QStringLiteral("京AA0100001"), QStringLiteral("康泰医药有限公司"));
    retype(box(dialog, "PRINCIPAL"), QString());
    save(dialog);
    QCOMPARE(boxes.texts(), QStringList{kRequired});
    retype(box(dialog, "PRINCIPAL"), QStringLiteral("钱二"));
    save(dialog);
    // The first save was refused and the second succeeded, so one row proves both that the check
    // reaches the scrolled boxes and that their values are collected.
    QCOMPARE(licenseCount(), 1);
    // The box the focus reaches comes into view.
    click(radio(dialog, "rb5"));
    QVERIFY(box(dialog, "GSP_NUM")->isEnabled());
    // GSP_NUM lies near the bottom of the page and is disabled until rb5 is chosen; a disabled box
    // could not take the focus that triggers the scrolling.
    box(dialog, "GSP_NUM")->setFocus();
    // The box is 19 pixels high, so the point 0, 18 is on its lowest row. Finding that point
    // inside the viewport means the box is not cut off below.
    QVERIFY(scroll->viewport()->rect().contains(
        box(dialog, "GSP_NUM")->mapTo(scroll->viewport(), QPoint(0, 18))));
}

void DrugInfoTest::tabOrderPassesOverDisabledControls() {
    TestRegister store;
    MessageRecorder boxes;
    TfrmDrugInfo dialog;
    open(dialog, 0);
    QCOMPARE(QApplication::focusWidget(), box(dialog, "LICENSE_NUM"));
    // Starts from LICENSE_NUM each time and notes the focused name before pressing Tab, so the
    // starting box is the first entry and `steps` is the number of names returned.
    auto walk = [&](int steps) {
        QStringList seen;
        box(dialog, "LICENSE_NUM")->setFocus();
        for (int step = 0; step < steps; ++step) {
            seen << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        return seen;
    };
    // Each set of radio buttons is one stop, as Qt has it: the arrow keys
    // move within the set.
    const QStringList before = {"LICENSE_NUM",
                                "CORP_NAME",
                                "REG_ADDRESS",
                                "CORPORATION",
                                "PRINCIPAL",
                                "QUALITY_PRINCIPAL",
                                "STOREHOUSE_ADDRESS_1",
                                "STOREHOUSE_ADDRESS_2",
                                "STOREHOUSE_ADDRESS_3",
                                "STOREHOUSE_ADDRESS_4",
                                "rb1",
                                "WORKING_SCOPE",
                                "MONITOR_ORG_NAME",
                                "LICENSE_END_DATE",
                                "btnPrint_fb",
                                "btnPrint_zb",
                                "rb5"};
    const QStringList gsp = {"GSP_NUM", "GSP_DATE", "GSP_END_DATE"};
    // The list ends with LICENSE_NUM again to prove that the order closes into a ring. The walks
    // take 17 + 8 = 25 steps without the GSP boxes and 17 + 3 + 8 = 28 with them.
    const QStringList after = {"Logout_date", "DateTimePicker13", "LICENSE_DATE", "DateTimePicker2",
                               "IS_LOGOUT",   "btnSave",          "btnCancel",    "LICENSE_NUM"};
    // Not certified: the three GSP boxes are disabled and passed over.
    QCOMPARE(walk(before.size() + after.size()), before + after);
    // Choosing rb5 enables the three GSP boxes, which then come between rb5 and Logout_date.
    click(radio(dialog, "rb5"));
    QCOMPARE(walk(before.size() + gsp.size() + after.size()), before + gsp + after);

    // Arrow keys move within the working modes.
    radio(dialog, "rb1")->setFocus();
    // The arrow key moves from rb1 to rb2 inside the set, where Tab would have left it for
    // WORKING_SCOPE.
    QTest::keyClick(radio(dialog, "rb1"), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), radio(dialog, "rb2"));
}

// --- Keys --------------------------------------------------------------------------

void DrugInfoTest::enterMovesOnAndPressesButtons() {
    TestRegister store;
    MessageRecorder boxes;
    TfrmDrugInfo dialog;
    openToAdd(dialog);
    // Return acts like Tab in the line edits. A QDialog would otherwise look for a default button
    // to press on this key.
    QTest::keyClick(box(dialog, "LICENSE_NUM"), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), box(dialog, "CORP_NAME"));
    // The keypad sends Key_Enter with its own modifier, a different key code from Return, so it
    // needs its own check.
    QTest::keyClick(box(dialog, "CORP_NAME"), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(QApplication::focusWidget(), box(dialog, "REG_ADDRESS"));

    // In the business scope too: the key moves on and leaves no line break.
    scope(dialog)->setFocus();
    type(scope(dialog), QStringLiteral("中成药"));
    QTest::keyClick(scope(dialog), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), box(dialog, "MONITOR_ORG_NAME"));
    QCOMPARE(scope(dialog)->toPlainText(), QStringLiteral("中成药"));

    // A focused button is pressed: the save refuses the incomplete entry.
    button(dialog, "btnSave")->setFocus();
    // The scope and the defaults are filled but the number, the name and others are empty, so the
    // press shows up as the required-entries box. The focus stays on the button afterwards.
    QTest::keyClick(button(dialog, "btnSave"), Qt::Key_Return);
    QCOMPARE(boxes.texts(), QStringList{kRequired});
    QCOMPARE(QApplication::focusWidget(), button(dialog, "btnSave"));
    button(dialog, "btnCancel")->setFocus();
    // The same key on btnCancel closes the dialog, with no further box.
    QTest::keyClick(button(dialog, "btnCancel"), Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
}

void DrugInfoTest::saveKeys_data() {
    QTest::addColumn<int>("modifiers");
    // The modifiers travel as int because that type needs no registration for a test column;
    // saveKeys() turns them back into Qt::KeyboardModifiers.
    QTest::newRow("Alt+S, shared with the print buttons") << int(Qt::AltModifier);
    QTest::newRow("Ctrl+S") << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+Shift+S") << int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("Ctrl+Alt+S") << int(Qt::ControlModifier | Qt::AltModifier);
}

void DrugInfoTest::saveKeys() {
    QFETCH(int, modifiers);
    TestRegister store;
    MessageRecorder boxes;
    TfrmDrugInfo dialog;
    openToAdd(dialog);
    fillEntry(dialog, QStringLiteral("京AA0100001"), QStringLiteral("康泰医药有限公司"));
    // The focus is placed in a text box on purpose: the key must reach the save from there, and
    // must not be taken as typed text.
    QWidget* focus = box(dialog, "CORP_NAME");
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_S, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(licenseCount(), 1);
    // The emptied name box and the focus back in LICENSE_NUM show that the key ran the complete
    // add, including the reset for the next licence, and not just the write.
    QVERIFY(dialog.DataChanged);
    QCOMPARE(box(dialog, "CORP_NAME")->text(), QString());
    QCOMPARE(QApplication::focusWidget(), box(dialog, "LICENSE_NUM"));
}

void DrugInfoTest::altCClosesAndEscapeDoesNothing() {
    TestRegister store;
    MessageRecorder boxes;
    DialogDriver dialogs;  // F2 and F3 open the template adjusters, answered by cancelling
    TfrmDrugInfo dialog;
    open(dialog, 0);
    type(box(dialog, "CORP_NAME"), QStringLiteral("康泰"));
    // QDialog normally rejects on Escape, which would throw the entry away. Here the key must
    // leave both the dialog and the typed name alone.
    for (const auto key : {Qt::Key_Escape, Qt::Key_F2, Qt::Key_F3})
        QTest::keyClick(box(dialog, "CORP_NAME"), key);
    // Three keys were pressed but two dialogs are listed, one each for F2 and F3; Escape opened
    // nothing.
    QCOMPARE(dialogs.opened(), QStringList({"TemplateAdjuster", "TemplateAdjuster"}));
    QVERIFY(dialog.isVisible());
    QCOMPARE(box(dialog, "CORP_NAME")->text(), QStringLiteral("康泰"));
    // Alt+C is the mnemonic of btnCancel. It closes without a question even though a name has been
    // typed, and nothing is stored.
    QTest::keyClick(box(dialog, "CORP_NAME"), Qt::Key_C, Qt::AltModifier);
    QVERIFY(!dialog.isVisible());
    QVERIFY(boxes.boxes().isEmpty());
    QCOMPARE(licenseCount(), 0);
}

// --- Adding --------------------------------------------------------------------------

void DrugInfoTest::addModeStartsWithDefaults() {
    TestRegister store;
    MessageRecorder boxes;
    TfrmDrugInfo dialog;
    // Checked before the dialog is opened: a fresh editor is in add mode and reports no change.
    QCOMPARE(dialog.EditMode, 0);
    QVERIFY(!dialog.DataChanged);
    openToAdd(dialog);
    QCOMPARE(box(dialog, "MONITOR_ORG_NAME")->text(), kAuthority);
    QCOMPARE(box(dialog, "LICENSE_DATE")->text(), QStringLiteral("2024-02-29"));
    // The end date is the issue date plus five years less one day: 2024-02-29 gives 2029-02-28
    // after five years, as 2029 has no leap day, and then 2029-02-27.
    QCOMPARE(box(dialog, "LICENSE_END_DATE")->text(), QStringLiteral("2029-02-27"));
    QCOMPARE(picker(dialog, "DateTimePicker2")->date(), QDate(2024, 2, 29));
    QCOMPARE(picker(dialog, "DateTimePicker1")->date(), QDate(2029, 2, 27));
    // This picker keeps the date it was built with, since the logout date gets no default. The two
    // pickers above follow their boxes.
    QCOMPARE(picker(dialog, "DateTimePicker13")->date(), QDate(2006, 3, 29));
    for (const char* name : {"rb1", "rb2", "rb3", "rb4", "rb5"})
        QVERIFY2(!radio(dialog, name)->isChecked(), name);
    // A new licence starts as not certified, which is why the three GSP boxes are empty and
    // disabled, while no working mode is preselected and the operator has to choose one.
    QVERIFY(radio(dialog, "rb6")->isChecked());
    for (const char* name : {"GSP_NUM", "GSP_DATE", "GSP_END_DATE"}) {
        QCOMPARE(box(dialog, name)->text(), QString());
        QVERIFY(!box(dialog, name)->isEnabled());
    }
    QCOMPARE(box(dialog, "LICENSE_NUM")->text(), QString());
    QCOMPARE(QApplication::focusWidget(), box(dialog, "LICENSE_NUM"));
    QVERIFY(boxes.boxes().isEmpty());
}

void DrugInfoTest::addStoresEveryValueAndEmptiesTheDialog() {
    TestRegister store;
    MessageRecorder boxes;
    TfrmDrugInfo dialog;
    openToAdd(dialog);
    // Ordinary and full-width spaces are dropped and full-width digits, letters and brackets
    // become ASCII, so this text is stored as 京(2007)A12.
    type(box(dialog, "LICENSE_NUM"), QStringLiteral("京 （２００７）Ａ　１２"));
    type(box(dialog, "CORP_NAME"), QStringLiteral("康泰 医药有限公司"));
    type(box(dialog, "REG_ADDRESS"), QStringLiteral("北京市 东城区 前门大街1号"));
    type(box(dialog, "CORPORATION"), QStringLiteral("张三"));
    type(box(dialog, "PRINCIPAL"), QStringLiteral("李四"));
    type(box(dialog, "QUALITY_PRINCIPAL"), QStringLiteral("王五"));
    type(box(dialog, "STOREHOUSE_ADDRESS_1"), QStringLiteral("一号库"));
    // Boxes 2 and 4 stay empty. The stored text is 一号库$$三号库: empty boxes leave no gap between the
    // separators, so their positions are not recorded.
    type(box(dialog, "STOREHOUSE_ADDRESS_3"), QStringLiteral("三号库"));
    // Pasted and not typed, because Return in this box moves the focus on and would never put in a
    // line break.
    paste(scope(dialog), QStringLiteral("中成药\n化学药制剂"));
    click(radio(dialog, "rb2"));
    click(radio(dialog, "rb5"));
    type(box(dialog, "GSP_NUM"), QStringLiteral("A-BJ-1"));
    // Setting the picker writes GSP_DATE and derives GSP_END_DATE: 2023-03-01 plus five years is
    // 2028-03-01, and one day less is 2028-02-29.
    picker(dialog, "DateTimePicker3")->setDate(QDate(2023, 3, 1));
    click(control(dialog, "IS_LOGOUT"));
    QCOMPARE(box(dialog, "Logout_date")->text(), QStringLiteral("2024-02-29"));
    save(dialog);

    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(licenseCount(), 1);
    const QSqlRecord stored = onlyRow();
    // The new row gets an ID of 32 uppercase hexadecimal digits, without braces or hyphens.
    QVERIFY(QRegularExpression("^[0-9A-F]{32}$").match(stored.value("ID").toString()).hasMatch());
    QCOMPARE(stored.value("LICENSE_NUM").toString(), QStringLiteral("京(2007)A12"));
    QCOMPARE(stored.value("CORP_NAME").toString(), QStringLiteral("康泰医药有限公司"));
    QCOMPARE(stored.value("REG_ADDRESS").toString(), QStringLiteral("北京市东城区前门大街1号"));
    QCOMPARE(stored.value("CORPORATION").toString(), QStringLiteral("张三"));
    QCOMPARE(stored.value("PRINCIPAL").toString(), QStringLiteral("李四"));
    QCOMPARE(stored.value("QUALITY_PRINCIPAL").toString(), QStringLiteral("王五"));
    // The caption of rb2 has full-width brackets but the stored value has ASCII ones. Loading
    // depends on that difference; see workingModeOfALoadedRow_data().
    QCOMPARE(stored.value("WORKING_MODE").toString(), QStringLiteral("批发(非法人)"));
    // The text box separates lines with \n alone; the store holds \r\n.
    QCOMPARE(stored.value("WORKING_SCOPE").toString(), QStringLiteral("中成药\r\n化学药制剂"));
    QCOMPARE(stored.value("STOREHOUSE_ADDRESS").toString(), QStringLiteral("一号库$$三号库"));
    QCOMPARE(stored.value("MONITOR_ORG_NAME").toString(), kAuthority);
    QCOMPARE(stored.value("LICENSE_DATE").toString(), QStringLiteral("2024-02-29"));
    QCOMPARE(stored.value("LICENSE_START_DATE").toString(), QString());
    // toString() gives an empty text for NULL as well, so this second check is what tells an empty
    // string from a missing value.
    QVERIFY(!stored.value("LICENSE_START_DATE").isNull());
    QCOMPARE(stored.value("LICENSE_END_DATE").toString(), QStringLiteral("2029-02-27"));
    QCOMPARE(stored.value("STATUS").toInt(), 0);
    QCOMPARE(stored.value("LAST_UPDATE_TIME").toString(), QStringLiteral("2024-02-29 10:00:00"));
    QCOMPARE(stored.value("GSP_NUM").toString(), QStringLiteral("A-BJ-1"));
    QCOMPARE(stored.value("GSP_DATE").toString(), QStringLiteral("2023-03-01"));
    QCOMPARE(stored.value("GSP_END_DATE").toString(), QStringLiteral("2028-02-29"));
    QCOMPARE(stored.value("IS_LOGOUT").toInt(), 1);
    QCOMPARE(stored.value("LOGOUT_DATE").toString(), QStringLiteral("2024-02-29"));
    QVERIFY(dialog.DataChanged);

    // Emptied for the next licence, apart from the defaults; the logout box
    // and the GSP group keep their state.
    QVERIFY(dialog.isVisible());
    // Logout_date is emptied along with the entries although IS_LOGOUT stays checked, so a
    // following licence does not inherit the date.
    for (const char* name :
         {"LICENSE_NUM", "CORP_NAME", "REG_ADDRESS", "CORPORATION", "PRINCIPAL",
          "QUALITY_PRINCIPAL", "STOREHOUSE_ADDRESS_1", "STOREHOUSE_ADDRESS_3", "Logout_date"})
        QVERIFY2(box(dialog, name)->text().isEmpty(), name);
    QCOMPARE(scope(dialog)->toPlainText(), QString());
    QCOMPARE(box(dialog, "MONITOR_ORG_NAME")->text(), kAuthority);
    QCOMPARE(box(dialog, "LICENSE_DATE")->text(), QStringLiteral("2024-02-29"));
    for (const char* name : {"rb1", "rb2", "rb3", "rb4"})
        QVERIFY2(!radio(dialog, name)->isChecked(), name);
    QVERIFY(control<QCheckBox>(dialog, "IS_LOGOUT")->isChecked());
    QVERIFY(radio(dialog, "rb5")->isChecked());
    QCOMPARE(box(dialog, "GSP_NUM")->text(), QStringLiteral("A-BJ-1"));
    // The number stays but the dates start over from today: GSP_DATE goes from 2023-03-01 to
    // 2024-02-29, and the end date is derived from it again as 2029-02-27.
    QCOMPARE(box(dialog, "GSP_DATE")->text(), QStringLiteral("2024-02-29"));
    QCOMPARE(box(dialog, "GSP_END_DATE")->text(), QStringLiteral("2029-02-27"));
    QVERIFY(button(dialog, "btnSave")->isEnabled());
    QCOMPARE(QApplication::focusWidget(), box(dialog, "LICENSE_NUM"));
}

void DrugInfoTest::twoAddsInOneSession() {
    TestRegister store;
    MessageRecorder boxes;
    TfrmDrugInfo dialog;
    openToAdd(dialog);
    fillEntry(dialog, QStringLiteral("京AA0100001"), QStringLiteral("康泰医药有限公司"));
    save(dialog);
    // Not certified: after the save the GSP boxes show dates, but none is stored.
    QCOMPARE(box(dialog, "GSP_DATE")->text(), QStringLiteral("2024-02-29"));
    // One step is one second, as the time 10:00:01 expected for the second row shows. It proves
    // that the time is taken at each save and not when the dialog opens.
    Clock::advance(1);
    fillEntry(dialog, QStringLiteral("京AA0100002"), QStringLiteral("仁和大药房"));
    save(dialog);
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(licenseCount(), 2);
    // In SQL a NULL never equals '', so this count also requires the three columns to hold empty
    // strings in both rows.
    QCOMPARE(licenseCount("GSP_NUM = '' AND GSP_DATE = '' AND GSP_END_DATE = ''"), 2);
    QCOMPARE(
        licenseCount("LICENSE_NUM = '京AA0100002' AND LAST_UPDATE_TIME = '2024-02-29 10:00:01'"),
        1);
}

void DrugInfoTest::requiredBoxes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    for (const char* name :
         {"LICENSE_NUM", "CORP_NAME", "REG_ADDRESS", "PRINCIPAL", "QUALITY_PRINCIPAL",
          "WORKING_SCOPE", "MONITOR_ORG_NAME", "LICENSE_DATE", "LICENSE_END_DATE"}) {
        // Spaces and a tab count as no entry and must bring the required-entries box.
        QTest::addRow("%s blank", name) << name << QStringLiteral("  \t ") << kRequired;
        // An empty message marks a row whose save is expected to go through; requiredBoxes() then
        // looks for one stored licence and no box.
        QTest::addRow("%s full-width space", name) << name << QStringLiteral("　") << QString();
    }
    QTest::newRow("scope of line breaks only") << "WORKING_SCOPE"
                                               << "\n\n"
                                               << kRequired;
    // These boxes may be left empty, so they expect no message either.
    for (const char* name :
         {"CORPORATION", "STOREHOUSE_ADDRESS_1", "STOREHOUSE_ADDRESS_4", "Logout_date"})
        QTest::addRow("%s may stay empty", name) << name << QString() << QString();
    // Here rb1 stands for the whole set: the test fills the entry without choosing a working mode.
    QTest::newRow("no working mode") << "rb1" << QString() << kRequired;
    // The GSP rows apply to a certified licence. requiredBoxes() chooses rb5 and fills the section
    // first, then spoils the one box named here.
    QTest::newRow("certified without a date")
        << "GSP_DATE" << QString() << QStringLiteral("请输入GSP认证情况！");
    QTest::newRow("certified without a number")
        << "GSP_NUM" << QStringLiteral("  ") << QStringLiteral("请输入GSP认证情况！");
}

void DrugInfoTest::requiredBoxes() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, message);
    TestRegister store;
    MessageRecorder boxes;
    TfrmDrugInfo dialog;
    openToAdd(dialog);
    // The last argument names the working mode to choose, and nullptr leaves all four unchecked.
    // Everything else is complete, so a refusal can come only from the entry the row changes.
    fillEntry(dialog, QStringLiteral("京AA0100001"), QStringLiteral("康泰医药有限公司"),
              name == "rb1" ? nullptr : "rb1");
    if (name.startsWith("GSP_")) {
        click(radio(dialog, "rb5"));
        type(box(dialog, "GSP_NUM"), QStringLiteral("A-BJ-1"));
        picker(dialog, "DateTimePicker3")->setDate(QDate(2023, 3, 1));
        // This has to come after the picker: setDate() writes GSP_DATE and GSP_END_DATE and would
        // overwrite a text put in earlier.
        retype(box(dialog, name), text);
    } else if (name == "rb1") {
        // No working mode chosen.
    } else if (name == "WORKING_SCOPE") {
        scope(dialog)->clear();
        // A paste keeps the line breaks of the "\n\n" row, which typed Return keys would turn into
        // moves to the next box.
        paste(scope(dialog), text);
    } else {
        retype(box(dialog, name), text);
    }
    // The text is taken from the box as it stands before the save. WORKING_SCOPE and rb1 are not
    // line edits, so they leave a null string and the comparison further down is skipped.
    const QString before =
        name == "WORKING_SCOPE" || name == "rb1" ? QString() : box(dialog, name)->text();
    save(dialog);
    if (message.isEmpty()) {
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(licenseCount(), 1);
        return;
    }
    // Exactly one box is allowed, even where a refusal might be reported again by a later check.
    QCOMPARE(boxes.texts(), QStringList{message});
    QCOMPARE(boxes.boxes().at(0).caption, QStringLiteral("失败"));
    QCOMPARE(boxes.boxes().at(0).icon, QMessageBox::Warning);
    QCOMPARE(licenseCount(), 0);
    QVERIFY(!dialog.DataChanged);
    QVERIFY(dialog.isVisible());
    if (!before.isNull()) QCOMPARE(box(dialog, name)->text(), before);
    // A refused save must not clear the other entries. The CORP_NAME rows are left out because
    // there the name itself was blanked.
    if (name != "CORP_NAME")
        QCOMPARE(box(dialog, "CORP_NAME")->text(), QStringLiteral("康泰医药有限公司"));
}

void DrugInfoTest::gspChoice() {
    TestRegister store;
    MessageRecorder boxes;
    TfrmDrugInfo dialog;
    open(dialog, 0);
    // The active button colour is the expected ground of a disabled GSP box, so it looks like part
    // of the form and not like a place to type.
    const QColor buttonFace = QApplication::palette().color(QPalette::Active, QPalette::Button);
    QCOMPARE(ground(box(dialog, "GSP_NUM")), buttonFace);
    QCOMPARE(ground(box(dialog, "LICENSE_NUM")),
             QApplication::palette().color(QPalette::Active, QPalette::Base));
    click(radio(dialog, "rb5"));
    for (const char* name : {"GSP_NUM", "GSP_DATE", "GSP_END_DATE"})
        QVERIFY2(box(dialog, name)->isEnabled(), name);
    QCOMPARE(ground(box(dialog, "GSP_NUM")), QColor(Qt::white));
    type(box(dialog, "GSP_NUM"), QStringLiteral("A-BJ-1"));
    // One date sets three things: the GSP_DATE box, the derived GSP_END_DATE of 2028-02-29, and
    // DateTimePicker4, which must show the same end date.
    picker(dialog, "DateTimePicker3")->setDate(QDate(2023, 3, 1));
    QCOMPARE(box(dialog, "GSP_DATE")->text(), QStringLiteral("2023-03-01"));
    QCOMPARE(box(dialog, "GSP_END_DATE")->text(), QStringLiteral("2028-02-29"));
    QCOMPARE(picker(dialog, "DateTimePicker4")->date(), QDate(2028, 2, 29));
    // The dependence runs one way. Choosing an end date replaces the derived one and leaves
    // GSP_DATE as it was.
    picker(dialog, "DateTimePicker4")->setDate(QDate(2027, 12, 31));
    QCOMPARE(box(dialog, "GSP_DATE")->text(), QStringLiteral("2023-03-01"));
    QCOMPARE(box(dialog, "GSP_END_DATE")->text(), QStringLiteral("2027-12-31"));
    // Going back to not certified empties the three boxes as well as disabling them, so no number
    // or date can linger in a section the operator can no longer edit.
    click(radio(dialog, "rb6"));
    QVERIFY(!radio(dialog, "rb5")->isChecked());
    for (const char* name : {"GSP_NUM", "GSP_DATE", "GSP_END_DATE"}) {
        QCOMPARE(box(dialog, name)->text(), QString());
        QVERIFY2(!box(dialog, name)->isEnabled(), name);
        QCOMPARE(ground(box(dialog, name)), buttonFace);
    }
    // The working mode is a group of its own.
    click(radio(dialog, "rb3"));
    // If rb3 and rb6 were in one exclusive set, choosing the working mode would have unchecked
    // rb6.
    QVERIFY(radio(dialog, "rb6")->isChecked());
    QVERIFY(boxes.boxes().isEmpty());
}

void DrugInfoTest::duplicateLicenseNumber_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    // Stored: OWN 京AA0100001 康泰医药, OTHER 京(2007)A12 仁和大药房.
    QTest::newRow("add: a stored number")
        << 0 << QStringLiteral("京(2007)A12") << QStringLiteral("新公司") << true;
    // The spaces go before the lookup, so 京 (2007) A12 meets the stored 京(2007)A12.
    QTest::newRow("add: a stored number typed with spaces")
        << 0 << QStringLiteral("京 (2007) A12") << QStringLiteral("新公司") << true;
    // The comparison uses the ASCII form, but the box keeps what was typed: after the refusal it
    // still shows the full-width digits, since only spaces are taken out of it.
    QTest::newRow("add: the full-width form of a stored number")
        << 0 << QStringLiteral("京（２００７）Ａ１２") << QStringLiteral("新公司") << true;
    // The number is checked before the name. The refusal is the only box, and the question about
    // overwriting 仁和大药房 is never asked.
    QTest::newRow("add: number and name both taken, no question")
        << 0 << QStringLiteral("京(2007)A12") << QStringLiteral("仁和大药房") << true;
    QTest::newRow("add: a new number")
        << 0 << QStringLiteral("京(2007)A13") << QStringLiteral("新公司") << false;
    // Moving OWN onto the number of OTHER is refused just as a new licence with that number would
    // be.
    QTest::newRow("modify: another row's number")
        << 1 << QStringLiteral("京(2007)A12") << QStringLiteral("康泰医药") << true;
    // The lookup has to leave out the row being edited, or no licence could be saved without
    // changing its number and name.
    QTest::newRow("modify: keeping its own number and name")
        << 1 << QStringLiteral("京AA0100001") << QStringLiteral("康泰医药") << false;
}

void DrugInfoTest::duplicateLicenseNumber() {
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QFETCH(bool, refused);
    TestRegister store;
    MessageRecorder boxes;
    TSystemInfo::instance().SetMonitorOrgName(kAuthority);
    storeRow("OWN", QStringLiteral("京AA0100001"), QStringLiteral("康泰医药"));
    storeRow("OTHER", QStringLiteral("京(2007)A12"), QStringLiteral("仁和大药房"));
    TfrmDrugInfo dialog;
    enterNumberAndName(dialog, mode, typed, name);
    save(dialog);
    if (!refused) {
        QCOMPARE(boxes.texts(), QStringList());
        // An add brings the two seeded rows to three; a modification leaves two. In both cases
        // exactly one row carries STATUS 0, so the save wrote one row and left the other alone.
        QCOMPARE(licenseCount(), mode == 0 ? 3 : 2);
        QCOMPARE(licenseCount("STATUS = 0"), 1);
        return;
    }
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("许可证号已经存在！")});
    QCOMPARE(boxes.boxes().at(0).caption, QStringLiteral("失败"));
    QCOMPARE(licenseCount(), 2);
    // Both rows still have the STATUS 1 they were seeded with, so the refused save wrote neither
    // of them.
    QCOMPARE(licenseCount("STATUS = 0"), 0);
    QVERIFY(!dialog.DataChanged);
    QVERIFY(dialog.isVisible());
    // The spaces removed before the check stay removed.
    QCOMPARE(box(dialog, "LICENSE_NUM")->text(), QString(typed).remove(' '));
}

void DrugInfoTest::companyNameTaken_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("overwrite");
    QTest::newRow("add, overwrite") << 0 << true;
    QTest::newRow("add, keep both") << 0 << false;
    QTest::newRow("modify, overwrite") << 1 << true;
    QTest::newRow("modify, keep both") << 1 << false;
}

void DrugInfoTest::companyNameTaken() {
    QFETCH(int, mode);
    QFETCH(bool, overwrite);
    TestRegister store;
    MessageRecorder boxes;
    TSystemInfo::instance().SetMonitorOrgName(kAuthority);
    storeRow("OWN", QStringLiteral("京AA0100001"), QStringLiteral("康泰医药"));
    storeRow("OTHER", QStringLiteral("京AA0100009"), QStringLiteral("仁和大药房"));
    TfrmDrugInfo dialog;
    // This number is free, so the save passes the number check and reaches the question about the
    // name.
    const QString number = QStringLiteral("京AA0100005");
    enterNumberAndName(dialog, mode, number, QStringLiteral("仁和大药房"));
    // The answer is queued before the save, because the question is asked and answered inside that
    // call.
    boxes.answerNext(overwrite ? QMessageBox::Yes : QMessageBox::No);
    save(dialog);

    QCOMPARE(boxes.boxes().size(), 1);
    const MessageBoxRequest& question = boxes.boxes().at(0);
    // The question quotes the number stored with the name, 京AA0100009, not the 京AA0100005 just
    // typed.
    QCOMPARE(question.text,
             QStringLiteral("企业名称已经存在！其许可证号为：京AA0100009\r\n覆盖它吗？"));
    QCOMPARE(question.caption, QStringLiteral("确认"));
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.defaultButton, QMessageBox::Yes);
    QVERIFY(dialog.DataChanged);

    // Holds for all four rows of the table: whichever row takes the values, exactly one ends up
    // with the new number, the shared name and the pinned time.
    const int withNumber = licenseCount(
        "LICENSE_NUM = '京AA0100005' AND STATUS = 0 AND "
        "CORP_NAME = '仁和大药房' AND LAST_UPDATE_TIME = "
        "'2024-02-29 10:00:00'");
    QCOMPARE(withNumber, 1);
    if (overwrite) {
        // The row found takes the values under its own ID; the dialog closes.
        QCOMPARE(row("OTHER").value("LICENSE_NUM").toString(), number);
        // Adding over OTHER keeps OWN, so two rows remain. Modifying OWN over OTHER merges them:
        // OTHER takes the values, OWN is deleted, and one row remains.
        QCOMPARE(licenseCount(), mode == 0 ? 2 : 1);
        QCOMPARE(row("OWN").isEmpty(), mode == 1);
        QVERIFY(!dialog.isVisible());
        return;
    }
    QCOMPARE(row("OTHER").value("LICENSE_NUM").toString(), QStringLiteral("京AA0100009"));
    // The answer No does not cancel the save. It stores the licence next to the other one, so two
    // rows share the name.
    QCOMPARE(licenseCount("CORP_NAME = '仁和大药房'"), 2);
    // With both kept, an add leaves the editor open for the next licence at three rows, while a
    // modification updates OWN in place and closes.
    if (mode == 0) {
        QCOMPARE(licenseCount(), 3);
        QVERIFY(dialog.isVisible());
    } else {
        QCOMPARE(row("OWN").value("LICENSE_NUM").toString(), number);
        QCOMPARE(licenseCount(), 2);
        QVERIFY(!dialog.isVisible());
    }
}

void DrugInfoTest::overwriteWhoseDeleteFails() {
    TestRegister store;
    MessageRecorder boxes;
    storeRow("OWN", QStringLiteral("京AA0100001"), QStringLiteral("康泰医药"));
    storeRow("OTHER", QStringLiteral("京AA0100009"), QStringLiteral("仁和大药房"));
    // The overwrite consists of an update of OTHER and a delete of OWN. The trigger lets the
    // update through and stops the delete, so the test sees whether the first half is undone.
    failWrites("DELETE");
    TfrmDrugInfo dialog;
    open(dialog, 1, "OWN");
    // The number is not retyped, so a half-finished overwrite would leave 京AA0100001 on both OTHER
    // and OWN.
    retype(box(dialog, "CORP_NAME"), QStringLiteral("仁和大药房"));
    boxes.answerNext(QMessageBox::Yes);
    save(dialog);
    // The refusal first, then the database's own text.
    QCOMPARE(boxes.texts().value(1).split('\n'),
             (QStringList{QStringLiteral("删除记录失败，请稍后再试！"),
                          QStringLiteral("disk full Unable to fetch row")}));
    QCOMPARE(boxes.boxes().value(1).caption, QStringLiteral("失败"));
    // Nothing of the overwrite stays: no second row with the same licence number.
    QCOMPARE(row("OTHER").value("LICENSE_NUM").toString(), QStringLiteral("京AA0100009"));
    // OTHER is back to its old values and OWN still exists, so the two writes stand or fall
    // together. The dialog stays open and reports no change.
    QCOMPARE(row("OTHER").value("CORP_NAME").toString(), QStringLiteral("仁和大药房"));
    QCOMPARE(row("OWN").value("LICENSE_NUM").toString(), QStringLiteral("京AA0100001"));
    QVERIFY(!dialog.DataChanged);
    QVERIFY(dialog.isVisible());
}

void DrugInfoTest::lookupFailureShowsTheDatabaseText() {
    TestRegister store;
    MessageRecorder boxes;
    TfrmDrugInfo dialog;
    openToAdd(dialog);
    fillEntry(dialog, QStringLiteral("京AA0100001"), QStringLiteral("康泰医药"));
    // The table disappears after the dialog is open and filled, so the failure strikes the lookup
    // made by the save and not the opening.
    TShare::instance().ExecuteStatement(db(), {"ALTER TABLE S_license RENAME TO S_license_gone"});
    save(dialog);
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes().at(0).caption, QStringLiteral("Pelvaris"));
    // A failed lookup is shown as a critical error carrying the text of the database, unlike the
    // warnings for a refused entry.
    QCOMPARE(boxes.boxes().at(0).icon, QMessageBox::Critical);
    QVERIFY2(boxes.texts().at(0).contains("S_license"), qPrintable(boxes.texts().at(0)));
    QVERIFY(!dialog.DataChanged);
    QVERIFY(dialog.isVisible());
    // The save button must be enabled again after the error, so the operator can retry with the
    // entries still in place.
    QVERIFY(button(dialog, "btnSave")->isEnabled());
}

// --- Modifying -------------------------------------------------------------------

void DrugInfoTest::loadShowsTheRowAsStored() {
    TestRegister store;
    MessageRecorder boxes;
    // The row holds what an import may bring: surrounding spaces, five storehouses for four boxes,
    // a logout without a date, a blank GSP number with dates, and a start date.
    storeRow("R1", QStringLiteral(" 京AA0100001 "), QStringLiteral(" 康泰医药 "),
             {{"STOREHOUSE_ADDRESS", QStringLiteral("P$$Q$$R$$S$$T")},
              {"WORKING_MODE", QStringLiteral(" 批发 ")},
              {"IS_LOGOUT", 1},
              {"LOGOUT_DATE", QString()},
              {"GSP_NUM", QStringLiteral("   ")},
              {"GSP_DATE", QStringLiteral("2023-03-01")},
              {"GSP_END_DATE", QStringLiteral("2028-02-29")},
              {"LICENSE_START_DATE", QStringLiteral("2020-01-01")}});
    TfrmDrugInfo dialog;
    open(dialog, 1, "R1");
    // The texts are shown with their spaces; these go only when the row is saved, as the
    // comparisons after save() show.
    QCOMPARE(box(dialog, "LICENSE_NUM")->text(), QStringLiteral(" 京AA0100001 "));
    QCOMPARE(box(dialog, "CORP_NAME")->text(), QStringLiteral(" 康泰医药 "));
    QCOMPARE(box(dialog, "REG_ADDRESS")->text(), QStringLiteral("天津市和平区1号"));
    QCOMPARE(box(dialog, "CORPORATION")->text(), QStringLiteral("赵一"));
    QCOMPARE(box(dialog, "MONITOR_ORG_NAME")->text(), QStringLiteral("天津市药品监督管理局"));
    QCOMPARE(box(dialog, "LICENSE_DATE")->text(), QStringLiteral("2020-01-01"));
    QCOMPARE(box(dialog, "LICENSE_END_DATE")->text(), QStringLiteral("2024-12-31"));
    QCOMPARE(scope(dialog)->toPlainText(), QStringLiteral("中药饮片"));
    // The text is cut at the first three separators and the last box takes the rest, S$$T. Joining
    // the boxes again gives P$$Q$$R$$S$$T, so the fifth storehouse is not lost.
    const QStringList storehouses = {"P", "Q", "R", "S$$T"};
    for (int at = 0; at < 4; ++at)
        QCOMPARE(box(dialog, QStringLiteral("STOREHOUSE_ADDRESS_%1").arg(at + 1))->text(),
                 storehouses.at(at));
    QVERIFY(radio(dialog, "rb1")->isChecked());
    // Deregistered without a date: the check box fills in today.
    QVERIFY(control<QCheckBox>(dialog, "IS_LOGOUT")->isChecked());
    QCOMPARE(box(dialog, "Logout_date")->text(), QStringLiteral("2024-02-29"));
    // A blank GSP number opens as not certified, its dates emptied.
    QVERIFY(radio(dialog, "rb6")->isChecked());
    QCOMPARE(box(dialog, "GSP_DATE")->text(), QString());
    // The pickers stay where they start.
    QCOMPARE(picker(dialog, "DateTimePicker2")->date(), QDate(2006, 3, 29));
    QCOMPARE(picker(dialog, "DateTimePicker1")->date(), QDate(2006, 3, 29));

    // Nothing is edited before this save, so each difference from the seeded row comes from the
    // editor itself: spaces trimmed, GSP dates and start date emptied, logout date filled in,
    // STATUS set to 0.
    save(dialog);
    QCOMPARE(boxes.texts(), QStringList());
    const QSqlRecord saved = row("R1");
    QCOMPARE(saved.value("LICENSE_NUM").toString(), QStringLiteral("京AA0100001"));
    QCOMPARE(saved.value("CORP_NAME").toString(), QStringLiteral("康泰医药"));
    QCOMPARE(saved.value("STOREHOUSE_ADDRESS").toString(), QStringLiteral("P$$Q$$R$$S$$T"));
    QCOMPARE(saved.value("WORKING_MODE").toString(), QStringLiteral("批发"));
    QCOMPARE(saved.value("GSP_DATE").toString(), QString());
    QCOMPARE(saved.value("GSP_END_DATE").toString(), QString());
    QCOMPARE(saved.value("LICENSE_START_DATE").toString(), QString());
    QCOMPARE(saved.value("LOGOUT_DATE").toString(), QStringLiteral("2024-02-29"));
    QCOMPARE(saved.value("STATUS").toInt(), 0);
    QCOMPARE(saved.value("LAST_UPDATE_TIME").toString(), QStringLiteral("2024-02-29 10:00:00"));
}

void DrugInfoTest::workingModeOfALoadedRow_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("button");
    // `stored` goes through fromUtf8() because it holds Chinese text, while the button names are
    // plain ASCII. An empty `button` means that no working mode may be checked.
    auto row = [](const char* tag, const char* stored, const char* button) {
        QTest::newRow(tag) << QString::fromUtf8(stored) << QString::fromLatin1(button);
    };
    row("批发", "批发", "rb1");
    row("批发(非法人)", "批发(非法人)", "rb2");
    row("零售", "零售", "rb3");
    row("零售连锁", "零售连锁", "rb4");
    // Loading compares with the stored spelling, which has ASCII brackets, so the full-width text
    // of the caption matches no button.
    row("the caption's full-width form", "批发（非法人）", "");
    row("unknown, from an import", "批零兼营", "");
    row("empty", "", "");
}

void DrugInfoTest::workingModeOfALoadedRow() {
    QFETCH(QString, stored);
    QFETCH(QString, button);
    TestRegister store;
    MessageRecorder boxes;
    storeRow("R1", QStringLiteral("京AA0100001"), QStringLiteral("康泰医药"),
             {{"WORKING_MODE", stored}});
    TfrmDrugInfo dialog;
    open(dialog, 1, "R1");
    for (const char* name : {"rb1", "rb2", "rb3", "rb4"})
        QCOMPARE(radio(dialog, name)->isChecked(), button == QLatin1String(name));
    // With no button checked the first save is refused and the row keeps STATUS 1: an unknown mode
    // is neither written back nor replaced by a guess. Choosing rb2 then makes the entry complete.
    if (button.isEmpty()) {
        save(dialog);
        QCOMPARE(boxes.texts(), QStringList{kRequired});
        QCOMPARE(row("R1").value("STATUS").toInt(), 1);
        click(radio(dialog, "rb2"));
    }
    // This is the second attempt for the unknown modes and the first one for the others. A
    // successful modification closes the dialog.
    save(dialog);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(row("R1").value("WORKING_MODE").toString(),
             button.isEmpty() ? QStringLiteral("批发(非法人)") : stored);
}

void DrugInfoTest::scopeLinesSurviveOpeningAndSaving() {
    TestRegister store;
    MessageRecorder boxes;
    // The text includes a blank line and a closing line break, two things that trimming or
    // splitting could lose.
    const QString lines = QStringLiteral("中成药\r\n化学药制剂\r\n\r\n抗生素\r\n");
    storeRow("R1", QStringLiteral("京AA0100001"), QStringLiteral("康泰医药"),
             {{"WORKING_SCOPE", lines}});
    TfrmDrugInfo dialog;
    open(dialog, 1, "R1");
    // The box shows \n where the store has \r\n; saving turns them back, so the stored text comes
    // out identical.
    QCOMPARE(scope(dialog)->toPlainText(), QStringLiteral("中成药\n化学药制剂\n\n抗生素\n"));
    save(dialog);
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(row("R1").value("WORKING_SCOPE").toString(), lines);
}

void DrugInfoTest::modifyUpdatesTheRowAndCloses() {
    TestRegister store;
    MessageRecorder boxes;
    DialogDriver dialogs;
    storeRow("R1", QStringLiteral("京AA0100001"), QStringLiteral("康泰医药"),
             {{"GSP_NUM", QStringLiteral(" A-1 ")},
              {"GSP_DATE", QStringLiteral("2023-03-01 ")},
              {"GSP_END_DATE", QStringLiteral("2028-02-29")}});
    storeRow("R2", QStringLiteral("京AA0100002"), QStringLiteral("仁和大药房"));
    // Runs while execDialog() shows the editor. -1 stands for a wrongly loaded row and -2 for a
    // dialog still visible after its save, so the comparison with 0 below fails in either case.
    dialogs.then([](QDialog& shown) {
        // Certified: the GSP section is open, its texts trimmed.
        if (!radio(shown, "rb5")->isChecked()) return -1;
        if (box(shown, "GSP_NUM")->text() != QLatin1String("A-1")) return -1;
        if (!box(shown, "GSP_DATE")->isEnabled()) return -1;
        retype(box(shown, "PRINCIPAL"), QStringLiteral("周六"));
        // In modify mode a successful save closes the dialog, which also ends the modal call.
        save(shown);
        return shown.isVisible() ? -2 : 0;
    });
    TfrmDrugInfo dialog;
    dialog.EditMode = 1;
    dialog.RecordId = QStringLiteral("R1");
    QCOMPARE(Modal::execDialog(dialog), 0);
    QCOMPARE(boxes.texts(), QStringList());
    QVERIFY(dialog.DataChanged);
    const QSqlRecord saved = row("R1");
    QCOMPARE(saved.value("PRINCIPAL").toString(), QStringLiteral("周六"));
    QCOMPARE(saved.value("GSP_NUM").toString(), QStringLiteral("A-1"));
    QCOMPARE(saved.value("GSP_DATE").toString(), QStringLiteral("2023-03-01"));
    QCOMPARE(saved.value("STATUS").toInt(), 0);
    // The other licence still has its seeded STATUS, so the update was limited to the row with the
    // given ID.
    QCOMPARE(row("R2").value("STATUS").toInt(), 1);
}

void DrugInfoTest::loadFailureClosesTheEditor_data() {
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("reason");
    QTest::newRow("another program writing") << "lock"
                                             << "database is locked";
    QTest::newRow("table renamed by a tool") << "rename"
                                             << "no such table: S_license";
}

// The row could not be read as the editor opened: whatever the operator then
// types must not overwrite the row's other columns.
void DrugInfoTest::loadFailureClosesTheEditor() {
    QFETCH(QString, obstacle);
    QFETCH(QString, reason);
    TestRegister store;
    MessageRecorder boxes;
    DialogDriver dialogs;
    // GSP_NUM and STOREHOUSE_ADDRESS are not among the entries the operator types later, so a save
    // from the unloaded dialog would wipe them.
    storeRow("R1", QStringLiteral("京AA0100001"), QStringLiteral("康泰医药"),
             {{"GSP_NUM", QStringLiteral("A-1")}, {"STOREHOUSE_ADDRESS", QStringLiteral("P$$Q")}});
    // The reference copy is read before the obstacle goes up, as the table cannot be read
    // afterwards.
    const QSqlRecord stored = row("R1");

    sqlite3* other = nullptr;
    if (obstacle == "lock") {
        // Another program holds a write lock for longer than the editor waits.
        QCOMPARE(
            sqlite3_open(QFile::encodeName(store.folder().file("data.mdb")).constData(), &other),
            SQLITE_OK);
        // The lock needs a connection of its own, since SQLite does not block a connection by its
        // own lock. It is held until the lambda below rolls it back.
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    } else {
        TShare::instance().ExecuteStatement(db(),
                                            {"ALTER TABLE S_license RENAME TO S_license_gone"});
    }
    // Starts as true so that the last check also fails if the lambda is never called.
    bool openAfterTheBox = true;
    // The captured locals are used by reference, which is fine because execDialog() returns before
    // they go out of scope.
    dialogs.then([&](QDialog& shown) {
        openAfterTheBox = shown.isVisible();
        // The other program has finished; the operator types what the boxes lack.
        if (other) {
            // The obstacle is removed before the typing, so a save that got through would really
            // write. Otherwise the row would stay unchanged merely because the database was still
            // blocked.
            sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(other);
            other = nullptr;
        } else {
            TShare::instance().ExecuteStatement(db(),
                                                {"ALTER TABLE S_license_gone RENAME TO S_license"});
        }
        // Everything required is filled in here and below, so that the required check cannot be
        // what stops the save.
        fillEntry(shown, QStringLiteral("京AA0100001"), QStringLiteral("康泰医药"));
        type(box(shown, "MONITOR_ORG_NAME"), kAuthority);
        type(box(shown, "LICENSE_DATE"), QStringLiteral("2024-02-29"));
        type(box(shown, "LICENSE_END_DATE"), QStringLiteral("2029-02-27"));
        radio(shown, "rb6")->click();
        // QAbstractButton::click() needs no visible window, so it reaches the button even when the
        // dialog has closed; a disabled button ignores it.
        button(shown, "btnSave")->click();
        return shown.result();
    });
    TfrmDrugInfo dialog;
    dialog.EditMode = 1;
    dialog.RecordId = QStringLiteral("R1");
    Modal::execDialog(dialog);

    QVERIFY2(boxes.boxes().size() == 1, qPrintable(boxes.texts().join(" | ")));
    QCOMPARE(boxes.boxes().at(0).icon, QMessageBox::Critical);
    QVERIFY2(boxes.texts().at(0).contains(reason), qPrintable(boxes.texts().at(0)));
    const QSqlRecord after = row("R1");
    // The whole row is compared, column by column, so a change to STATUS or the update time would
    // show as well as a lost address.
    for (int column = 0; column < stored.count(); ++column)
        QCOMPARE(after.value(column), stored.value(column));
    QVERIFY(!dialog.DataChanged);
    QVERIFY(!openAfterTheBox);
}

void DrugInfoTest::loadFailureEndsTheDialogsOwnLoop() {
    TestRegister store;
    MessageRecorder boxes;
    storeRow("R1", QStringLiteral("京AA0100001"), QStringLiteral("康泰医药"));
    TShare::instance().ExecuteStatement(db(), {"ALTER TABLE S_license RENAME TO S_license_gone"});
    TfrmDrugInfo dialog;
    dialog.EditMode = 1;
    dialog.RecordId = QStringLiteral("R1");
    // reject() gives the same result as the expected ending, so the flag is needed to tell a
    // dialog that closed by itself from one the timer had to close.
    bool stuck = false;
    // Keeps a dialog that never ends from hanging the run: after 20 seconds it is closed by force.
    // With the dialog as context, the timer does nothing once the dialog is destroyed.
    QTimer::singleShot(20000, &dialog, [&] {
        stuck = true;
        dialog.reject();
    });
    // Calls exec() itself and not Modal::execDialog(). The load fails while the dialog is being
    // shown, and the loop must still come to an end.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(!stuck);
    QCOMPARE(boxes.boxes().size(), 1);
}

// The settings could not be read for the defaults: the command ends.
void DrugInfoTest::showFailureInAddModeCloses() {
    TestRegister store;
    MessageRecorder boxes;
    DialogDriver dialogs;
    // The defaults for a new licence are read from S_config as the editor opens, so renaming that
    // table makes the opening fail in add mode, where no licence row is loaded.
    TShare::instance().ExecuteStatement(db(), {"ALTER TABLE S_config RENAME TO S_config_gone"});
    // As above, true stands for not yet observed, so a lambda that never ran would fail the test.
    bool openAfterTheBox = true;
    dialogs.then([&](QDialog& shown) {
        openAfterTheBox = shown.isVisible();
        return shown.result();
    });
    TfrmDrugInfo dialog;
    QCOMPARE(Modal::execDialog(dialog), int(QDialog::Rejected));
    QCOMPARE(boxes.boxes().size(), 1);
    QVERIFY2(boxes.texts().at(0).contains("S_config"), qPrintable(boxes.texts().at(0)));
    QVERIFY(!openAfterTheBox);
    // Unlike a lookup that fails during a save, a failed opening leaves Save disabled: the dialog
    // has no valid entry to store.
    QVERIFY(!button(dialog, "btnSave")->isEnabled());
}

void DrugInfoTest::writeFailure_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("savedBefore");
    QTest::addColumn<QString>("message");
    QTest::newRow("insert") << 0 << false << QStringLiteral("添加失败，请稍后重试！");
    // Here one licence is saved before the failure, so DataChanged must stay true; resetting it
    // would hide from the caller that the register did change.
    QTest::newRow("insert after a saved licence")
        << 0 << true << QStringLiteral("添加失败，请稍后重试！");
    QTest::newRow("update") << 1 << false << QStringLiteral("修改失败，请稍后重试！");
}

void DrugInfoTest::writeFailure() {
    QFETCH(int, mode);
    QFETCH(bool, savedBefore);
    QFETCH(QString, message);
    TestRegister store;
    MessageRecorder boxes;
    TSystemInfo::instance().SetMonitorOrgName(kAuthority);
    storeRow("R1", QStringLiteral("京AA0100001"), QStringLiteral("康泰医药"));
    TfrmDrugInfo dialog;
    if (mode == 0) {
        open(dialog, 0);
        if (savedBefore) {
            fillEntry(dialog, QStringLiteral("京AA0100002"), QStringLiteral("仁和大药房"));
            save(dialog);
        }
        // The space inside the number is there to be removed: the box must show 京AA0100003 after
        // the failed save.
        fillEntry(dialog, QStringLiteral("京AA 0100003"), QStringLiteral("同仁堂"));
    } else {
        open(dialog, 1, "R1");
        retype(box(dialog, "PRINCIPAL"), QStringLiteral("周 六"));
    }
    // Counted after the optional first save, so it is 1 or 2 in add mode and 1 in modify mode.
    const int rowsBefore = licenseCount();
    // The trigger comes after the seeding and the optional first save, which it would have blocked
    // as well.
    failWrites(mode == 0 ? "INSERT" : "UPDATE");
    save(dialog);
    QCOMPARE(boxes.texts().size(), 1);
    // The first line is the editor's own message. The second joins the trigger's text, disk full,
    // with the text of the Qt driver, as QSqlError::text() does.
    QCOMPARE(boxes.texts().at(0).split('\n'),
             (QStringList{message, QStringLiteral("disk full Unable to fetch row")}));
    QCOMPARE(boxes.boxes().at(0).caption, QStringLiteral("失败"));
    QCOMPARE(licenseCount(), rowsBefore);
    // Only a licence saved before the trigger has STATUS 0; the failed write has left nothing
    // behind.
    QCOMPARE(licenseCount("STATUS = 0"), savedBefore ? 1 : 0);
    QCOMPARE(dialog.DataChanged, savedBefore);
    QVERIFY(dialog.isVisible());
    QVERIFY(button(dialog, "btnSave")->isEnabled());
    // The entries stay, their spaces removed.
    if (mode == 0) {
        QCOMPARE(box(dialog, "LICENSE_NUM")->text(), QStringLiteral("京AA0100003"));
        QCOMPARE(box(dialog, "CORP_NAME")->text(), QStringLiteral("同仁堂"));
        QVERIFY(radio(dialog, "rb1")->isChecked());
    } else {
        QCOMPARE(box(dialog, "PRINCIPAL")->text(), QStringLiteral("周六"));
    }
}

void DrugInfoTest::typingLimits_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("limit");
    QTest::newRow("LICENSE_NUM") << "LICENSE_NUM" << 128;
    QTest::newRow("CORP_NAME") << "CORP_NAME" << 255;
    QTest::newRow("CORPORATION") << "CORPORATION" << 32;
    QTest::newRow("QUALITY_PRINCIPAL") << "QUALITY_PRINCIPAL" << 32;
    QTest::newRow("MONITOR_ORG_NAME") << "MONITOR_ORG_NAME" << 128;
    QTest::newRow("GSP_DATE") << "GSP_DATE" << 50;
}

void DrugInfoTest::typingLimits() {
    QFETCH(QString, name);
    QFETCH(int, limit);
    TestRegister store;
    MessageRecorder boxes;
    TfrmDrugInfo dialog;
    openToAdd(dialog);
    // The GSP boxes accept input only for a certified licence, and GSP_DATE is one of the boxes
    // tested. For the other rows the click makes no difference.
    click(radio(dialog, "rb5"));
    QLineEdit* edit = box(dialog, name);
    // Some boxes open with a default text, which would use up part of the limit.
    edit->clear();
    // Seven characters too many: for LICENSE_NUM 135 are pasted and the first 128 stay. The limit
    // counts characters, so the Chinese ones used here count as one each.
    const QString longer = QString(limit + 7, QChar(0x836F));
    paste(edit, longer);
    QCOMPARE(edit->text(), longer.left(limit));
    // The box is full now, so a further key must change nothing.
    type(edit, QStringLiteral("X"));
    QCOMPARE(edit->text(), longer.left(limit));

    // A longer text stored by an import is shown and saved whole.
    const QString stored = QString(limit + 3, QChar(0x5EB7));
    // The GSP values make the row certified; with a blank number the dates would be emptied on
    // loading and the long GSP_DATE could not be seen.
    QVariantHash values = {
        {"GSP_NUM", "A-1"}, {"GSP_DATE", "2023-03-01"}, {"GSP_END_DATE", "2028-02-29"}};
    values.insert(name, stored);
    storeRow("R1", QStringLiteral("京AA0100001"), QStringLiteral("康泰医药"), values);
    TfrmDrugInfo modify;
    open(modify, 1, "R1");
    // QLineEdit cuts a text set by code to its maximum length too, so the loaded box has to allow
    // more than the limit: 131 characters for LICENSE_NUM instead of 128.
    QCOMPARE(box(modify, name)->text(), stored);
    save(modify);
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(row("R1").value(name).toString(), stored);
}

// --- Pickers and the logout box ----------------------------------------------------

void DrugInfoTest::pickersWriteTheirBoxes() {
    TestRegister store;
    MessageRecorder boxes;
    TfrmDrugInfo dialog;
    open(dialog, 0);
    // No choice of GSP or logout is needed for this; the picker writes its box directly, in the
    // form year-month-day.
    picker(dialog, "DateTimePicker1")->setDate(QDate(2030, 6, 1));
    QCOMPARE(box(dialog, "LICENSE_END_DATE")->text(), QStringLiteral("2030-06-01"));
    picker(dialog, "DateTimePicker2")->setDate(QDate(2025, 7, 9));
    QCOMPARE(box(dialog, "LICENSE_DATE")->text(), QStringLiteral("2025-07-09"));
    // The issue date does not move the valid-until date.
    QCOMPARE(box(dialog, "LICENSE_END_DATE")->text(), QStringLiteral("2030-06-01"));
    picker(dialog, "DateTimePicker13")->setDate(QDate(2024, 1, 5));
    QCOMPARE(box(dialog, "Logout_date")->text(), QStringLiteral("2024-01-05"));
    // The picker fills in the logout date but does not mark the licence as deregistered; that
    // stays a separate choice.
    QVERIFY(!control<QCheckBox>(dialog, "IS_LOGOUT")->isChecked());
    // Choosing in the calendar of a picker counts as well.
    QDateEdit* issue = picker(dialog, "DateTimePicker2");
    // Selecting the date and then emitting clicked() imitates what the calendar does when the
    // operator clicks a day.
    issue->calendarWidget()->setSelectedDate(QDate(2025, 8, 1));
    emit issue->calendarWidget()->clicked(QDate(2025, 8, 1));
    QCOMPARE(box(dialog, "LICENSE_DATE")->text(), QStringLiteral("2025-08-01"));
    // So does choosing the date the picker shows already.
    for (const char* name : {"DateTimePicker2", "DateTimePicker3"}) {
        QDateEdit* chosen = picker(dialog, name);
        QLineEdit* written =
            box(dialog, name == QLatin1String("DateTimePicker2") ? "LICENSE_DATE" : "GSP_DATE");
        // Makes GSP_DATE editable for the second pass; it has no effect on LICENSE_DATE in the
        // first.
        click(radio(dialog, "rb5"));
        retype(written, QStringLiteral("2020-01-01"));
        // The date of the picker does not change here, so it sends no dateChanged(). The box is
        // rewritten only if the editor also listens to the click in the calendar.
        emit chosen->calendarWidget()->clicked(chosen->date());
        QCOMPARE(written->text(), ValidityDate::text(chosen->date()));
    }
    // This end date belongs to 2024-02-29. Had it been derived from the 2020-01-01 typed into
    // GSP_DATE, it would be 2024-12-31.
    QCOMPARE(box(dialog, "GSP_END_DATE")->text(), QStringLiteral("2029-02-27"));
}

void DrugInfoTest::logoutCheckBox() {
    TestRegister store;
    MessageRecorder boxes;
    TfrmDrugInfo dialog;
    open(dialog, 0);
    auto* logout = control<QCheckBox>(dialog, "IS_LOGOUT");
    click(logout);
    QCOMPARE(box(dialog, "Logout_date")->text(), QStringLiteral("2024-02-29"));
    // Unticking empties the date again, so a licence that is not deregistered does not keep one
    // from a stray click.
    click(logout);
    QCOMPARE(box(dialog, "Logout_date")->text(), QString());
    // A date already in the box survives the tick: today is filled in only when the box is empty.
    type(box(dialog, "Logout_date"), QStringLiteral("2023-12-01"));
    click(logout);
    QCOMPARE(box(dialog, "Logout_date")->text(), QStringLiteral("2023-12-01"));
}

void DrugInfoTest::typedNumberLosesControlCharacters_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("refused");
    // Stored: 京(2007)A12 仁和大药房.
    QTest::newRow("a NUL inside a new number")
        << QStringLiteral("京(2007)A13") + QChar(u'\0') << false;
    QTest::newRow("a NUL inside the stored number")
        << QStringLiteral("京(2007)") + QChar(u'\0') + QStringLiteral("A12") << true;
    // The tab and the line break disappear before the lookup, so the text equals the stored
    // 京(2007)A12 and is refused.
    QTest::newRow("a tab and a line break inside the stored number")
        << QStringLiteral("京\t(2007)A12\n") << true;
}

// A pasted number keeps no control character: what is stored and compared
// is the number without them.
void DrugInfoTest::typedNumberLosesControlCharacters() {
    QFETCH(QString, typed);
    QFETCH(bool, refused);
    TestRegister store;
    MessageRecorder boxes;
    TSystemInfo::instance().SetMonitorOrgName(kAuthority);
    storeRow("OTHER", QStringLiteral("京(2007)A12"), QStringLiteral("仁和大药房"));
    TfrmDrugInfo dialog;
    // The number typed here is just a placeholder to complete the entry; the next line replaces
    // it.
    enterNumberAndName(dialog, 0, QStringLiteral("京"), QStringLiteral("新公司"));
    // setText() puts the control characters straight into the box. Sent as keys, Tab and Return
    // would move the focus instead.
    box(dialog, "LICENSE_NUM")->setText(typed);
    save(dialog);
    QCOMPARE(boxes.texts(),
             refused ? QStringList{QStringLiteral("许可证号已经存在！")} : QStringList());
    // A refusal leaves the seeded row alone; an accepted number makes two. The next count matches
    // the whole number, so a NUL left at its end would make it 0.
    QCOMPARE(licenseCount(), refused ? 1 : 2);
    QCOMPARE(licenseCount("LICENSE_NUM = '京(2007)A13'"), refused ? 0 : 1);
}

// The .moc include that follows provides the meta-object code for DrugInfoTest, which is needed
// here because the Q_OBJECT class is declared in a .cpp and not in a header.
QTEST_MAIN(DrugInfoTest)
#include "drug_info_test.moc"
