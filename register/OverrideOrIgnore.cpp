/*
 * Asks the operator about one clashing import record and hands the answer back by two ways: the
 * dialog's result code and the flags OverrideAll and IgnoreAll of TSystemInfo. AskOverrideOrIgnore
 * fills the two boxes and runs the dialog. Each button's slot goes through answer(), which writes
 * both flags before it ends the dialog, while reject() ends it with the flags as they were. The
 * caller must read code and flags together, since 1 alone does not tell one record from all.
 */
#include "register/OverrideOrIgnore.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/SystemInfo.h"
#include "exchange/ImportRecord.h"
#include "register/WidgetModal.h"

namespace {

// The accessible name is passed apart because a caption may carry a shortcut mark, as "全部覆盖 &O"
// does for Alt+O. The parent owns the button.
QPushButton* addButton(QWidget* parent, const char* name, const QString& caption,
                       const QString& accessibleName, int left, int width) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(accessibleName);
    button->setGeometry(left, 80, width, 25);
    return button;
}

QLineEdit* addBox(QWidget* parent, const char* name, const QString& accessibleName, int top) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAccessibleName(accessibleName);
    box->setGeometry(120, top, 241, 21);
    box->setReadOnly(true);
    // The palette is a copy, so it must be set back; the box then has the window's colour and
    // still lets its text be selected.
    QPalette face = box->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Window));
    box->setPalette(face);
    return box;
}

QLabel* addLabel(QWidget* parent, const char* name, const QString& caption, int top) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    // The label ends at 48 + 72 = 120, where the box begins, and the 3 pixels centre its 16 in the
    // box's 21.
    label->setGeometry(48, top + 3, 72, 16);
    return label;
}

}  // namespace

TfrmOverrideOrIgnore::TfrmOverrideOrIgnore(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmOverrideOrIgnore"));
    setWindowTitle(QString());
    setFixedSize(416, 125);
    setModal(true);

    QLabel* Label1 = addLabel(this, "Label1", QStringLiteral("许可证号："), 8);
    QLabel* Label2 = addLabel(this, "Label2", QStringLiteral("企业名称："), 40);
    BitBtn1 = addButton(this, "BitBtn1", QStringLiteral("全部覆盖 &O"), QStringLiteral("全部覆盖"),
                        152, 89);
    BitBtn2 = addButton(this, "BitBtn2", QStringLiteral("全部忽略 &I"), QStringLiteral("全部忽略"),
                        248, 89);
    BitBtn3 =
        addButton(this, "BitBtn3", QStringLiteral("取消 &C"), QStringLiteral("取消"), 344, 65);
    BitBtn4 = addButton(this, "BitBtn4", QStringLiteral("覆盖"), QStringLiteral("覆盖"), 8, 65);
    BitBtn5 = addButton(this, "BitBtn5", QStringLiteral("忽略"), QStringLiteral("忽略"), 80, 65);
    // Enter presses this button while no button has the focus; a focused push button of a dialog
    // takes Enter itself.
    BitBtn4->setDefault(true);
    Edit1 = addBox(this, "Edit1", QStringLiteral("许可证号"), 8);
    Edit2 = addBox(this, "Edit2", QStringLiteral("企业名称"), 40);
    Label1->setBuddy(Edit1);
    Label2->setBuddy(Edit2);

    // Tab starts at BitBtn1, although BitBtn4 and BitBtn5 stand to its left.
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);
    setTabOrder(BitBtn3, BitBtn4);
    setTabOrder(BitBtn4, BitBtn5);
    setTabOrder(BitBtn5, Edit1);
    setTabOrder(Edit1, Edit2);

    connect(BitBtn1, &QPushButton::clicked, this, &TfrmOverrideOrIgnore::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmOverrideOrIgnore::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TfrmOverrideOrIgnore::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TfrmOverrideOrIgnore::BitBtn4Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TfrmOverrideOrIgnore::BitBtn5Click);
}

// Both flags are written on every answer, so a true left by an earlier one is cleared. They are
// set before done(), which lets the waiting caller go on.
void TfrmOverrideOrIgnore::answer(int result, bool overrideAll, bool ignoreAll) {
    TSystemInfo& info = TSystemInfo::instance();
    info.OverrideAll = overrideAll;
    info.IgnoreAll = ignoreAll;
    done(result);
}

void TfrmOverrideOrIgnore::BitBtn1Click() { answer(1, true, false); }
void TfrmOverrideOrIgnore::BitBtn2Click() { answer(9, false, true); }
void TfrmOverrideOrIgnore::BitBtn3Click() { answer(2, false, false); }
void TfrmOverrideOrIgnore::BitBtn4Click() { answer(1, false, false); }
void TfrmOverrideOrIgnore::BitBtn5Click() { answer(2, false, false); }

// The base class would end with 0, a code that is not among the answers.
void TfrmOverrideOrIgnore::reject() { done(2); }

void TfrmOverrideOrIgnore::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape stands for BitBtn2 and so gives 9 with IgnoreAll set; left to QDialog it would
        // call reject() and give 2.
        BitBtn2->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmOverrideOrIgnore::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    BitBtn1->setFocus();
}

int AskOverrideOrIgnore(const THickeyInfo& record) {
    TfrmOverrideOrIgnore dialog(Modal::currentOwner());
    dialog.Edit1->setText(record.LICENSE_NUM);
    dialog.Edit2->setText(record.CORP_NAME);
    // setText leaves the cursor at the end, which would show only the tail of a long text.
    dialog.Edit1->setCursorPosition(0);
    dialog.Edit2->setCursorPosition(0);
    return Modal::execDialog(dialog);
}
