/*
 * Lets the operator choose the zone, the issuing authority's name and the upload address, and
 * stores them through TSystemInfo. On showing, LoadSettings fills the boxes and replays the stored
 * zone code through the same steps an operator's choices take: a province fills the cities, a city
 * the counties, and both, like a district, suggest an authority name. The zone lists share one
 * query, created on first use and dropped on closing. The address box stays locked until the
 * operator asks to modify it. Saving checks first, then stores, and only then closes; the slots
 * run their work inside Dispatch.
 */
#include "settings/Option.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/Blanks.h"
#include "core/Dispatch.h"
#include "core/Dm.h"
#include "core/Failure.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "settings/ZoneList.h"
#include "settings/ZoneRules.h"

namespace {

QGroupBox* makeGroup(QWidget* parent, const char* name, const QString& title, const QRect& at) {
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(QString::fromLatin1(name));
    group->setAccessibleName(title);
    group->setGeometry(at);
    return group;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int top) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    // Coordinates are relative to the group box; the captions share one left edge and differ only
    // in their row.
    label->setGeometry(24, top, 86, 24);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// A control named after the caption beside it, less the full-width colon.
template <class Control>
Control* makeControl(QWidget* parent, const char* name, QLabel* caption, const QRect& at) {
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setAccessibleName(caption->text().remove(QChar(0xFF1A)));
    control->setGeometry(at);
    caption->setBuddy(control);
    return control;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption,
                        const QString& spoken, const QRect& at) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // The caption carries the shortcut mark, as in "保存 &S", so the plain words are given
    // separately for screen readers.
    button->setAccessibleName(spoken);
    button->setGeometry(at);
    // Enter in a box presses nothing: the dialog has no default button.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TfrmOption::TfrmOption(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmOption"));
    setWindowTitle(QStringLiteral("设置"));
    setFixedSize(394, 367);

    grpZone = makeGroup(this, "grpZone", QStringLiteral("地区"), {8, 8, 377, 129});
    lblZ1 = makeLabel(grpZone, "lblZ1", QStringLiteral("所在的省："), 24);
    z1 = makeControl<QComboBox>(grpZone, "z1", lblZ1, {112, 24, 249, 24});
    lblZ2 = makeLabel(grpZone, "lblZ2", QStringLiteral("所在的市："), 56);
    z2 = makeControl<QComboBox>(grpZone, "z2", lblZ2, {112, 56, 249, 24});
    lblZ3 = makeLabel(grpZone, "lblZ3", QStringLiteral("所在的区县："), 88);
    z3 = makeControl<QComboBox>(grpZone, "z3", lblZ3, {112, 88, 249, 24});

    grpMonitorOrg = makeGroup(this, "grpMonitorOrg", QStringLiteral("发证机关"), {8, 145, 377, 60});
    lblMonitorOrg = makeLabel(grpMonitorOrg, "lblMonitorOrg", QStringLiteral("发证机关："), 24);
    edtMONITOR_ORG_NAME = makeControl<QLineEdit>(grpMonitorOrg, "edtMONITOR_ORG_NAME",
                                                 lblMonitorOrg, {112, 24, 249, 24});

    grpNetwork = makeGroup(this, "grpNetwork", QStringLiteral("网络参数"), {8, 212, 377, 89});
    lblIp = makeLabel(grpNetwork, "lblIp", QStringLiteral("服务器地址："), 24);
    edtIp = makeControl<QLineEdit>(grpNetwork, "edtIp", lblIp, {112, 24, 249, 24});
    btnModify = makeButton(grpNetwork, "btnModify", QStringLiteral("修改... &M"),
                           QStringLiteral("修改..."), {112, 56, 75, 25});
    btnDefault = makeButton(grpNetwork, "btnDefault", QStringLiteral("默认值 &D"),
                            QStringLiteral("默认值"), {192, 56, 75, 25});
    lblPort = makeLabel(grpNetwork, "lblPort", QStringLiteral("端口："), 56);
    // makeLabel puts captions at the left edge; this one moves to the right of the two buttons, in
    // their row.
    lblPort->move(276, 56);
    lblPort->resize(36, 24);
    edtPort = makeControl<QLineEdit>(grpNetwork, "edtPort", lblPort, {312, 56, 49, 24});
    edtPort->setMaxLength(6);
    // Key presses in the port box pass through eventFilter first, which can swallow them.
    edtPort->installEventFilter(this);
    lblPort->hide();
    edtPort->hide();

    BitBtn1 = makeButton(this, "BitBtn1", QStringLiteral("保存 &S"), QStringLiteral("保存"),
                         {216, 325, 75, 25});
    BitBtn2 = makeButton(this, "BitBtn2", QStringLiteral("关闭 &C"), QStringLiteral("关闭"),
                         {296, 325, 75, 25});

    // Only the operator's choice runs the change handlers; choices made while
    // loading do not.
    connect(z1, &QComboBox::activated, this, &TfrmOption::z1Change);
    connect(z2, &QComboBox::activated, this, &TfrmOption::z2Change);
    connect(z3, &QComboBox::activated, this, &TfrmOption::z3Change);
    connect(btnModify, &QPushButton::clicked, this, &TfrmOption::btnModifyClick);
    connect(btnDefault, &QPushButton::clicked, this, &TfrmOption::btnDefaultClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmOption::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmOption::BitBtn2Click);
    // A newer program's register keeps its settings.
    BitBtn1->setEnabled(TfrmDm::opened().readOnlyReason().isEmpty());
}

// A spontaneous show comes from the window system, for instance when a minimised window is
// restored. Loading again then would throw away what the operator has entered.
void TfrmOption::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        CentreOnOwner();
        FormShow();
    }
}

// accept() and reject() both end here, and so does closing the window, which QDialog turns into a
// reject; the zone query is therefore released whichever way the dialog closes.
void TfrmOption::done(int result) {
    FormClose();
    QDialog::done(result);
}

bool TfrmOption::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtPort && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Keys without text, such as the arrows, and input of several characters go on unchecked.
        if (text.size() == 1) {
            QChar key = text.at(0);
            edtPortKeyPress(key);
            // A key nulled by edtPortKeyPress has been refused; returning true keeps it from the
            // box.
            if (key.isNull()) return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Handlers

void TfrmOption::FormShow() {
    Dispatch([this] {
        LoadSettings();
        TSystemInfo& info = TSystemInfo::instance();
        // Comes after LoadSettings, since it compares the address just loaded: the default button
        // is of use only while the box shows something else.
        btnDefault->setEnabled(TrimBlanks(edtIp->text()) != info.DefaultUploadUrl());
        btnModify->setEnabled(true);
        LockAddress(true);
        edtIp->setCursorPosition(0);
    });
}

void TfrmOption::FormClose() {
    // The caller owns the dialog and destroys it; the zone query goes now.
    Dispatch([this] { adoqryZone.reset(); });
}

void TfrmOption::z1Change() {
    Dispatch([this] { ProvinceChosen(); });
}

void TfrmOption::z2Change() {
    Dispatch([this] { CityChosen(); });
}

void TfrmOption::z3Change() {
    Dispatch([this] { DistrictChosen(); });
}

// Modify and default switch each other: once editing is open, only the way back to the default is
// offered, and btnDefaultClick reverses both buttons and locks the box again.
void TfrmOption::btnModifyClick() {
    Dispatch([this] {
        btnModify->setEnabled(false);
        btnDefault->setEnabled(true);
        LockAddress(false);
        edtIp->setFocus();
        edtIp->selectAll();
    });
}

void TfrmOption::btnDefaultClick() {
    Dispatch([this] {
        btnModify->setEnabled(true);
        btnDefault->setEnabled(false);
        edtIp->setText(TSystemInfo::instance().DefaultUploadUrl());
        edtIp->setCursorPosition(0);
        LockAddress(true);
    });
}

void TfrmOption::edtPortKeyPress(QChar& key) {
    Dispatch([&key] {
        // The key is the caller's own variable, so clearing it here is how the refusal gets back
        // to eventFilter.
        if (!ZoneRules::IsPortKey(key)) key = QChar();
    });
}

void TfrmOption::BitBtn1Click() {
    Dispatch([this] {
        // Asked again at the moment of saving, although the button is disabled for a read-only
        // register.
        const QString readOnly = TfrmDm::opened().readOnlyReason();
        if (!readOnly.isEmpty())
            TShare::instance().ShowWarningAndAbort(readOnly, QStringLiteral("失败"));
        // An exception thrown by the check or by the saving skips accept(), so the dialog is not
        // closed as if all had been stored.
        CheckServerAddress();
        SaveSettings();
        accept();
    });
}

void TfrmOption::BitBtn2Click() {
    Dispatch([this] { reject(); });
}

// Loading and saving

void TfrmOption::LoadSettings() {
    TSystemInfo& info = TSystemInfo::instance();
    zoneCode_ = TrimBlanks(info.GetZoneCode());
    edtMONITOR_ORG_NAME->setText(info.GetMonitorOrgName());
    edtIp->setText(info.GetIp());
    // With no address stored, the default is set in TSystemInfo right here, during loading and not
    // only on save, and then read back for display.
    if (edtIp->text().isEmpty()) {
        info.SetIp(info.DefaultUploadUrl());
        edtIp->setText(info.GetIp());
    }
    FillProvinces();
    // Each level depends on the one before: a list is filled only after its parent has been
    // selected. The search stops at the first level without a match and leaves the lists below it
    // without a choice.
    if (!zoneCode_.isEmpty()) {
        SelectZoneItem(z1, 2);
        if (z1->currentIndex() >= 0) {
            ProvinceChosen();
            SelectZoneItem(z2, 4);
            if (z2->currentIndex() >= 0) {
                CityChosen();
                SelectZoneItem(z3, 8);
            }
        }
    }
    // Needed even after ProvinceChosen: without a stored code, or with no matching province,
    // nothing else has set whether the county list shows.
    ShowCounties(ZoneRules::IsMunicipality(ZoneList::CodeOf(ChosenItem(z1))));
}

void TfrmOption::CheckServerAddress() {
    TShare& share = TShare::instance();
    const QString address = TrimBlanks(edtIp->text());
    if (address.isEmpty())
        share.ShowWarningAndAbort(QStringLiteral("请输入服务器地址！"), QStringLiteral("失败"));
    // An address other than the default needs the operator's consent. A refusal puts the default
    // back in the box and throws, so that BitBtn1Click saves nothing and the operator can look at
    // the result.
    if (address != TSystemInfo::instance().DefaultUploadUrl() &&
        !share.Confirm(QStringLiteral("您改变了服务器地址。此更改可能会影响您传送到国家局！\r\n"
                                      "继续吗？"),
                       QStringLiteral("确认"), true)) {
        btnDefaultClick();
        throw SilentAbort();
    }
}

void TfrmOption::SaveSettings() {
    TShare& share = TShare::instance();
    TSystemInfo& info = TSystemInfo::instance();
    info.SetMonitorOrgName(share.StripSpaces(edtMONITOR_ORG_NAME->text()));
    info.SetIp(share.StripSpaces(edtIp->text()));
    // A list without a choice contributes an empty text; ZoneCodeToStore decides from the three
    // items which code is kept.
    info.SetZoneCode(share.StripSpaces(
        ZoneRules::ZoneCodeToStore(ChosenItem(z1), ChosenItem(z2), ChosenItem(z3))));
}

// The zone lists

void TfrmOption::FillProvinces() { FillList(z1, ZoneList::Provinces()); }

void TfrmOption::FillCities(const QString& provincePrefix) {
    FillList(z2, ZoneList::Cities(provincePrefix));
}

void TfrmOption::FillCounties(const QString& cityPrefix) {
    // isHidden() asks whether the list itself was hidden, whatever the state of the dialog around
    // it. ShowCounties must therefore have run for the current province before this.
    if (z3->isHidden()) return;
    FillList(z3, ZoneList::Counties(cityPrefix));
}

// Selects the first item that matches zoneCode_ for the given n. Without a match the index stays
// at the -1 FillList left, which LoadSettings tests. Selecting by program does not emit activated,
// so the caller has to run the matching "Chosen" step itself.
void TfrmOption::SelectZoneItem(QComboBox* list, int n) {
    for (int i = 0; i < list->count(); ++i) {
        if (ZoneRules::Matches(list->itemText(i), zoneCode_, n)) {
            list->setCurrentIndex(i);
            return;
        }
    }
}

void TfrmOption::FillList(QComboBox* list, const Statement& statement) {
    list->clear();
    // One query object serves the three lists in turn; after FormClose has dropped it, the next
    // fill creates a new one.
    if (!adoqryZone) adoqryZone.emplace(TfrmDm::opened().adoConn);
    QSqlQuery& query = *adoqryZone;
    TShare::instance().OpenQuery(query, statement, false);
    // Rows are gathered first and the query finished, so it is free again before the box is
    // touched.
    QStringList items;
    while (query.next())
        items << ZoneList::ItemText(query.value(QStringLiteral("ZONE_NAME")).toString(),
                                    query.value(QStringLiteral("ZONE_CODE")).toString());
    query.finish();
    list->addItems(items);
    // A list starts without a choice; the operator makes it.
    list->setCurrentIndex(-1);
}

void TfrmOption::ProvinceChosen() {
    const QString province = ChosenItem(z1);
    if (province.isEmpty()) return;
    FillCities(ZoneList::PrefixOf(province, 2));
    // The old counties belong to a city of the former province. Clearing them also keeps a former
    // district out of the code that SaveSettings builds.
    z3->clear();
    // Visibility is settled before a city can be chosen, as FillCounties and CityChosen both go by
    // it.
    ShowCounties(ZoneRules::IsMunicipality(ZoneList::CodeOf(province)));
    edtMONITOR_ORG_NAME->setText(ZoneRules::ProvinceAuthority(ZoneList::NameOf(province)));
}

void TfrmOption::CityChosen() {
    const QString city = ChosenItem(z2);
    if (city.isEmpty()) return;
    FillCounties(ZoneList::PrefixOf(city, 4));
    // Where counties are shown, the authority is named after the district, so the name waits for
    // DistrictChosen.
    if (z3->isHidden())
        edtMONITOR_ORG_NAME->setText(
            ZoneRules::CityAuthority(ZoneList::NameOf(ChosenItem(z1)), ZoneList::NameOf(city)));
}

void TfrmOption::DistrictChosen() {
    const QString district = ChosenItem(z3);
    if (district.isEmpty()) return;
    edtMONITOR_ORG_NAME->setText(
        ZoneRules::DistrictAuthority(ZoneList::NameOf(ChosenItem(z1)), ZoneList::NameOf(district)));
}

// Look

void TfrmOption::ShowCounties(bool shown) {
    lblZ3->setVisible(shown);
    z3->setVisible(shown);
}

void TfrmOption::LockAddress(bool locked) {
    edtIp->setReadOnly(locked);
    // An empty palette gives the box back the normal colours.
    QPalette look;
    // Only the Base colour changes, so the locked box takes on the window's background and looks
    // like fixed text.
    if (locked) look.setColor(QPalette::Base, palette().color(QPalette::Window));
    edtIp->setPalette(look);
}

void TfrmOption::CentreOnOwner() {
    // A dialog with a parent is centred on it already. One without belongs to
    // the application: it is centred on the window the operator works in.
    if (parentWidget()) return;
    QWidget* owner = QApplication::activeWindow();
    if (!owner || owner == this || !owner->isVisible()) return;
    // The frame's top left corner is the owner's centre less half the dialog's frame: centre (800,
    // 450) with a frame of 400 by 396 gives (600, 252).
    move(owner->frameGeometry().center() -
         QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
}

// An empty text means no choice; the "Chosen" steps return at once on it.
QString TfrmOption::ChosenItem(const QComboBox* list) const {
    return list->currentIndex() >= 0 ? list->currentText() : QString();
}
