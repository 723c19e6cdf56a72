/*
 * Drives the settings dialog through its real widgets and checks both what it shows and what it
 * leaves in the stored settings. A typical test creates a TestRegister, seeds it with store(),
 * starts a MessageRecorder and calls openSettings(), whose callback clicks and types while the
 * dialog is up. Afterwards the test looks at how the dialog closed, which message boxes appeared
 * and what stored() reads back. Settings pass through the TSystemInfo and TShare singletons, so
 * the register has to exist before anything is stored or opened.
 */
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

#include <functional>

#include "core/Dm.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "register/WidgetModal.h"
#include "settings/Option.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/TestFolder.h"

namespace {

// Differs from QDialog::Rejected (0) and QDialog::Accepted (1), so a refused save can be told from
// both ways of closing.
const int kStillOpen = -1;

QString defaultUrl() { return TSystemInfo::instance().DefaultUploadUrl(); }

QComboBox* list(QWidget& dialog, const char* name) { return control<QComboBox>(dialog, name); }
QLineEdit* edit(QWidget& dialog, const char* name) { return control<QLineEdit>(dialog, name); }
QPushButton* button(QWidget& dialog, const char* name) {
    return control<QPushButton>(dialog, name);
}

// Gives an empty string when no item is chosen, which is why the data tables write "" for an empty
// choice.
QString chosen(QComboBox* box) { return box->currentIndex() >= 0 ? box->currentText() : QString(); }

// Chooses the item of the given code as the operator does.
void choose(QComboBox* box, const QString& code) {
    for (int i = 0; i < box->count(); ++i) {
        // Items read "name|code", such as "江苏省|32000000". Including the bar in the match compares
        // the whole code, not just the tail of a longer one.
        if (box->itemText(i).endsWith(QLatin1Char('|') + code)) {
            box->setCurrentIndex(i);
            // setCurrentIndex() does not emit activated(), which Qt reserves for a choice made by
            // the user, so the signal is emitted by hand to run the dialog's handler.
            emit box->activated(i);
            return;
        }
    }
    // QFAIL records the failure and returns from this helper only; the calling callback carries on
    // with its next step.
    QFAIL(qPrintable(QStringLiteral("no item %1 in %2").arg(code, box->objectName())));
}

// Picks written as "z1:32000000", in order.
void choosePicks(QWidget& dialog, const QStringList& picks) {
    // The order matters: choosing in z1 refills z2, and choosing in z2 refills z3, so a city or
    // district item can be found only after the pick before it. "z1:32000000" splits into the box
    // name "z1" and the code "32000000".
    for (const QString& pick : picks) {
        const QStringList parts = pick.split(QLatin1Char(':'));
        choose(list(dialog, qPrintable(parts.at(0))), parts.at(1));
    }
}

void click(QWidget& dialog, const char* name) {
    QTest::mouseClick(button(dialog, name), Qt::LeftButton);
}

// Relies on btnModify selecting the whole address, so that a single Delete empties the box. An
// empty `address` therefore leaves the box empty.
void unlockAndType(QWidget& dialog, const QString& address) {
    click(dialog, "btnModify");
    QLineEdit* ip = edit(dialog, "edtIp");
    QTest::keyClick(ip, Qt::Key_Delete);
    QTest::keyClicks(ip, address);
}

// Opens the settings dialog as the program does and lets `operate` work it.
// Returns how it closed, or kStillOpen when it is still open afterwards.
int openSettings(const std::function<void(QDialog&)>& operate) {
    DialogDriver driver;
    // The callback is registered before ShowSettingsDialog(), the call that opens the dialog. A
    // QCOMPARE that fails inside `operate` returns from that lambda only, so the dialog may still
    // be visible and the test then sees kStillOpen.
    driver.then([&](QDialog& dialog) {
        operate(dialog);
        return dialog.isVisible() ? kStillOpen : dialog.result();
    });
    return TShare::instance().ShowSettingsDialog();
}

// The values are filled by position and all have the same type, so swapping two fields would still
// compile while mixing up zone, name and address in the tests.
struct Stored {
    QString zone;
    QString name;
    QString ip;
};

// Reads the settings anew through TSystemInfo on each call, so it can be used while the dialog is
// open as well as after it has closed.
Stored stored() {
    TSystemInfo& info = TSystemInfo::instance();
    return {info.GetZoneCode(), info.GetMonitorOrgName(), info.GetIp()};
}

void store(const Stored& values) {
    TSystemInfo& info = TSystemInfo::instance();
    info.SetZoneCode(values.zone);
    info.SetMonitorOrgName(values.name);
    info.SetIp(values.ip);
}

// A macro rather than a function, so that a failing QCOMPARE names the line of the test and
// returns from the test itself. A Stored{...} argument needs parentheses around it, because the
// preprocessor would take the commas between its braces as separators between macro arguments.
#define COMPARE_STORED(actual, expected)             \
    do {                                             \
        const Stored a_ = (actual), e_ = (expected); \
        QCOMPARE(a_.zone, e_.zone);                  \
        QCOMPARE(a_.name, e_.name);                  \
        QCOMPARE(a_.ip, e_.ip);                      \
    } while (false)

}  // namespace

// Qt Test runs the private slots as tests, except those ending in _data: such a slot fills the
// table for the slot of the same name, which then runs once per row and reads the values with
// QFETCH. Tests share no members; what they set up lives in local objects.
class OptionTest : public QObject {
    Q_OBJECT

private slots:
    void storedZoneIsShown_data();
    void storedZoneIsShown();
    void operatorChoosesAZone_data();
    void operatorChoosesAZone();
    void keyboardChoiceRunsTheHandler();
    void savedZoneAndAuthority_data();
    void savedZoneAndAuthority();
    void savedAddress_data();
    void savedAddress();
    void otherAddressAsksOnEverySave();
    void decliningTheQuestionStoresNothing();
    void emptyAddressIsRefused_data();
    void emptyAddressIsRefused();
    void emptyAddressAtOpeningIsStoredAtOnce();
    void closingStoresNothing_data();
    void closingStoresNothing();
    void saveFailureKeepsTheDialogOpen();
    void addressBoxLocking_data();
    void addressBoxLocking();
    void portBoxTakesOnlyDigits();
    void enterInABoxDoesNothing_data();
    void enterInABoxDoesNothing();
    void controls_data();
    void controls();
    void centredOnItsOwner();
};

void OptionTest::storedZoneIsShown_data() {
    QTest::addColumn<QString>("zoneCode");
    QTest::addColumn<QString>("province");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("district");
    QTest::addColumn<bool>("districtsShown");
    QTest::addColumn<QString>("authority");

    // Takes plain literals and converts them from UTF-8. The order of the values streamed here has
    // to follow the order of the columns added above.
    auto row = [](const char* tag, const char* zoneCode, const char* province, const char* city,
                  const char* district, bool districtsShown, const char* authority) {
        QTest::newRow(tag) << QString::fromUtf8(zoneCode) << QString::fromUtf8(province)
                           << QString::fromUtf8(city) << QString::fromUtf8(district)
                           << districtsShown << QString::fromUtf8(authority);
    };
    row("city of an ordinary province", "32010000", "江苏省|32000000", "南京市|32010000", "", false,
        "江苏省南京市食品药品监督管理局");
    // Districts are listed for municipalities only, so 32010200 shows the same as 32010000: the
    // city is chosen and the authority's name ends with it.
    row("county of an ordinary province ends at its city", "32010200", "江苏省|32000000",
        "南京市|32010000", "", false, "江苏省南京市食品药品监督管理局");
    row("code with blanks around", "  44010000 ", "广东省|44000000", "广州市|44010000", "", false,
        "广东省广州市食品药品监督管理局");
    row("ordinary province alone", "44000000", "广东省|44000000", "", "", false,
        "广东省食品药品监督管理局");
    // A stored district is selected in z3 but does not enter the authority's name. Picking a
    // district by hand does add it, as operatorChoosesAZone() checks.
    row("district of 北京: municipality-level name", "11010100", "北京市|11000000",
        "市辖区|11010000", "东城区|11010100", true, "北京市食品药品监督管理局");
    row("city level of 天津", "12010000", "天津市|12000000", "市辖区|12010000", "", true,
        "天津市食品药品监督管理局");
    // The district list is visible although neither city nor district is chosen: its visibility
    // follows the province.
    row("municipality alone", "50000000", "重庆市|50000000", "", "", true,
        "重庆市食品药品监督管理局");
    row("no zone code: stored name kept", "", "", "", "", false, "原发证机关");
    row("code matching no item: stored name kept", "99000000", "", "", "", false, "原发证机关");
}

void OptionTest::storedZoneIsShown() {
    QFETCH(QString, zoneCode);
    QFETCH(QString, province);
    QFETCH(QString, city);
    QFETCH(QString, district);
    QFETCH(bool, districtsShown);
    QFETCH(QString, authority);
    // This variable hides the helper function of the same name, which is why the call below is
    // written ::store.
    TestRegister store;
    MessageRecorder boxes;
    ::store({zoneCode, QStringLiteral("原发证机关"), defaultUrl()});

    const int closed = openSettings([&](QDialog& dialog) {
        QComboBox* z1 = list(dialog, "z1");
        QComboBox* z2 = list(dialog, "z2");
        QComboBox* z3 = list(dialog, "z3");
        QCOMPARE(z1->count(), 31);
        QCOMPARE(z1->itemText(0), QStringLiteral("北京市|11000000"));
        QCOMPARE(chosen(z1), province);
        QCOMPARE(chosen(z2), city);
        QCOMPARE(chosen(z3), district);
        // Without a province there is nothing to fill the city list from, so it has to be empty
        // and not merely without a choice.
        if (province.isEmpty()) QCOMPARE(z2->count(), 0);
        QCOMPARE(z3->isVisible(), districtsShown);
        QCOMPARE(control<QLabel>(dialog, "lblZ3")->isVisible(), districtsShown);
        QCOMPARE(edit(dialog, "edtMONITOR_ORG_NAME")->text(), authority);
        click(dialog, "BitBtn2");
    });
    QCOMPARE(closed, int(QDialog::Rejected));
    // The name shown may have been worked out from the zone code on opening. Closing without
    // saving must leave the stored one as it was.
    QCOMPARE(TSystemInfo::instance().GetMonitorOrgName(), QStringLiteral("原发证机关"));
    QCOMPARE(boxes.texts(), QStringList());
}

void OptionTest::operatorChoosesAZone_data() {
    QTest::addColumn<QString>("zoneCode");
    QTest::addColumn<QStringList>("picks");
    QTest::addColumn<int>("cities");
    QTest::addColumn<QString>("city");
    QTest::addColumn<bool>("districtsShown");
    QTest::addColumn<int>("districts");
    QTest::addColumn<QString>("authority");

    // Starts from a stored Beijing district, so the change of province has to clear the old city,
    // empty the district list and hide it, not just load the 13 new cities.
    QTest::newRow("another province after a district")
        << "11010100" << QStringList{"z1:32000000"} << 13 << "" << false << 0
        << "江苏省食品药品监督管理局";
    QTest::newRow("city of an ordinary province")
        << "" << QStringList{"z1:32000000", "z2:32020000"} << 13 << "无锡市|32020000" << false << 0
        << "江苏省无锡市食品药品监督管理局";
    // The one city-level item of a municipality fills the district list, here with 16 entries, but
    // adds nothing to the authority's name.
    QTest::newRow("city level of a municipality keeps the name")
        << "" << QStringList{"z1:31000000", "z2:31010000"} << 1 << "市辖区|31010000" << true << 16
        << "上海市食品药品监督管理局";
    // Only the district extends the name of a municipality's authority: 黄浦区 is appended as 黄浦区分局.
    QTest::newRow("district of a municipality")
        << "" << QStringList{"z1:31000000", "z2:31010000", "z3:31010100"} << 1 << "市辖区|31010000"
        << true << 16 << "上海市食品药品监督管理局黄浦区分局";
    // Choosing the same province again still counts as a choice: the city is deselected and the
    // districts go, while the empty district list stays visible.
    QTest::newRow("municipality chosen again empties the districts")
        << "11010100" << QStringList{"z1:11000000"} << 1 << "" << true << 0
        << "北京市食品药品监督管理局";
    QTest::newRow("ordinary province after an ordinary city")
        << "32010000" << QStringList{"z1:44000000"} << 21 << "" << false << 0
        << "广东省食品药品监督管理局";
}

void OptionTest::operatorChoosesAZone() {
    QFETCH(QString, zoneCode);
    QFETCH(QStringList, picks);
    QFETCH(int, cities);
    QFETCH(QString, city);
    QFETCH(bool, districtsShown);
    QFETCH(int, districts);
    QFETCH(QString, authority);
    TestRegister store;
    MessageRecorder boxes;
    ::store({zoneCode, QString(), defaultUrl()});

    openSettings([&](QDialog& dialog) {
        choosePicks(dialog, picks);
        QComboBox* z2 = list(dialog, "z2");
        QComboBox* z3 = list(dialog, "z3");
        QCOMPARE(z2->count(), cities);
        QCOMPARE(chosen(z2), city);
        QCOMPARE(z3->isVisible(), districtsShown);
        QCOMPARE(control<QLabel>(dialog, "lblZ3")->isVisible(), districtsShown);
        QCOMPARE(z3->count(), districts);
        // A newly filled district list must not preselect its first item, or a district nobody
        // chose could be saved. last() needs a non-empty list, which each row supplies.
        if (picks.last().startsWith(QLatin1String("z2"))) QCOMPARE(z3->currentIndex(), -1);
        QCOMPARE(edit(dialog, "edtMONITOR_ORG_NAME")->text(), authority);
    });
    QCOMPARE(boxes.texts(), QStringList());
}

void OptionTest::keyboardChoiceRunsTheHandler() {
    TestRegister store;
    MessageRecorder boxes;
    openSettings([&](QDialog& dialog) {
        QComboBox* z1 = list(dialog, "z1");
        // Nothing is stored, so z1 starts without a choice and one Down reaches its first item.
        // Unlike choose(), this emits no signal by hand, so it shows that Qt's own activated()
        // reaches the handler.
        QTest::keyClick(z1, Qt::Key_Down);
        QCOMPARE(chosen(z1), QStringLiteral("北京市|11000000"));
        QCOMPARE(chosen(list(dialog, "z2")), QString());
        QCOMPARE(list(dialog, "z2")->itemText(0), QStringLiteral("市辖区|11010000"));
        QCOMPARE(edit(dialog, "edtMONITOR_ORG_NAME")->text(),
                 QStringLiteral("北京市食品药品监督管理局"));
    });
    QCOMPARE(boxes.texts(), QStringList());
}

void OptionTest::savedZoneAndAuthority_data() {
    QTest::addColumn<QString>("zoneCode");
    QTest::addColumn<QStringList>("picks");
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<QString>("savedZone");
    QTest::addColumn<QString>("savedName");

    QTest::newRow("ordinary province and city")
        << "" << QStringList{"z1:32000000", "z2:32020000"} << ""
        << "32020000"
        << "江苏省无锡市食品药品监督管理局";
    QTest::newRow("ordinary province without a city") << "" << QStringList{"z1:32000000"} << ""
                                                      << "32000000"
                                                      << "江苏省食品药品监督管理局";
    // The city-level item of a municipality is not stored: without a district the saved code falls
    // back to the province's 11000000 instead of 11010000. An ordinary province does store its
    // city's code.
    QTest::newRow("municipality with a city-level item but no district")
        << "" << QStringList{"z1:11000000", "z2:11010000"} << ""
        << "11000000"
        << "北京市食品药品监督管理局";
    QTest::newRow("municipality with a district")
        << "" << QStringList{"z1:11000000", "z2:11010000", "z3:11010800"} << ""
        << "11010800"
        << "北京市食品药品监督管理局海淀区分局";
    // The zone code survives, but the name does not: opening replaces the stored 原发证机关 with the
    // name worked out from the code, and saving writes that.
    QTest::newRow("stored district saved unchanged") << "11010100" << QStringList{} << ""
                                                     << "11010100"
                                                     << "北京市食品药品监督管理局";
    // Saving without touching anything still changes the code, from 32010200 to 32010000, because
    // the dialog can hold no more than the city here.
    QTest::newRow("stored county of an ordinary province saved as its city")
        << "32010200" << QStringList{} << ""
        << "32010000"
        << "江苏省南京市食品药品监督管理局";
    // A code that matches no item leaves z1 without a choice, so saving clears the code and keeps
    // the name.
    QTest::newRow("no province: empty zone code") << "99000000" << QStringList{} << ""
                                                  << ""
                                                  << "原发证机关";
    // ASCII spaces are removed inside the name as well as around it, while the full-width space
    // U+3000 stays.
    QTest::newRow("typed name stored without spaces, full-width space kept")
        << "" << QStringList{"z1:44000000"} << " 广州市 食品药品　监督管理局 "
        << "44000000"
        << "广州市食品药品　监督管理局";
}

void OptionTest::savedZoneAndAuthority() {
    QFETCH(QString, zoneCode);
    QFETCH(QStringList, picks);
    QFETCH(QString, typedName);
    QFETCH(QString, savedZone);
    QFETCH(QString, savedName);
    TestRegister store;
    ::store({zoneCode, QStringLiteral("原发证机关"), defaultUrl()});
    MessageRecorder boxes;

    const int closed = openSettings([&](QDialog& dialog) {
        choosePicks(dialog, picks);
        // Typing has to follow the picks, since each pick rewrites the name box. An empty
        // typedName means that the box is left alone.
        if (!typedName.isEmpty()) {
            QLineEdit* name = edit(dialog, "edtMONITOR_ORG_NAME");
            name->clear();
            name->insert(typedName);
        }
        click(dialog, "BitBtn1");
    });
    QCOMPARE(closed, int(QDialog::Accepted));
    QCOMPARE(boxes.boxes().size(), 0);
    COMPARE_STORED(stored(), (Stored{savedZone, savedName, defaultUrl()}));
}

void OptionTest::savedAddress_data() {
    QTest::addColumn<QString>("storedIp");
    QTest::addColumn<bool>("modify");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("savedIp");

    const QString other = QStringLiteral("http://10.0.0.1:8080/data/uploadServlet?action=upload");
    QTest::newRow("default: no question") << defaultUrl() << false << "" << false << defaultUrl();
    // Blanks are dropped before the comparison with the default address, so returning to the
    // default asks nothing even though the stored address changes.
    QTest::newRow("default typed with blanks around: no question")
        << other << true << "  " + defaultUrl() + " " << false << defaultUrl();
    QTest::newRow("inner spaces removed")
        << defaultUrl() << true << "http://10.0.0.1:8080 /data/ uploadServlet?action=upload" << true
        << other;
    // The question depends on whether the address differs from the default, not on whether it was
    // edited in this dialog.
    QTest::newRow("other address unchanged still asks") << other << false << "" << true << other;
}

void OptionTest::savedAddress() {
    QFETCH(QString, storedIp);
    QFETCH(bool, modify);
    QFETCH(QString, typed);
    QFETCH(bool, asked);
    QFETCH(QString, savedIp);
    TestRegister store;
    ::store({QStringLiteral("32010000"), QString(), storedIp});
    MessageRecorder boxes;

    const int closed = openSettings([&](QDialog& dialog) {
        if (modify) unlockAndType(dialog, typed);
        click(dialog, "BitBtn1");
    });
    QCOMPARE(closed, int(QDialog::Accepted));
    QCOMPARE(boxes.boxes().size(), asked ? 1 : 0);
    // No answer was queued with answerNext(), yet the save goes through, so the recorder's own
    // reply to this question lets it continue.
    if (asked) {
        const MessageBoxRequest& box = boxes.boxes().first();
        QCOMPARE(box.text, QStringLiteral(
                               "您改变了服务器地址。此更改可能会影响您传送到国家局！\r\n继续吗？"));
        QCOMPARE(box.caption, QStringLiteral("确认"));
        QCOMPARE(box.icon, QMessageBox::Question);
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.defaultButton, QMessageBox::Yes);
    }
    // The name was stored empty. The one saved was worked out from 32010000 when the dialog
    // opened.
    COMPARE_STORED(stored(), (Stored{QStringLiteral("32010000"),
                                     QStringLiteral("江苏省南京市食品药品监督管理局"), savedIp}));
}

void OptionTest::otherAddressAsksOnEverySave() {
    TestRegister store;
    const QString other = QStringLiteral("http://10.0.0.1/data/uploadServlet?action=upload");
    ::store({QString(), QString(), other});
    MessageRecorder boxes;
    for (int opening = 1; opening <= 2; ++opening) {
        const int closed = openSettings([&](QDialog& dialog) { click(dialog, "BitBtn1"); });
        QCOMPARE(closed, int(QDialog::Accepted));
        // The recorder spans both openings, so its count is 1 after the first save and 2 after the
        // second: confirming an address once does not silence the question later.
        QCOMPARE(boxes.boxes().size(), opening);
        QCOMPARE(boxes.boxes().last().caption, QStringLiteral("确认"));
    }
    QCOMPARE(TSystemInfo::instance().GetIp(), other);
}

void OptionTest::decliningTheQuestionStoresNothing() {
    TestRegister store;
    const Stored before{QStringLiteral("32010000"), QStringLiteral("原发证机关"),
                        QStringLiteral("http://10.0.0.1/data/uploadServlet?action=upload")};
    ::store(before);
    MessageRecorder boxes;

    const int closed = openSettings([&](QDialog& dialog) {
        choose(list(dialog, "z1"), QStringLiteral("44000000"));
        // The answer is queued before the click, because the question comes up and is answered
        // while the click is being handled.
        boxes.answerNext(QMessageBox::No);
        click(dialog, "BitBtn1");
        QVERIFY(dialog.isVisible());
        QCOMPARE(boxes.boxes().size(), 1);
        COMPARE_STORED(stored(), before);
        QLineEdit* ip = edit(dialog, "edtIp");
        // Declining puts the default address back and locks the box again, but keeps the dialog
        // open and the province just chosen.
        QCOMPARE(ip->text(), defaultUrl());
        QVERIFY(ip->isReadOnly());
        QCOMPARE(ip->palette().color(QPalette::Base), dialog.palette().color(QPalette::Window));
        QVERIFY(button(dialog, "btnModify")->isEnabled());
        QVERIFY(!button(dialog, "btnDefault")->isEnabled());
        QCOMPARE(chosen(list(dialog, "z1")), QStringLiteral("广东省|44000000"));

        // With the default address back, the next save asks nothing.
        click(dialog, "BitBtn1");
    });
    QCOMPARE(closed, int(QDialog::Accepted));
    // Still one box in total: the second save added no question, and it stored the new province
    // together with the default address.
    QCOMPARE(boxes.boxes().size(), 1);
    COMPARE_STORED(stored(), (Stored{QStringLiteral("44000000"),
                                     QStringLiteral("广东省食品药品监督管理局"), defaultUrl()}));
}

void OptionTest::emptyAddressIsRefused_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty") << "";
    QTest::newRow("only spaces") << "   ";
}

void OptionTest::emptyAddressIsRefused() {
    QFETCH(QString, typed);
    TestRegister store;
    const Stored before{QStringLiteral("32010000"), QStringLiteral("原发证机关"), defaultUrl()};
    ::store(before);
    MessageRecorder boxes;

    const int closed = openSettings([&](QDialog& dialog) {
        choose(list(dialog, "z1"), QStringLiteral("44000000"));
        unlockAndType(dialog, typed);
        click(dialog, "BitBtn1");
        // A refused save leaves the input alone, so the spaces typed are still in the box and the
        // chosen province is kept.
        QCOMPARE(edit(dialog, "edtIp")->text(), typed);
        QCOMPARE(chosen(list(dialog, "z1")), QStringLiteral("广东省|44000000"));
    });
    QCOMPARE(closed, kStillOpen);
    // The empty address is caught before the question about a changed address: the only box is the
    // warning.
    QCOMPARE(boxes.boxes().size(), 1);
    const MessageBoxRequest& box = boxes.boxes().first();
    QCOMPARE(box.text, QStringLiteral("请输入服务器地址！"));
    QCOMPARE(box.caption, QStringLiteral("失败"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::Ok);
    COMPARE_STORED(stored(), before);
}

void OptionTest::emptyAddressAtOpeningIsStoredAtOnce() {
    // Nothing is stored beforehand, so the dialog opens on an empty address.
    TestRegister store;
    MessageRecorder boxes;
    const int closed = openSettings([&](QDialog& dialog) {
        // The default is already in the settings while the dialog is still open and before any
        // button is pressed. Closing with BitBtn2 does not take it back.
        QCOMPARE(TSystemInfo::instance().GetIp(), defaultUrl());
        QCOMPARE(edit(dialog, "edtIp")->text(), defaultUrl());
        QVERIFY(!button(dialog, "btnDefault")->isEnabled());
        click(dialog, "BitBtn2");
    });
    QCOMPARE(closed, int(QDialog::Rejected));
    QCOMPARE(boxes.boxes().size(), 0);
    COMPARE_STORED(stored(), (Stored{QString(), QString(), defaultUrl()}));
    // Writing the address at opening must leave a single settings row, not add a second one.
    QCOMPARE(TShare::instance().QueryCount(store.dm().adoqryTmp, "SELECT count(*) FROM S_config"),
             1);
}

void OptionTest::closingStoresNothing_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("close button") << false;
    QTest::newRow("Escape") << true;
}

void OptionTest::closingStoresNothing() {
    QFETCH(bool, escape);
    TestRegister store;
    const Stored before{QStringLiteral("32010000"), QStringLiteral("原发证机关"), defaultUrl()};
    ::store(before);
    MessageRecorder boxes;

    const int closed = openSettings([&](QDialog& dialog) {
        // Zone, authority name and address are all changed first, so the comparison at the end
        // would notice any one of them being written.
        choose(list(dialog, "z1"), QStringLiteral("11000000"));
        choose(list(dialog, "z2"), QStringLiteral("11010000"));
        unlockAndType(dialog, QStringLiteral("http://10.0.0.1/"));
        if (escape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            click(dialog, "BitBtn2");
    });
    QCOMPARE(closed, int(QDialog::Rejected));
    QCOMPARE(boxes.boxes().size(), 0);
    COMPARE_STORED(stored(), before);
}

void OptionTest::saveFailureKeepsTheDialogOpen() {
    TestRegister store;
    ::store({QString(), QStringLiteral("原发证机关"), defaultUrl()});
    // The trigger makes each later UPDATE of S_config fail with the text "disk full", so the
    // settings have to be stored before it is created. The stored address is not empty, so the
    // dialog does not have to write a default one on opening.
    TShare::instance().ExecuteStatement(store.dm().adoqryTmp,
                                        "CREATE TRIGGER fail BEFORE UPDATE ON S_config BEGIN "
                                        "SELECT RAISE(ABORT, 'disk full'); END");
    MessageRecorder boxes;
    const int closed = openSettings([&](QDialog& dialog) {
        choose(list(dialog, "z1"), QStringLiteral("44000000"));
        click(dialog, "BitBtn1");
    });
    QCOMPARE(closed, kStillOpen);
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes().first().caption, QStringLiteral("Pelvaris"));
    // The database's own error text has to reach the operator within the message.
    QVERIFY(boxes.boxes().first().text.contains(QStringLiteral("disk full")));
}

void OptionTest::addressBoxLocking_data() {
    QTest::addColumn<QString>("storedIp");
    QTest::addColumn<bool>("defaultEnabled");
    QTest::newRow("default address") << defaultUrl() << false;
    // Counts as the default, so btnDefault is disabled, yet the box shows the address with its
    // blanks, exactly as stored.
    QTest::newRow("default with blanks around") << " " + defaultUrl() + " " << false;
    QTest::newRow("other address") << "http://10.0.0.1/" << true;
}

void OptionTest::addressBoxLocking() {
    QFETCH(QString, storedIp);
    QFETCH(bool, defaultEnabled);
    TestRegister store;
    MessageRecorder boxes;
    ::store({QString(), QString(), storedIp});

    openSettings([&](QDialog& dialog) {
        QLineEdit* ip = edit(dialog, "edtIp");
        QPushButton* modify = button(dialog, "btnModify");
        QPushButton* reset = button(dialog, "btnDefault");
        const QColor dialogColour = dialog.palette().color(QPalette::Window);
        const QColor normalColour = dialog.palette().color(QPalette::Base);
        // The colour checks below tell a locked box from an unlocked one only if these two colours
        // differ.
        QVERIFY(dialogColour != normalColour);

        QCOMPARE(ip->text(), storedIp);
        QVERIFY(ip->isReadOnly());
        QCOMPARE(ip->palette().color(QPalette::Base), dialogColour);
        QVERIFY(modify->isEnabled());
        QCOMPARE(reset->isEnabled(), defaultEnabled);
        // A read-only box ignores typed keys, so the text must stay the same.
        QTest::keyClicks(ip, QStringLiteral("x"));
        QCOMPARE(ip->text(), storedIp);

        click(dialog, "btnModify");
        QVERIFY(!ip->isReadOnly());
        QCOMPARE(ip->palette().color(QPalette::Base), normalColour);
        QVERIFY(!modify->isEnabled());
        // Unlocking enables btnDefault even when the address already is the default, because that
        // button is also the way to lock the box again.
        QVERIFY(reset->isEnabled());
        QCOMPARE(dialog.focusWidget(), ip);
        QCOMPARE(ip->selectedText(), storedIp);
        // The whole address is selected after unlocking, so typing at once would replace it. End
        // drops the selection and the x is appended.
        QTest::keyClick(ip, Qt::Key_End);
        QTest::keyClicks(ip, QStringLiteral("x"));
        QCOMPARE(ip->text(), storedIp + QLatin1Char('x'));

        click(dialog, "btnDefault");
        QCOMPARE(ip->text(), defaultUrl());
        QVERIFY(ip->isReadOnly());
        QCOMPARE(ip->palette().color(QPalette::Base), dialogColour);
        QVERIFY(modify->isEnabled());
        QVERIFY(!reset->isEnabled());
    });
    // Nothing but the buttons' work: the stored address is untouched.
    QCOMPARE(TSystemInfo::instance().GetIp(), storedIp);
    QCOMPARE(boxes.texts(), QStringList());
}

void OptionTest::portBoxTakesOnlyDigits() {
    TestRegister store;
    MessageRecorder boxes;
    openSettings([&](QDialog& dialog) {
        QLineEdit* port = edit(dialog, "edtPort");
        // The port box and its label are hidden, but QTest sends its keys straight to the widget,
        // so the filter can still be tested.
        QVERIFY(!port->isVisible());
        QVERIFY(!control<QLabel>(dialog, "lblPort")->isVisible());
        QTest::keyClicks(port, QStringLiteral("a1b-2 c3"));
        QCOMPARE(port->text(), QStringLiteral("123"));
        QTest::keyClick(port, Qt::Key_Backspace);
        QCOMPARE(port->text(), QStringLiteral("12"));
        // The box holds "12" and takes no more than six characters, so of 345678 only 3456 gets
        // in.
        QTest::keyClicks(port, QStringLiteral("345678"));
        QCOMPARE(port->text(), QStringLiteral("123456"));
    });
    QCOMPARE(boxes.texts(), QStringList());
}

void OptionTest::enterInABoxDoesNothing_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("unlocked");
    QTest::newRow("authority") << "edtMONITOR_ORG_NAME" << false;
    QTest::newRow("province list") << "z1" << false;
    QTest::newRow("unlocked address") << "edtIp" << true;
}

// No button of the dialog is pressed by Enter.
void OptionTest::enterInABoxDoesNothing() {
    QFETCH(QString, box);
    QFETCH(bool, unlocked);
    TestRegister store;
    MessageRecorder boxes;
    ::store({"32010000", QStringLiteral("某局"), "http://10.0.0.1/"});
    const Stored before = stored();
    const int closed = openSettings([&](QDialog& dialog) {
        // In a QDialog, Enter in a box presses the default or auto-default button. QPushButtons in
        // a dialog are auto-default unless told otherwise, so each button is checked for having
        // both turned off.
        for (QPushButton* each : dialog.findChildren<QPushButton*>()) {
            QVERIFY2(!each->isDefault() && !each->autoDefault(), qPrintable(each->objectName()));
        }
        if (unlocked) click(dialog, "btnModify");
        QWidget* target = control(dialog, box);
        target->setFocus();
        // Return and the keypad's Enter are separate key codes in Qt, so both are tried.
        for (auto key : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(target, key);
        // Had Enter pressed btnModify, a locked box would now be open; had it pressed btnDefault,
        // the unlocked one would be locked.
        QCOMPARE(edit(dialog, "edtIp")->isReadOnly(), !unlocked);
        QCOMPARE(button(dialog, "btnModify")->isEnabled(), !unlocked);
    });
    QCOMPARE(closed, kStillOpen);
    QCOMPARE(boxes.texts(), QStringList());
    COMPARE_STORED(stored(), before);
}

void OptionTest::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("spoken");
    QTest::addColumn<QRect>("geometry");

    // An empty geometry {} skips the position and size checks, and a height of 0 skips only the
    // height. Positions are relative to the parent widget, so boxes in different groups can share
    // 112,24.
    auto row = [](const char* tag, const char* name, const char* caption, const char* spoken,
                  QRect geometry) {
        QTest::newRow(tag) << QString::fromLatin1(name) << QString::fromUtf8(caption)
                           << QString::fromUtf8(spoken) << geometry;
    };
    row("zone group", "grpZone", "地区", "地区", {8, 8, 377, 129});
    row("province label", "lblZ1", "所在的省：", "所在的省：", {});
    row("city label", "lblZ2", "所在的市：", "所在的市：", {});
    row("district label", "lblZ3", "所在的区县：", "所在的区县：", {});
    row("province", "z1", "", "所在的省", {112, 24, 249, 0});
    row("city", "z2", "", "所在的市", {112, 56, 249, 0});
    row("district", "z3", "", "所在的区县", {112, 88, 249, 0});
    row("authority group", "grpMonitorOrg", "发证机关", "发证机关", {8, 145, 377, 60});
    row("authority label", "lblMonitorOrg", "发证机关：", "发证机关：", {});
    row("authority", "edtMONITOR_ORG_NAME", "", "发证机关", {112, 24, 249, 0});
    row("network group", "grpNetwork", "网络参数", "网络参数", {8, 212, 377, 89});
    row("address label", "lblIp", "服务器地址：", "服务器地址：", {});
    row("address", "edtIp", "", "服务器地址", {112, 24, 249, 0});
    row("port label", "lblPort", "端口：", "端口：", {});
    row("port", "edtPort", "", "端口", {});
    // The caption carries the shortcut "&M", while the name given to screen readers leaves it out.
    // Lists and edit boxes have no caption of their own and are announced by their label's text
    // without the colon.
    row("modify", "btnModify", "修改... &M", "修改...", {112, 56, 75, 25});
    row("default", "btnDefault", "默认值 &D", "默认值", {192, 56, 75, 25});
    row("save", "BitBtn1", "保存 &S", "保存", {216, 325, 75, 25});
    row("close", "BitBtn2", "关闭 &C", "关闭", {296, 325, 75, 25});
}

void OptionTest::controls() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, spoken);
    QFETCH(QRect, geometry);
    TestRegister store;
    MessageRecorder boxes;
    // Built directly instead of through openSettings(), so show() returns at once and no driver is
    // needed. It is declared after the register and is therefore destroyed before it.
    TfrmOption dialog;
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("设置"));
    QCOMPARE(dialog.size(), QSize(394, 367));
    // Equal minimum and maximum sizes mean that the dialog cannot be resized.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());

    auto* widget = dialog.findChild<QWidget*>(name);
    QVERIFY(widget);
    // At most one of these casts succeeds. For lists and edit boxes none does, so their empty
    // caption is not compared.
    if (auto* group = qobject_cast<QGroupBox*>(widget)) QCOMPARE(group->title(), caption);
    if (auto* label = qobject_cast<QLabel*>(widget)) QCOMPARE(label->text(), caption);
    if (auto* push = qobject_cast<QPushButton*>(widget)) QCOMPARE(push->text(), caption);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), spoken);
    if (!geometry.isNull()) {
        QCOMPARE(widget->pos(), geometry.topLeft());
        QCOMPARE(widget->width(), geometry.width());
        if (geometry.height() > 0) QCOMPARE(widget->height(), geometry.height());
    }
    dialog.reject();
    QCOMPARE(boxes.texts(), QStringList());
}

void OptionTest::centredOnItsOwner() {
    TestRegister store;
    MessageRecorder boxes;
    QWidget owner;
    owner.setGeometry(200, 150, 900, 700);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // ShowSettingsDialog() is given no owner, so this window is made the active one before the
    // dialog opens.
    owner.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&owner));
    // For the geometry requested above this is about 649,499. It is read back from the window,
    // which the window system may have placed elsewhere.
    const QPoint centre = owner.geometry().center();

    DialogDriver driver;
    QPoint shownAt;
    driver.then([&](QDialog& dialog) {
        // Taken inside the callback, while the dialog is on screen.
        shownAt = dialog.geometry().center();
        return int(QDialog::Rejected);
    });
    TShare::instance().ShowSettingsDialog();
    // The horizontal and vertical offsets are added together: 25 across and 15 down still passes,
    // 25 and 16 does not.
    QVERIFY2((shownAt - centre).manhattanLength() <= 40,
             qPrintable(QStringLiteral("centre %1,%2").arg(shownAt.x()).arg(shownAt.y())));
    QCOMPARE(boxes.texts(), QStringList());
}

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(OptionTest)
#include "option_test.moc"
