/*
 * Puts up the question an import asks about a clashing licence record and checks its layout, its
 * return codes and the two flags it leaves in TSystemInfo. The answering tests go through ask(),
 * which registers a handler with DialogDriver, asks the question and packs the outcome into an
 * Answer. Their tables hold one operator action per row, a button or a key, with the expected code
 * and flags. The flags live in a singleton that outlasts each test, so ask() sets them anew before
 * every question.
 */
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/SystemInfo.h"
#include "exchange/ImportRecord.h"
#include "register/OverrideOrIgnore.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"

namespace {

// What one question left behind: the return code, both flags, and the texts of the two boxes as
// the operator saw them.
struct Answer {
    // No test expects -1, so an answer that was never filled in cannot pass for a real one.
    int result = -1;
    bool overrideAll = false;
    bool ignoreAll = false;
    QString number;
    QString name;
};

// buttons() expects these same two values back from Edit1 and Edit2, so a change here has to be
// made there too.
THickeyInfo clashing() {
    THickeyInfo record;
    record.LICENSE_NUM = QStringLiteral("京AA0010001");
    record.CORP_NAME = QStringLiteral("北京同仁堂医药有限公司");
    return record;
}

// Asks once with both flags set beforehand (each answer sets both) and lets
// `act` answer the shown dialog as the operator would.
Answer ask(const std::function<void(QDialog&)>& act) {
    DialogDriver dialogs;
    Answer answer;
    // The handler must be registered before AskOverrideOrIgnore is called, because that call
    // returns only once the question has been answered.
    dialogs.then([&](QDialog& dialog) {
        // Qt reports a focus widget only while one of the program's windows is active, and key()
        // sends its keystrokes to that widget.
        QApplication::setActiveWindow(&dialog);
        if (!QTest::qWaitForWindowActive(&dialog)) qWarning("dialog not active");
        // The boxes are read before `act` runs, since `act` normally closes the dialog.
        answer.number = control<QLineEdit>(dialog, "Edit1")->text();
        answer.name = control<QLineEdit>(dialog, "Edit2")->text();
        act(dialog);
        // Passes on the code the dialog set by itself instead of choosing one for it.
        return dialog.result();
    });
    TSystemInfo& info = TSystemInfo::instance();
    // Starting from true makes clearing visible: after 覆盖 both flags must be false, which would
    // prove nothing had they been false before. A flag that is still true afterwards was left
    // alone or set by the answer.
    info.OverrideAll = true;
    info.IgnoreAll = true;
    answer.result = AskOverrideOrIgnore(clashing());
    answer.overrideAll = info.OverrideAll;
    answer.ignoreAll = info.IgnoreAll;
    return answer;
}

// Sends the key where a real keystroke would go, to the focused widget, or to the dialog itself
// when nothing has the focus.
void key(QDialog& dialog, int keyCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &dialog;
    QTest::keyClick(target, Qt::Key(keyCode), modifiers);
}

}  // namespace

// Qt Test calls the private slots in the order declared here; a slot ending in _data fills the
// table for the slot of the same name, which then runs once per row.
class OverrideOrIgnoreTest : public QObject {
    Q_OBJECT
private slots:
    void dialogAsDesigned();
    void buttons_data();
    void buttons();
    void keys_data();
    void keys();
    void windowManagerCloseIgnoresThisRecordOnly();
};

void OverrideOrIgnoreTest::dialogAsDesigned() {
    TfrmOverrideOrIgnore dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("frmOverrideOrIgnore"));
    QCOMPARE(dialog.size(), QSize(416, 125));
    // Equal minimum and maximum sizes mean that the operator cannot resize the window.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QVERIFY(dialog.windowTitle().isEmpty());
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowSystemMenuHint));
    QVERIFY(dialog.isModal());
    // Geometry is x, y, width, height. The buttons stand 7 pixels apart: the first ends at 8 + 65
    // = 73 and the next begins at 80, while the last ends at 344 + 65 = 409 in a window 416 wide.
    const struct {
        const char* name;
        const char* caption;
        QRect geometry;
    } buttons[] = {{"BitBtn4", "覆盖", {8, 80, 65, 25}},
                   {"BitBtn5", "忽略", {80, 80, 65, 25}},
                   {"BitBtn1", "全部覆盖 &O", {152, 80, 89, 25}},
                   {"BitBtn2", "全部忽略 &I", {248, 80, 89, 25}},
                   {"BitBtn3", "取消 &C", {344, 80, 65, 25}}};
    for (const auto& b : buttons) {
        auto* button = control<QPushButton>(dialog, b.name);
        QCOMPARE(button->text(), QString::fromUtf8(b.caption));
        QCOMPARE(button->geometry(), b.geometry);
    }
    // The default button is the one Enter presses while a text box has the focus; the row "Enter
    // in a box" in keys_data() relies on it.
    QVERIFY(control<QPushButton>(dialog, "BitBtn4")->isDefault());
    for (const char* name : {"Edit1", "Edit2"}) {
        auto* box = control<QLineEdit>(dialog, name);
        QVERIFY(box->isReadOnly());
        QCOMPARE(box->x(), 120);
        QCOMPARE(box->width(), 241);
        // The read-only boxes are filled with the window's background colour, not the usual white
        // of an input field.
        QCOMPARE(box->palette().color(QPalette::Base), box->palette().color(QPalette::Window));
    }
    QCOMPARE(control<QLineEdit>(dialog, "Edit1")->y(), 8);
    QCOMPARE(control<QLineEdit>(dialog, "Edit2")->y(), 40);
    // Tab order from the first button round to the second box.
    QStringList order;
    QWidget* w = control<QPushButton>(dialog, "BitBtn1");
    // Seven steps cover five buttons and two boxes. The focus chain is a ring that also passes
    // widgets taking no focus, and the inner loop skips those.
    for (int i = 0; i < 7; ++i, w = w->nextInFocusChain()) {
        while (w->focusPolicy() == Qt::NoFocus) w = w->nextInFocusChain();
        order << w->objectName();
    }
    QCOMPARE(order, QStringList(
                        {"BitBtn1", "BitBtn2", "BitBtn3", "BitBtn4", "BitBtn5", "Edit1", "Edit2"}));
}

// The code alone does not tell the answers apart: 覆盖 and 全部覆盖 both give 1 and differ only in
// OverrideAll, while 忽略 and 取消 both give 2 with no flag. Only 全部忽略 has a code of its own, 9.
void OverrideOrIgnoreTest::buttons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("overrideAll");
    QTest::addColumn<bool>("ignoreAll");
    QTest::newRow("覆盖") << "BitBtn4" << 1 << false << false;
    QTest::newRow("忽略") << "BitBtn5" << 2 << false << false;
    QTest::newRow("全部覆盖") << "BitBtn1" << 1 << true << false;
    QTest::newRow("全部忽略") << "BitBtn2" << 9 << false << true;
    QTest::newRow("取消") << "BitBtn3" << 2 << false << false;
}

void OverrideOrIgnoreTest::buttons() {
    QFETCH(QString, button);
    QFETCH(int, result);
    QFETCH(bool, overrideAll);
    QFETCH(bool, ignoreAll);
    const Answer answer =
        ask([&](QDialog& dialog) { click(control<QPushButton>(dialog, button)); });
    QCOMPARE(answer.result, result);
    QCOMPARE(answer.overrideAll, overrideAll);
    QCOMPARE(answer.ignoreAll, ignoreAll);
    QCOMPARE(answer.number, QStringLiteral("京AA0010001"));
    QCOMPARE(answer.name, QStringLiteral("北京同仁堂医药有限公司"));
}

void OverrideOrIgnoreTest::keys_data() {
    QTest::addColumn<QString>("focus");  // empty: as the dialog opens
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("overrideAll");
    QTest::addColumn<bool>("ignoreAll");
    const int none = Qt::NoModifier;
    const int alt = Qt::AltModifier;
    // The focus starts on BitBtn1, so Enter presses 全部覆盖 although BitBtn4 is the default button.
    QTest::newRow("Enter at once") << "" << int(Qt::Key_Return) << none << 1 << true << false;
    QTest::newRow("Space at once") << "" << int(Qt::Key_Space) << none << 1 << true << false;
    // Escape counts as 全部忽略 (9 with IgnoreAll), not as 取消 (2).
    QTest::newRow("Escape") << "" << int(Qt::Key_Escape) << none << 9 << false << true;
    QTest::newRow("Enter on 忽略")
        << "BitBtn5" << int(Qt::Key_Return) << none << 2 << false << false;
    QTest::newRow("Enter in a box")
        << "Edit1" << int(Qt::Key_Return) << none << 1 << false << false;
    QTest::newRow("Escape in a box")
        << "Edit2" << int(Qt::Key_Escape) << none << 9 << false << true;
    // Started from a text box to show that the access key works wherever the focus is.
    QTest::newRow("Alt+O") << "Edit2" << int(Qt::Key_O) << alt << 1 << true << false;
    QTest::newRow("Alt+I") << "" << int(Qt::Key_I) << alt << 9 << false << true;
    QTest::newRow("Alt+C") << "" << int(Qt::Key_C) << alt << 2 << false << false;
}

void OverrideOrIgnoreTest::keys() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, result);
    QFETCH(bool, overrideAll);
    QFETCH(bool, ignoreAll);
    QString focusedAtOpen;
    const Answer answer = ask([&](QDialog& dialog) {
        // Noted before the focus is moved and compared only after ask() has returned, because a
        // failing QCOMPARE in here would leave just the lambda and not the test.
        focusedAtOpen =
            QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
        if (!focus.isEmpty()) control(dialog, focus)->setFocus();
        ::key(dialog, key, Qt::KeyboardModifiers(modifiers));
        // An access key presses its button the way a click looks: a moment later.
        if (!QTest::qWaitFor([&] { return !dialog.isVisible(); }, 2000)) qWarning("not pressed");
    });
    QCOMPARE(focusedAtOpen, QStringLiteral("BitBtn1"));
    QCOMPARE(answer.result, result);
    QCOMPARE(answer.overrideAll, overrideAll);
    QCOMPARE(answer.ignoreAll, ignoreAll);
}

// Closing the window gives 2 like 取消, but both flags keep the true that ask() gave them, whereas
// 取消 clears them.
void OverrideOrIgnoreTest::windowManagerCloseIgnoresThisRecordOnly() {
    const Answer answer = ask([](QDialog& dialog) { dialog.close(); });
    QCOMPARE(answer.result, 2);
    QVERIFY(answer.overrideAll);
    QVERIFY(answer.ignoreAll);
}

QTEST_MAIN(OverrideOrIgnoreTest)
#include "override_or_ignore_test.moc"
