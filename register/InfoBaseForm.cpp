/*
 * Shows one licence record in boxes, checks what was typed and writes it to the register, as a new
 * row when EditMode is 0 and over the row RecordId when it is 1. FormShow() resets or loads the
 * boxes, and LoadedRow keeps the row as read, so that a save can tell whether it was changed
 * meanwhile. Save() has a fixed order: check the input, strip spaces, take the write lock, look
 * for duplicates, open the change batch, write, commit. Its helpers share writeLock_ and changes_,
 * which are let go however the save ends. The slots run their work through Dispatch(), where a
 * failure ends the operation.
 */
#include "register/InfoBaseForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextDocument>

#include "core/Blanks.h"
#include "core/Clock.h"
#include "core/DatabaseReason.h"
#include "core/Dispatch.h"
#include "core/Dm.h"
#include "core/Failure.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "core/Transaction.h"
#include "licence/LicenseEntry.h"
#include "licence/LicenseStatements.h"
#include "licence/LicenseUniqueness.h"
#include "licence/LicenseWriter.h"
#include "licence/RowAsRead.h"
#include "licence/StorehouseAddress.h"
#include "licence/ValidityDate.h"
#include "register/History.h"
#include "register/WidgetModal.h"

namespace {

const QString kFailed = QStringLiteral("失败");
const QString kAddFailed = QStringLiteral("添加失败，请稍后重试！");
const QString kModifyFailed = QStringLiteral("修改失败，请稍后重试！");
// Property that remembers how much may be typed into a box, because SetBoxText() can raise the
// box's own maximum for a longer stored text.
const char* const kTypingLimit = "typingLimit";
// Boxes with a flat one-pixel border. Their border is a style sheet, and a style
// sheet paints the ground itself: the box's colour goes into the same sheet.
const char* const kFlatBorder = "flatBorder";
// Where the pickers stand until a date is chosen or filled in.
const QDate kPickerStart(2006, 3, 29);

// isVisibleTo() asks whether the widget would show together with its window, so the answer also
// holds while the window itself is still hidden.
void focusIfPossible(QWidget* widget) {
    if (widget->isEnabled() && widget->isVisibleTo(widget->window()) &&
        widget->focusPolicy() != Qt::NoFocus)
        widget->setFocus(Qt::OtherFocusReason);
}

}  // namespace

TfrmInfoBaseForm::TfrmInfoBaseForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmInfoBaseForm"));

    // The object names are more than labels: ValidateInput() tells by them which boxes may stay
    // empty.
    LICENSE_NUM = AddBox(this, "LICENSE_NUM", 128, QStringLiteral("证号"));
    CORP_NAME = AddBox(this, "CORP_NAME", 255, QStringLiteral("企业名称"));
    REG_ADDRESS = AddBox(this, "REG_ADDRESS", 255, QStringLiteral("注册地址"));
    CORPORATION = AddBox(this, "CORPORATION", 32, QStringLiteral("法定代表人"));
    PRINCIPAL = AddBox(this, "PRINCIPAL", 32, QStringLiteral("企业负责人"));
    QUALITY_PRINCIPAL = AddBox(this, "QUALITY_PRINCIPAL", 32, QStringLiteral("质量负责人"));
    STOREHOUSE_ADDRESS_1 = AddBox(this, "STOREHOUSE_ADDRESS_1", 0, QStringLiteral("仓库地址1"));
    STOREHOUSE_ADDRESS_2 = AddBox(this, "STOREHOUSE_ADDRESS_2", 0, QStringLiteral("仓库地址2"));
    STOREHOUSE_ADDRESS_3 = AddBox(this, "STOREHOUSE_ADDRESS_3", 0, QStringLiteral("仓库地址3"));
    STOREHOUSE_ADDRESS_4 = AddBox(this, "STOREHOUSE_ADDRESS_4", 0, QStringLiteral("仓库地址4"));

    WORKING_SCOPE = new QPlainTextEdit(this);
    WORKING_SCOPE->setObjectName(QStringLiteral("WORKING_SCOPE"));
    WORKING_SCOPE->setAccessibleName(QStringLiteral("经营范围"));
    WORKING_SCOPE->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    WORKING_SCOPE->setTabChangesFocus(true);
    WORKING_SCOPE->setProperty(kFlatBorder, true);
    SetBoxColour(WORKING_SCOPE, QApplication::palette().color(QPalette::Active, QPalette::Base));

    MONITOR_ORG_NAME = AddBox(this, "MONITOR_ORG_NAME", 128, QStringLiteral("发证机关"));
    LICENSE_DATE = AddBox(this, "LICENSE_DATE", 255, QStringLiteral("发证日期"));
    LICENSE_END_DATE = AddBox(this, "LICENSE_END_DATE", 255, QStringLiteral("有效期至"));

    IS_LOGOUT = new QCheckBox(QStringLiteral("已注销    注销日期"), this);
    IS_LOGOUT->setObjectName(QStringLiteral("IS_LOGOUT"));
    IS_LOGOUT->setAccessibleName(QStringLiteral("已注销"));
    Logout_date = AddBox(this, "Logout_date", 255, QStringLiteral("注销日期"));

    DateTimePicker1 = AddPicker(this, "DateTimePicker1", QStringLiteral("选择有效期至"));
    DateTimePicker1->setFocusPolicy(Qt::ClickFocus);
    DateTimePicker2 = AddPicker(this, "DateTimePicker2", QStringLiteral("选择发证日期"));
    DateTimePicker13 = AddPicker(this, "DateTimePicker13", QStringLiteral("选择注销日期"));

    btnSave = AddButton("btnSave", QStringLiteral("保存 &S"), QStringLiteral("保存"));
    btnCancel = AddButton("btnCancel", QStringLiteral("返回 &C"), QStringLiteral("返回"));
    btnPrint_zb =
        AddButton("btnPrint_zb", QStringLiteral("打印正本 &S"), QStringLiteral("打印正本"));
    btnPrint_fb =
        AddButton("btnPrint_fb", QStringLiteral("打印副本 &S"), QStringLiteral("打印副本"));

    btnHistory = AddButton("btnHistory", QStringLiteral("历史记录..."), QStringLiteral("历史记录"));
    connect(btnHistory, &QPushButton::clicked, this, &TfrmInfoBaseForm::btnHistoryClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmInfoBaseForm::btnSaveClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmInfoBaseForm::btnCancelClick);
    connect(btnPrint_zb, &QPushButton::clicked, this, &TfrmInfoBaseForm::btnPrint_zbClick);
    connect(btnPrint_fb, &QPushButton::clicked, this, &TfrmInfoBaseForm::btnPrint_fbClick);
    // Connected only after the pickers were built, so their starting date does not get into the
    // boxes.
    connect(DateTimePicker1, &QDateEdit::dateChanged, this,
            &TfrmInfoBaseForm::DateTimePicker1Change);
    connect(DateTimePicker2, &QDateEdit::dateChanged, this,
            &TfrmInfoBaseForm::DateTimePicker2Change);
    connect(DateTimePicker13, &QDateEdit::dateChanged, this,
            &TfrmInfoBaseForm::DateTimePicker13Change);
    connect(IS_LOGOUT, &QCheckBox::toggled, this, &TfrmInfoBaseForm::IS_LOGOUTClick);

    frReportZB = CertificateTemplates::load(Certificate::Original);
    frReportFB = CertificateTemplates::load(Certificate::Duplicate);

    // The dialog sees keys before its controls do.
    qApp->installEventFilter(this);
    FormCreate();
}

TfrmInfoBaseForm::~TfrmInfoBaseForm() {
    // The application object may already be gone when the dialog is destroyed; then there is no
    // filter left to remove.
    if (qApp) qApp->removeEventFilter(this);
}

// A maxLength of 0 keeps QLineEdit's own limit. The limit is read back from the box, so the
// property holds a usable number either way.
QLineEdit* TfrmInfoBaseForm::AddBox(QWidget* parent, const char* name, int maxLength,
                                    const QString& accessibleName) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAccessibleName(accessibleName);
    if (maxLength > 0) box->setMaxLength(maxLength);
    box->setProperty(kTypingLimit, box->maxLength());
    // Has to be set before SetBoxColour(), which reads it to decide whether the box needs a style
    // sheet.
    box->setProperty(kFlatBorder, true);
    SetBoxColour(box, QApplication::palette().color(QPalette::Active, QPalette::Base));
    return box;
}

QDateEdit* TfrmInfoBaseForm::AddPicker(QWidget* parent, const char* name,
                                       const QString& accessibleName) {
    auto* picker = new QDateEdit(kPickerStart, parent);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setAccessibleName(accessibleName);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // Choosing in the calendar the date the picker already shows changes no
    // date, yet it is the operator's choice all the same. (After choosing
    // another date this reports the same date once more.)
    QCalendarWidget* calendar = picker->calendarWidget();
    // A double click or Enter comes as `activated`, a mouse click as `clicked`. One choice may
    // report twice, which does no harm, as the slots only set a text.
    for (auto chosen : {&QCalendarWidget::clicked, &QCalendarWidget::activated})
        connect(calendar, chosen, picker, [picker](QDate date) {
            if (date == picker->date()) emit picker->dateChanged(date);
        });
    return picker;
}

QPushButton* TfrmInfoBaseForm::AddButton(const char* name, const QString& caption,
                                         const QString& accessibleName) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(accessibleName);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter in a box could then
    // press one of them.
    button->setAutoDefault(false);
    return button;
}

void TfrmInfoBaseForm::FormCreate() {
    EditMode = 0;
    DataChanged = false;
}

// --- The five operations ------------------------------------------------------

void TfrmInfoBaseForm::ValidateInput() {
    // Stops at the first required box that is empty or holds blanks only. The logout date is
    // compared without regard to case because its box is called Logout_date. Pickers, buttons and
    // the check box are neither line edits nor memos and are passed over.
    for (QWidget* control : DirectControls()) {
        const QString name = control->objectName();
        if (name.startsWith(QLatin1String("STOREHOUSE_ADDRESS_")) ||
            name == QLatin1String("CORPORATION") ||
            name.compare(QLatin1String("LOGOUT_DATE"), Qt::CaseInsensitive) == 0)
            continue;
        QString text;
        if (auto* box = qobject_cast<QLineEdit*>(control))
            text = box->text();
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
            text = MemoText(memo);
        else
            continue;
        if (TrimBlanks(text).isEmpty())
            TShare::instance().ShowWarningAndAbort(
                QStringLiteral("除仓库地址、法人外，其它均为必填！"), kFailed);
    }
}

void TfrmInfoBaseForm::LoadRecord() {
    QSqlQuery& query = TfrmDm::opened().adoqryLocalTemp;
    TShare::instance().OpenQuery(query, LicenseStatements::recordById(RecordId), false);
    // A row that is gone leaves a record without columns; LoadedText() then gives empty texts and
    // the boxes come up blank.
    LoadedRow = query.next() ? query.record() : QSqlRecord();
    // The record is a copy, so the shared query can be finished here and is free for the checks of
    // a later save.
    query.finish();

    // The date goes in before the tick below. Ticking emits toggled, and IS_LOGOUTClick() then
    // keeps a date it finds, but puts today's into an empty box.
    SetBoxText(Logout_date, LoadedText(QStringLiteral("LOGOUT_DATE")));
    SetBoxText(LICENSE_NUM, LoadedText(QStringLiteral("LICENSE_NUM")));
    SetBoxText(CORP_NAME, LoadedText(QStringLiteral("CORP_NAME")));
    SetBoxText(REG_ADDRESS, LoadedText(QStringLiteral("REG_ADDRESS")));
    SetBoxText(CORPORATION, LoadedText(QStringLiteral("CORPORATION")));
    SetBoxText(PRINCIPAL, LoadedText(QStringLiteral("PRINCIPAL")));
    SetBoxText(QUALITY_PRINCIPAL, LoadedText(QStringLiteral("QUALITY_PRINCIPAL")));

    const int logout =
        LoadedRow.isEmpty() ? 0 : LoadedRow.value(QStringLiteral("IS_LOGOUT")).toInt();
    IS_LOGOUT->setChecked(logout == 1);

    QLineEdit* const storehouses[] = {STOREHOUSE_ADDRESS_1, STOREHOUSE_ADDRESS_2,
                                      STOREHOUSE_ADDRESS_3, STOREHOUSE_ADDRESS_4};
    // There are four boxes, so split() must not give more than four parts. Boxes beyond the parts
    // given keep the text they have.
    const QStringList parts =
        StorehouseAddress::split(LoadedText(QStringLiteral("STOREHOUSE_ADDRESS")));
    for (int box = 0; box < parts.size(); ++box) SetBoxText(storehouses[box], parts.at(box));

    SetBoxText(LICENSE_END_DATE, LoadedText(QStringLiteral("LICENSE_END_DATE")));
    WORKING_SCOPE->setPlainText(
        LicenseText::scopeForBox(LoadedText(QStringLiteral("WORKING_SCOPE"))));
    SetBoxText(MONITOR_ORG_NAME, LoadedText(QStringLiteral("MONITOR_ORG_NAME")));
    SetBoxText(LICENSE_DATE, LoadedText(QStringLiteral("LICENSE_DATE")));
}

// Unlocks and recolours the boxes; with `clear` it empties them as well. The issuing authority and
// both dates are filled in either way, and only after the loop, which would otherwise clear them
// again.
void TfrmInfoBaseForm::ResetControls(bool clear) {
    const QColor window = QApplication::palette().color(QPalette::Active, QPalette::Base);
    for (QWidget* control : DirectControls()) {
        if (auto* box = qobject_cast<QLineEdit*>(control)) {
            SetBoxColour(box, window);
            box->setReadOnly(false);
            if (clear) {
                box->clear();
                // Takes back a maximum that SetBoxText() raised for a long text. The box is empty
                // by now, so nothing is cut.
                box->setMaxLength(box->property(kTypingLimit).toInt());
            }
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
            SetBoxColour(memo, window);
            memo->setReadOnly(false);
            if (clear) memo->clear();
        } else if (auto* picker = qobject_cast<QDateEdit*>(control)) {
            SetBoxColour(picker, window);
            picker->setEnabled(true);
        } else if (auto* radio = qobject_cast<QRadioButton*>(control)) {
            radio->setEnabled(true);
            if (clear) Uncheck(radio);
        }
    }
    const QDate today = Clock::today();
    SetBoxText(MONITOR_ORG_NAME, TSystemInfo::instance().GetMonitorOrgName());
    LICENSE_DATE->setText(ValidityDate::text(today));
    // The picker moves silently, so the text of its box is set separately above.
    MovePicker(DateTimePicker2, today);
    const QDate lastDay = ValidityDate::lastDay(today);
    LICENSE_END_DATE->setText(ValidityDate::text(lastDay));
    MovePicker(DateTimePicker1, lastDay);
}

// --- Further operations --------------------------------------------------------

void TfrmInfoBaseForm::RemoveSpaces() {
    TShare& share = TShare::instance();
    for (QWidget* control : DirectControls()) {
        if (auto* box = qobject_cast<QLineEdit*>(control)) {
            const QString stripped = share.StripSpaces(box->text());
            // Set only when something changed: setting a text moves the cursor and drops the undo
            // history.
            if (stripped != box->text()) box->setText(stripped);
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
            const QString text = MemoText(memo);
            const QString stripped = share.StripSpaces(text);
            if (stripped != text) memo->setPlainText(stripped);
        }
    }
}

// The answer holds only while the write lock is held; without it another writer could take the
// number between check and commit. ModifiedId() keeps the edited row from being found as its own
// duplicate.
void TfrmInfoBaseForm::CheckLicenseNumUnique() {
    if (LicenseUniqueness::licenseNumTaken(TfrmDm::opened().adoqryLocalTemp, LICENSE_NUM->text(),
                                           ModifiedId()))
        Refuse(QStringLiteral("许可证号已经存在！"));
}

// Returns true when it has done the whole save itself by overwriting, and false when Save() is to
// go on, either because the name is free or because the operator declined. For example, row 5 is
// being edited and gets the name of row 9: on yes, row 9 takes the contents of the boxes and row 5
// is deleted; on no, row 5 is saved under the same name. When adding, there is no second row to
// delete.
bool TfrmInfoBaseForm::CheckCorpNameUnique() {
    TShare& share = TShare::instance();
    const QSqlRecord other = LicenseUniqueness::rowWithCorpName(TfrmDm::opened().adoqryLocalTemp,
                                                                CORP_NAME->text(), ModifiedId());
    if (other.isEmpty()) return false;

    // The operator may take his time over the question: meanwhile the lock is
    // let go, and what the save relies on is checked again once it is back.
    writeLock_.reset();
    const bool overwrite = share.Confirm(QStringLiteral("企业名称已经存在！其许可证号为：") +
                                             other.value(QStringLiteral("LICENSE_NUM")).toString() +
                                             QStringLiteral("\r\n覆盖它吗？"),
                                         QStringLiteral("确认"), true);
    // Overwriting changes an existing row, so its failure is reported as a failed modification
    // even while adding.
    TakeWriteLock(overwrite ? kModifyFailed : WriteFailedText());
    // The number may have been taken while the question was open and the lock was free.
    CheckLicenseNumUnique();
    if (!overwrite) return false;

    // Both rows the overwrite touches must still be as read: the one to be written over and, when
    // modifying, the one to be deleted.
    RefuseIfChangedMeanwhile(other);
    if (EditMode == 1) RefuseIfChangedMeanwhile(LoadedRow);
    // The overwrite and the removal of the edited row stand or fall together:
    // a failed delete must not leave two rows with the same licence number.
    const ChangeBatch& changes = OpenChanges(ChangeBatch::Kind::EditorOverride, kModifyFailed);
    UpdateRecord(changes, other.value(QStringLiteral("ID")).toString());
    if (EditMode == 1) {
        try {
            LicenseWriter(ADOQuery1(), changes).removeById(RecordId);
        } catch (const Failure& failure) {
            // Leaves without a commit, so the overwrite above is given up together with the
            // delete.
            RefuseFailedWrite(QStringLiteral("删除记录失败，请稍后再试！"), failure);
        }
    }
    CommitSave(kModifyFailed);
    DataChanged = true;
    close();
    return true;
}

// All four texts are passed on, empty ones too, in the order in which LoadRecord() spreads the
// parts.
QString TfrmInfoBaseForm::JoinStorehouseAddress() const {
    return StorehouseAddress::join({STOREHOUSE_ADDRESS_1->text(), STOREHOUSE_ADDRESS_2->text(),
                                    STOREHOUSE_ADDRESS_3->text(), STOREHOUSE_ADDRESS_4->text()});
}

// --- Showing, saving, closing --------------------------------------------------

void TfrmInfoBaseForm::FormShow() {
    if (EditMode == 0) {
        ResetControls(true);
        focusIfPossible(LICENSE_NUM);
    } else {
        LoadRecord();
    }
    // A record still being added has no row yet whose history could be shown.
    btnHistory->setVisible(EditMode == 1);
    // A newer program's register is shown, never changed.
    if (!TfrmDm::opened().readOnlyReason().isEmpty()) btnSave->setEnabled(false);
}

void TfrmInfoBaseForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Restoring a minimised window must not load the row again over what the operator has typed.
    if (event->spontaneous()) return;
    // Moves the dialog by the distance between the two centres. With the screen's centre at
    // 960,540, the frame's at 400,300 and the dialog at 100,50 it goes to 660,290.
    if (QScreen* current = screen())
        move(current->availableGeometry().center() - frameGeometry().center() + pos());
    // Becomes true only after FormShow() has come to its end; a failure that Dispatch() takes care
    // of leaves it false.
    bool shown = false;
    Dispatch([this, &shown] {
        FormShow();
        shown = true;
    });
    if (shown) return;
    // A failure while showing ends the command: in modify mode the boxes do
    // not hold the row, and a save would overwrite it with them. The dialog
    // closes once its exec() runs (closing inside show() would stall it).
    showFailed_ = true;
    btnSave->setEnabled(false);
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}

void TfrmInfoBaseForm::btnSaveClick() {
    Dispatch([this] { Save(); });
}

void TfrmInfoBaseForm::Save() {
    // After a failed show the boxes cannot be relied on, so nothing is written from them until the
    // queued reject() has closed the dialog.
    if (showFailed_) return;
    const QString readOnly = TfrmDm::opened().readOnlyReason();
    if (!readOnly.isEmpty()) Refuse(readOnly);
    // Both steps come before the lock: the warning about an empty box then keeps no other writer
    // waiting, and the duplicate checks compare the stripped texts that will be stored.
    ValidateInput();
    RemoveSpaces();
    // Whatever ends the save gives the lock back before its box opens.
    const auto letGo = qScopeGuard([this] {
        // After a successful commit the lock is already gone and only the batch is left to end;
        // resetting an empty optional does nothing.
        changes_.reset();
        writeLock_.reset();
    });
    TakeWriteLock(WriteFailedText());
    CheckLicenseNumUnique();
    // True means the record was saved by overwriting and the dialog is closed; going on would
    // write it a second time.
    if (CheckCorpNameUnique()) return;

    if (EditMode == 0) {
        btnSave->setEnabled(false);
        // Adding leaves the dialog open for the next record, so the button comes back after
        // success and failure alike. Modifying closes the dialog, so there it comes back only
        // after a failure.
        const auto enableAgain = qScopeGuard([this] { btnSave->setEnabled(true); });
        InsertRecord(OpenChanges(ChangeBatch::Kind::Editor, kAddFailed));
        CommitSave(kAddFailed);
        DataChanged = true;
        ResetControls(true);
        focusIfPossible(LICENSE_NUM);
    } else {
        // Checked before the button is disabled, so a refusal here leaves it usable.
        RefuseIfChangedMeanwhile(LoadedRow);
        btnSave->setEnabled(false);
        try {
            UpdateRecord(OpenChanges(ChangeBatch::Kind::Editor, kModifyFailed), RecordId);
            CommitSave(kModifyFailed);
        } catch (...) {
            btnSave->setEnabled(true);
            // Only the button is put right here; the failure travels on to Dispatch().
            throw;
        }
        // Set before close(), which reaches FormClose() by way of done() and reads it there.
        DataChanged = true;
        close();
    }
}

// Taking the write lock at the start of the transaction, before the first check reads anything,
// keeps other writers out from the checks to the commit. The headline is what the operator sees
// first if the lock cannot be had.
void TfrmInfoBaseForm::TakeWriteLock(const QString& headline) {
    try {
        writeLock_.emplace(TfrmDm::opened().adoConn, Transaction::WriteLockFirst);
    } catch (const Failure& failure) {
        RefuseFailedWrite(headline, failure);
    }
}

// Needs the lock taken by TakeWriteLock(). If the commit fails, Refuse() drops the lock; otherwise
// it is let go below, before the boxes are reset or the dialog closes.
void TfrmInfoBaseForm::CommitSave(const QString& headline) {
    try {
        writeLock_->commit();
    } catch (const Failure& failure) {
        RefuseFailedWrite(headline, failure);
    }
    writeLock_.reset();
}

// Needs the write lock, as the batch belongs to the same transaction as the rows written. The
// reference returned points into changes_ and is good only until that is reset.
const ChangeBatch& TfrmInfoBaseForm::OpenChanges(ChangeBatch::Kind kind, const QString& headline) {
    changes_.reset();
    try {
        changes_.emplace(TfrmDm::opened().adoConn, kind, ChangeBatch::editorSource());
    } catch (const Failure& failure) {
        RefuseFailedWrite(headline, failure);
    }
    return *changes_;
}

// Called under the write lock, so a row found unchanged stays so until the commit.
void TfrmInfoBaseForm::RefuseIfChangedMeanwhile(const QSqlRecord& read) {
    if (RowAsRead::unchanged(TfrmDm::opened().adoqryLocalTemp, read)) return;
    // A row that was already gone when the editor opened is known by its boxes.
    const bool known = read.contains(QStringLiteral("LICENSE_NUM"));
    const QString number =
        known ? read.value(QStringLiteral("LICENSE_NUM")).toString() : LICENSE_NUM->text();
    const QString name =
        known ? read.value(QStringLiteral("CORP_NAME")).toString() : CORP_NAME->text();
    Refuse(QStringLiteral("该记录已被其他用户修改或删除，未保存。许可证号：") + number +
           QStringLiteral("   企业名称：") + name);
}

// The row the duplicate checks must leave out. A new record has none, so then every row counts.
std::optional<QString> TfrmInfoBaseForm::ModifiedId() const {
    return EditMode == 1 ? std::optional<QString>(RecordId) : std::nullopt;
}

QString TfrmInfoBaseForm::WriteFailedText() const {
    return EditMode == 0 ? kAddFailed : kModifyFailed;
}

void TfrmInfoBaseForm::Refuse(const QString& text) {
    // The box below stays open as long as the operator likes. Save()'s guard would run only after
    // it, so the lock is given back here.
    writeLock_.reset();
    TShare::instance().ShowWarningAndAbort(text, kFailed);
}

void TfrmInfoBaseForm::RefuseFailedWrite(const QString& headline, const Failure& failure) {
    Refuse(DatabaseReason::message(headline, failure.text()));
}

void TfrmInfoBaseForm::btnHistoryClick() {
    Dispatch([this] {
        QSqlQuery query(TfrmDm::opened().adoConn);
        // The editor knows the record by its ID, the history window by its rowid, so that is
        // looked up first.
        query.prepare(QStringLiteral("SELECT rowid FROM S_license WHERE ID = ?"));
        query.addBindValue(RecordId);
        if (!query.exec()) throw DatabaseError(query.lastError());
        // A record deleted meanwhile has no changes to follow from here.
        if (!query.next()) return;
        TfrmHistory history(this);
        history.ShowLicense(query.value(0).toLongLong());
        Modal::execDialog(history);
    });
}

void TfrmInfoBaseForm::btnCancelClick() {
    Dispatch([this] { close(); });
}

// close(), accept() and reject() on the visible dialog all end here, which makes this the one
// place to report a save. FormClose() has its own Dispatch(), so a failure in it does not keep the
// dialog open. Several records added in one go are reported by a single signal at the end.
void TfrmInfoBaseForm::done(int result) {
    Dispatch([this] { FormClose(); });
    QDialog::done(result);
}

void TfrmInfoBaseForm::FormClose() {
    if (DataChanged) emit dataSaved();
}

// --- Pickers and the logout box -------------------------------------------------

void TfrmInfoBaseForm::DateTimePicker1Change() {
    Dispatch([this] { LICENSE_END_DATE->setText(ValidityDate::text(DateTimePicker1->date())); });
}

void TfrmInfoBaseForm::DateTimePicker2Change() {
    Dispatch([this] { LICENSE_DATE->setText(ValidityDate::text(DateTimePicker2->date())); });
}

void TfrmInfoBaseForm::DateTimePicker13Change() {
    Dispatch([this] { Logout_date->setText(ValidityDate::text(DateTimePicker13->date())); });
}

void TfrmInfoBaseForm::IS_LOGOUTClick() {
    Dispatch([this] {
        // Runs on every change of the tick, also when LoadRecord() sets it. Unticking drops the
        // date; ticking fills in today's only if the box is empty, so a date entered beforehand
        // stays.
        if (!IS_LOGOUT->isChecked())
            Logout_date->clear();
        else if (Logout_date->text().isEmpty())
            Logout_date->setText(ValidityDate::text(Clock::today()));
    });
}

// --- Helpers ---------------------------------------------------------------------

QString TfrmInfoBaseForm::LoadedText(const QString& column) const {
    // Covers the record without columns that LoadRecord() keeps for a missing row; a NULL column
    // gives an empty text as well.
    return LoadedRow.contains(column) ? LoadedRow.value(column).toString() : QString();
}

// A stored text may be longer than what may be typed, and setText() would cut it, so that a later
// save wrote the short form back. With a limit of 32 and a stored text of 40 characters the
// maximum becomes 40; a following text of 10 brings it back to 32.
void TfrmInfoBaseForm::SetBoxText(QLineEdit* box, const QString& text) {
    const int limit = box->property(kTypingLimit).toInt();
    box->setMaxLength(qMax(limit, int(text.size())));
    box->setText(text);
}

// Pickers lack the border property and get the palette only. For a white QLineEdit the sheet
// starts with "QLineEdit {" and ends with the colour as #ffffff; the class name is the selector.
void TfrmInfoBaseForm::SetBoxColour(QWidget* box, const QColor& colour) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, colour);
    box->setPalette(palette);
    if (box->property(kFlatBorder).toBool())
        box->setStyleSheet(QStringLiteral("%1 { border: 1px solid #7f9db9; background-color: %2; }")
                               .arg(QLatin1String(box->metaObject()->className()), colour.name()));
}

// toPlainText() would turn non-breaking spaces into ordinary ones; the raw text keeps them. It
// marks line ends with Unicode separators, though, so both kinds become "\n" here.
QString TfrmInfoBaseForm::MemoText(const QPlainTextEdit* box) {
    QString text = box->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

void TfrmInfoBaseForm::Uncheck(QRadioButton* button) {
    // The checked button of an exclusive group ignores being unchecked.
    QButtonGroup* group = button->group();
    // A group and auto-exclusiveness among siblings are two separate mechanisms. Both are switched
    // off for the change and then put back as they were found.
    const bool groupExclusive = group && group->exclusive();
    if (group) group->setExclusive(false);
    const bool autoExclusive = button->autoExclusive();
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(autoExclusive);
    if (group) group->setExclusive(groupExclusive);
}

void TfrmInfoBaseForm::MovePicker(QDateEdit* picker, const QDate& date) {
    // Without the blocker dateChanged would run the picker's slot, which writes the date into its
    // box.
    const QSignalBlocker quiet(picker);
    picker->setDate(date);
}

// Direct children only: a QDateEdit has a line edit of its own inside, which must not be checked,
// stripped or cleared as if it were a box of the form.
QList<QWidget*> TfrmInfoBaseForm::DirectControls() const {
    return controlsParent_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

QSqlQuery& TfrmInfoBaseForm::ADOQuery1() {
    // Made at first use and then kept. Writing through a query of its own leaves the shared one to
    // the checks.
    if (!ownQuery_) ownQuery_ = std::make_unique<QSqlQuery>(TfrmDm::opened().adoConn);
    return *ownQuery_;
}
