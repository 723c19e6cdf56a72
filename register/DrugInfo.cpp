/*
 * Builds the licence form on top of TfrmInfoBaseForm: the certificate picture, the working mode
 * buttons and the GSP section. The constructor creates the controls, places them by name from
 * DrugInfoLayout and fits the window to the screen, moving the controls into a scroll area if
 * there is too little room. LoadRecord() and ResetControls() fill the boxes, and FormShow()
 * derives the GSP choice from them. For a write, ValidateInput() checks the input and Entry()
 * gathers it for LicenseWriter. Overrides call the base first and then add their own part.
 */
#include "register/DrugInfo.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <algorithm>

#include "core/Blanks.h"
#include "core/Clock.h"
#include "core/Dispatch.h"
#include "core/Dm.h"
#include "core/Failure.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "licence/LicenseWriter.h"
#include "licence/ValidityDate.h"
#include "register/CertificateValues.h"
#include "register/DrugInfoLayout.h"
#include "register/ScreenFit.h"
#include "register/ScreenRoom.h"
#include "register/SongFace.h"

namespace {

const QString kFailed = QStringLiteral("失败");
const QString kRequired = QStringLiteral("除仓库地址、法人外，其它均为必填！");

QColor buttonGround() {
    return QColor(DrugInfoLayout::kButtonGround[0], DrugInfoLayout::kButtonGround[1],
                  DrugInfoLayout::kButtonGround[2]);
}

// These controls lie over the picture, which would show through without a filled background.
void paintGround(QWidget* widget) {
    QPalette palette = widget->palette();
    // Buttons fill their background with the Button role, frames with Window.
    palette.setColor(QPalette::Window, buttonGround());
    palette.setColor(QPalette::Button, buttonGround());
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// The object name matters: the constructor finds each control by it when it applies the places of
// the layout.
QRadioButton* addRadio(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QRadioButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(caption);
    paintGround(button);
    return button;
}

QLabel* addLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QFont dialogFont() {
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

// The Song face of the certificate itself.
QFont issueDateFont() {
    QFont font;
    font.setFamilies(SongFace::families());
    font.setStyleHint(QFont::Serif);
    // In pixels rather than points, so that the caption keeps its size against the pixel-based
    // layout at every screen resolution.
    font.setPixelSize(14);
    return font;
}

}  // namespace

// Boxes and buttons used here but not created here, such as LICENSE_DATE and IS_LOGOUT, must
// already have been made by the base constructor.
TfrmDrugInfo::TfrmDrugInfo(QWidget* parent) : TfrmInfoBaseForm(parent) {
    setObjectName(QStringLiteral("frmDrugInfo"));
    setWindowTitle(QString());
    setFont(dialogFont());

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(QPixmap(QStringLiteral(":/assets/certificate.jpg"), "JPEG"));
    Image1->setAccessibleName(QStringLiteral("药品经营许可证"));
    // Sends the picture to the bottom of the stack; otherwise it would cover the controls the base
    // created earlier.
    Image1->lower();

    Label1 = addLabel(this, "Label1", QStringLiteral("发证日期:"));
    Label1->setFont(issueDateFont());
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setBuddy(LICENSE_DATE);

    rb1 = addRadio(this, "rb1", QStringLiteral("批发"));
    rb2 = addRadio(this, "rb2", QStringLiteral("批发（非法人）"));
    rb3 = addRadio(this, "rb3", QStringLiteral("零售"));
    rb4 = addRadio(this, "rb4", QStringLiteral("零售连锁"));
    paintGround(IS_LOGOUT);

    GroupBox1 = new QGroupBox(QStringLiteral("GSP认证信息"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setAccessibleName(QStringLiteral("GSP认证信息"));
    paintGround(GroupBox1);
    // As children of GroupBox1, these controls take their places from the box's corner, not the
    // form's.
    rb5 = addRadio(GroupBox1, "rb5", QStringLiteral("通过GSP认证"));
    rb6 = addRadio(GroupBox1, "rb6", QStringLiteral("未通过GSP认证"));
    addLabel(GroupBox1, "lblGSP_NUM", QStringLiteral("GSP认证编号："));
    addLabel(GroupBox1, "lblGSP_DATE", QStringLiteral("GSP认证日期："));
    addLabel(GroupBox1, "lblGSP_END_DATE", QStringLiteral("GSP认证截止日期："));
    GSP_NUM = AddBox(GroupBox1, "GSP_NUM", 128, QStringLiteral("GSP认证编号"));
    GSP_DATE = AddBox(GroupBox1, "GSP_DATE", 50, QStringLiteral("GSP认证日期"));
    GSP_END_DATE = AddBox(GroupBox1, "GSP_END_DATE", 50, QStringLiteral("GSP认证截止日期"));
    DateTimePicker3 = AddPicker(GroupBox1, "DateTimePicker3", QStringLiteral("选择GSP认证日期"));
    DateTimePicker4 =
        AddPicker(GroupBox1, "DateTimePicker4", QStringLiteral("选择GSP认证截止日期"));
    // Each set of buttons is a group of its own: without one, Qt counts the GSP
    // buttons inside GroupBox1 among the working modes when it moves the focus.
    auto* modes = new QButtonGroup(this);
    for (QRadioButton* mode : {rb1, rb2, rb3, rb4}) modes->addButton(mode);
    auto* certified = new QButtonGroup(this);
    certified->addButton(rb5);
    certified->addButton(rb6);

    // Reached by mouse but not by Tab; SetTabOrder() leaves both pickers out for the same reason.
    DateTimePicker3->setFocusPolicy(Qt::ClickFocus);
    DateTimePicker4->setFocusPolicy(Qt::ClickFocus);

    // The search is recursive and so finds the controls inside GroupBox1 too. A name without a
    // control is passed over. All controls must exist by now, or they would stay unplaced.
    for (const DrugInfoLayout::Place& place : DrugInfoLayout::kPlaces) {
        if (auto* control = findChild<QWidget*>(QString::fromLatin1(place.name)))
            control->setGeometry(place.rect());
    }
    // Its 14-pixel face is taller than its place: the caption keeps its place and shows whole.
    Label1->resize(Label1->width(), qMax(Label1->height(), Label1->sizeHint().height()));

    SetTabOrder();

    // toggled() reports both directions, and choosing one button also unchecks the other. Only the
    // newly checked one may act, or the two handlers would undo each other.
    connect(rb5, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) rb5Click();
    });
    connect(rb6, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) rb6Click();
    });
    connect(DateTimePicker3, &QDateEdit::dateChanged, this, &TfrmDrugInfo::DateTimePicker3Change);
    connect(DateTimePicker4, &QDateEdit::dateChanged, this, &TfrmDrugInfo::DateTimePicker4Change);

    // Where no screen area is known, the full client size is taken as the room available.
    const ScreenRoom room = ScreenRoom::over(parent);
    FitInto(
        room.available.isEmpty() ? QRect(QPoint(), DrugInfoLayout::kClientSize) : room.available,
        room.frame);
}

// Runs from the constructor and again from ScrollControls(), since giving controls a new parent
// disturbs the focus chain.
void TfrmDrugInfo::SetTabOrder() {
    QWidget* const tabOrder[] = {LICENSE_NUM,
                                 CORP_NAME,
                                 REG_ADDRESS,
                                 CORPORATION,
                                 PRINCIPAL,
                                 QUALITY_PRINCIPAL,
                                 STOREHOUSE_ADDRESS_1,
                                 STOREHOUSE_ADDRESS_2,
                                 STOREHOUSE_ADDRESS_3,
                                 STOREHOUSE_ADDRESS_4,
                                 rb1,
                                 rb2,
                                 rb3,
                                 rb4,
                                 WORKING_SCOPE,
                                 MONITOR_ORG_NAME,
                                 LICENSE_END_DATE,
                                 btnPrint_fb,
                                 btnPrint_zb,
                                 rb5,
                                 rb6,
                                 GSP_NUM,
                                 GSP_DATE,
                                 GSP_END_DATE,
                                 Logout_date,
                                 DateTimePicker13,
                                 LICENSE_DATE,
                                 DateTimePicker2,
                                 IS_LOGOUT,
                                 btnSave,
                                 btnCancel};
    // Each call links just two neighbours, so the pairs are set from first to last to form one
    // chain.
    for (size_t at = 1; at < std::size(tabOrder); ++at) setTabOrder(tabOrder[at - 1], tabOrder[at]);
}

// Uses the design size where it fits and scrolling where it does not. The controls are moved at
// most once: controlsParent_ is no longer the form afterwards, so a later call only changes the
// size.
void TfrmDrugInfo::FitInto(const QRect& available, const QMargins& frame) {
    const ScreenFit fit =
        ScreenFit::of(DrugInfoLayout::kClientSize, DrugInfoLayout::kClientSize, available, frame);
    if (fit.scrolls && controlsParent_ == this) ScrollControls();
    // Kept because FormShow() applies it again.
    fittedSize_ = fit.size;
    setFixedSize(fittedSize_);
}

// Splits the form in two: a scrolling page with the picture and the input controls, and beneath it
// a fixed strip with the five buttons, which stay in view. The controls keep their coordinates, as
// the page has the form's origin and width.
void TfrmDrugInfo::ScrollControls() {
    QPushButton* const buttons[] = {btnHistory, btnPrint_zb, btnPrint_fb, btnSave, btnCancel};
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("pnlControls"));
    page->setFixedSize(DrugInfoLayout::kClientSize.width(), DrugInfoLayout::kButtonsTop);
    // The list is complete before the first control moves, so changing parents does not upset the
    // loop. Only direct children are taken; those inside GroupBox1 move along with it.
    for (QWidget* control : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Windows owned by the form are not part of its surface and stay, and the buttons go to
        // the strip below.
        if (control->isWindow() ||
            std::find(std::begin(buttons), std::end(buttons), control) != std::end(buttons))
            continue;
        // setParent() hides a widget, so its state is noted first and restored. isHidden() is
        // asked because isVisible() is also false for every control while the form itself is not
        // shown.
        const bool hidden = control->isHidden();
        control->setParent(page);
        control->setVisible(!hidden);
    }
    // The stacking order begins anew under the page, so the picture has to go to the bottom again.
    Image1->lower();
    controlsParent_ = page;

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("scrControls"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area owns the page from here on.
    scroll->setWidget(page);
    // Enter moves the focus as Tab does: the box it reaches comes into view.
    connect(qApp, &QApplication::focusChanged, scroll, [scroll, page](QWidget*, QWidget* now) {
        if (now && page->isAncestorOf(now)) scroll->ensureWidgetVisible(now);
    });

    // The buttons keep their places from the left and from the right.
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("pnlButtons"));
    const QRect history = DrugInfoLayout::placeOf(u"btnHistory");
    const QRect cancel = DrugInfoLayout::placeOf(u"btnCancel");
    strip->setFixedHeight(DrugInfoLayout::kClientSize.height() - DrugInfoLayout::kButtonsTop);
    auto* row = new QHBoxLayout(strip);
    // QRect::right() is left + width - 1, hence the extra 1. In a form 800 wide, a button at 700
    // with width 75 has right() 774, and 800 - 774 - 1 leaves the true margin of 25. bottom()
    // works alike.
    row->setContentsMargins(history.left(), history.top() - DrugInfoLayout::kButtonsTop,
                            DrugInfoLayout::kClientSize.width() - cancel.right() - 1,
                            DrugInfoLayout::kClientSize.height() - cancel.bottom() - 1);
    // The gap between the two print buttons serves for the whole row.
    row->setSpacing(DrugInfoLayout::placeOf(u"btnPrint_fb").left() -
                    DrugInfoLayout::placeOf(u"btnPrint_zb").right() - 1);
    // The array's order is the order from left to right. The stretch after btnHistory keeps it at
    // the left edge and pushes the other four to the right.
    for (QPushButton* button : buttons) {
        button->setFixedSize(DrugInfoLayout::placeOf(button->objectName()).size());
        row->addWidget(button);
        if (button == btnHistory) row->addStretch(1);
    }

    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->setSpacing(0);
    // The stretch factor gives the scroll area all the height the strip does not need.
    whole->addWidget(scroll, 1);
    whole->addWidget(strip);
    SetTabOrder();
}

// --- The five operations ------------------------------------------------------

void TfrmDrugInfo::ValidateInput() {
    TfrmInfoBaseForm::ValidateInput();
    TShare& share = TShare::instance();
    if (SelectedWorkingMode().isEmpty()) share.ShowWarningAndAbort(kRequired, kFailed);
    if (!rb5->isChecked() && !rb6->isChecked())
        share.ShowWarningAndAbort(QStringLiteral("请选择GSP认证情况！"), kFailed);
    if (rb5->isChecked()) {
        for (const QLineEdit* box : {GSP_NUM, GSP_DATE, GSP_END_DATE})
            if (TrimBlanks(box->text()).isEmpty())
                share.ShowWarningAndAbort(QStringLiteral("请输入GSP认证情况！"), kFailed);
    }
}

void TfrmDrugInfo::InsertRecord(const ChangeBatch& changes) {
    TShare& share = TShare::instance();
    // Opening the database and gathering the entry happen inside the try as well, so their
    // failures are also reported as a failed insert. The Failure handler comes first because it
    // can pass on the cause; anything else gets the plain message.
    try {
        LicenseWriter(TfrmDm::opened().adoqryLocalTemp, changes)
            .insert(Entry(), share.NewId(), share.NowText());
    } catch (const Failure& failure) {
        RefuseFailedWrite(QStringLiteral("添加失败，请稍后重试！"), failure);
    } catch (...) {
        Refuse(QStringLiteral("添加失败，请稍后重试！"));
    }
}

void TfrmDrugInfo::UpdateRecord(const ChangeBatch& changes, const QString& id) {
    TShare& share = TShare::instance();
    // Follows the same pattern as InsertRecord(), but the record keeps its id and only the time is
    // new.
    try {
        LicenseWriter(TfrmDm::opened().adoqryLocalTemp, changes)
            .update(Entry(), share.NowText(), id);
    } catch (const Failure& failure) {
        RefuseFailedWrite(QStringLiteral("修改失败，请稍后重试！"), failure);
    } catch (...) {
        Refuse(QStringLiteral("修改失败，请稍后重试！"));
    }
}

void TfrmDrugInfo::LoadRecord() {
    TfrmInfoBaseForm::LoadRecord();
    QRadioButton* const modes[] = {rb1, rb2, rb3, rb4};
    // A negative index means the stored text is none of the known modes. All four buttons then end
    // up unchecked, and ValidateInput() asks for a choice before the record can pass.
    const int mode = WorkingMode::indexOf(LoadedText(QStringLiteral("WORKING_MODE")));
    // The other buttons are released before the right one is checked, so nothing remains from a
    // record shown earlier.
    for (int at = 0; at < 4; ++at)
        if (at != mode) Uncheck(modes[at]);
    if (mode >= 0) modes[mode]->setChecked(true);
    // Blanks are trimmed, and FormShow() reads this box to decide between rb5 and rb6.
    SetBoxText(GSP_NUM, TrimBlanks(LoadedText(QStringLiteral("GSP_NUM"))));
    SetBoxText(GSP_DATE, TrimBlanks(LoadedText(QStringLiteral("GSP_DATE"))));
    SetBoxText(GSP_END_DATE, TrimBlanks(LoadedText(QStringLiteral("GSP_END_DATE"))));
}

void TfrmDrugInfo::ResetControls(bool clear) {
    TfrmInfoBaseForm::ResetControls(clear);
    // Only mode 0 gets dates filled in; other modes keep what the base left. The dates start at
    // today, with the end date derived by ValidityDate::lastDay(). A later rb6Click() empties both
    // boxes again.
    if (EditMode != 0) return;
    const QDate today = Clock::today();
    GSP_DATE->setText(ValidityDate::text(today));
    MovePicker(DateTimePicker3, today);
    GSP_END_DATE->setText(ValidityDate::text(ValidityDate::lastDay(today)));
}

// --- Showing -----------------------------------------------------------------------

void TfrmDrugInfo::FormShow() {
    TfrmInfoBaseForm::FormShow();
    // Set after the base's FormShow(), so that the fitted size has the last word.
    setFixedSize(fittedSize_);
    // Nothing stores the GSP choice as such: a record with a GSP number counts as certified. The
    // boxes must therefore be filled before this runs.
    if (EditMode == 1 && !TrimBlanks(GSP_NUM->text()).isEmpty()) {
        rb5->setChecked(true);
        // Called directly because setChecked() emits toggled() only on a change; a button already
        // checked would leave the boxes in their old state. Running twice does no harm.
        rb5Click();
    } else {
        rb6->setChecked(true);
        rb6Click();
    }
}

// --- Certificate values ----------------------------------------------------------

void TfrmDrugInfo::frReportZBGetValue(const QString& parName, QVariant& parValue) {
    // The base answers first; the two dates are then replaced by their printed form. A box without
    // a readable date throws a Failure, which stops prepareCertificate() before a preview appears.
    TfrmInfoBaseForm::frReportZBGetValue(parName, parValue);
    if (parName.compare(QLatin1String("LICENSE_END_DATE"), Qt::CaseInsensitive) == 0)
        parValue = CertificateValues::date(LICENSE_END_DATE->text());
    else if (parName.compare(QLatin1String("LICENSE_DATE"), Qt::CaseInsensitive) == 0)
        parValue = CertificateValues::date(LICENSE_DATE->text());
}

// --- The GSP section -----------------------------------------------------------------

void TfrmDrugInfo::rb5Click() {
    Dispatch([this] {
        const QColor white(Qt::white);
        // Opens the boxes but leaves their texts alone, so values loaded from a record survive.
        for (QLineEdit* box : {GSP_NUM, GSP_DATE, GSP_END_DATE}) {
            box->setEnabled(true);
            SetBoxColour(box, white);
        }
    });
}

void TfrmDrugInfo::rb6Click() {
    Dispatch([this] {
        // Taken from the application's palette rather than the form's, and from the active group,
        // so the colour does not depend on whether the window has the focus.
        const QColor buttonFace = QApplication::palette().color(QPalette::Active, QPalette::Button);
        for (QLineEdit* box : {GSP_NUM, GSP_DATE, GSP_END_DATE}) {
            // The texts are not kept: switching back to rb5 finds empty boxes, which
            // ValidateInput() refuses until they are filled.
            box->clear();
            box->setEnabled(false);
            SetBoxColour(box, buttonFace);
        }
    });
}

// The start date leads: choosing it rewrites the end date and moves the second picker to match. An
// end date picked earlier is thus lost, so a differing one has to be chosen last.
void TfrmDrugInfo::DateTimePicker3Change() {
    Dispatch([this] {
        const QDate chosen = DateTimePicker3->date();
        const QDate lastDay = ValidityDate::lastDay(chosen);
        GSP_DATE->setText(ValidityDate::text(chosen));
        GSP_END_DATE->setText(ValidityDate::text(lastDay));
        MovePicker(DateTimePicker4, lastDay);
    });
}

// Works in one direction only and leaves the start date as it is.
void TfrmDrugInfo::DateTimePicker4Change() {
    Dispatch([this] { GSP_END_DATE->setText(ValidityDate::text(DateTimePicker4->date())); });
}

// --- The values of a write ---------------------------------------------------------

QString TfrmDrugInfo::SelectedWorkingMode() const {
    const QRadioButton* const modes[] = {rb1, rb2, rb3, rb4};
    for (int at = 0; at < 4; ++at)
        if (modes[at]->isChecked()) return WorkingMode::stored().at(at);
    return QString();
}

// Takes a snapshot of the controls for both insert and update. It checks nothing itself. The scope
// and the licence number pass through LicenseText to get their stored form, while the plain boxes
// are taken as typed.
LicenseEntry TfrmDrugInfo::Entry() const {
    LicenseEntry entry;
    entry.corpName = CORP_NAME->text();
    entry.regAddress = REG_ADDRESS->text();
    entry.corporation = CORPORATION->text();
    entry.principal = PRINCIPAL->text();
    entry.qualityPrincipal = QUALITY_PRINCIPAL->text();
    entry.workingMode = SelectedWorkingMode();
    entry.workingScope = LicenseText::scopeForStore(MemoText(WORKING_SCOPE));
    entry.storehouseAddress = JoinStorehouseAddress();
    entry.licenseNum = LicenseText::licenseNumForStore(LICENSE_NUM->text());
    entry.monitorOrgName = MONITOR_ORG_NAME->text();
    entry.licenseDate = LICENSE_DATE->text();
    entry.licenseEndDate = LICENSE_END_DATE->text();
    // Without the certified choice the three fields keep their defaults from LicenseEntry,
    // whatever the boxes hold.
    if (rb5->isChecked()) {
        entry.gspNum = GSP_NUM->text();
        entry.gspDate = GSP_DATE->text();
        entry.gspEndDate = GSP_END_DATE->text();
    }
    entry.isLogout = IS_LOGOUT->isChecked();
    entry.logoutDate = Logout_date->text();
    return entry;
}
