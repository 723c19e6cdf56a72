/*
 * Checks that requests made through TShare open real Qt windows and bring their result back to the
 * caller. The widget side is installed once, before the first test. The calls block while a window
 * is open, so whatever answers it is set up beforehand.
 */
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/Share.h"
#include "core/Translations.h"
#include "register/WidgetModal.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TestFolder.h"

// The windows' side of the modal seam: the real boxes and the settings
// dialog that every layer's requests open.
class WidgetModalTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots, so the installed functions serve all of them.
    void initTestCase() { WidgetModal::install(); }

    void confirmAnswersYesOnEnter();
    void settingsDialogIsTheOfficeSettings_data();
    void settingsDialogIsTheOfficeSettings();
};

// The real box, in Chinese: Enter at once presses the default button Yes.
void WidgetModalTest::confirmAnswersYesOnEnter() {
    InstallChineseTranslations();
    QString yesText;
    // Confirm() blocks in the box's own event loop. A zero timer started before it fires there,
    // when the box is already the active modal window.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        // Copied now, because the box is no longer available once Confirm() has returned.
        yesText = box->button(QMessageBox::Yes)->text();
        QCOMPARE(box->windowTitle(), QStringLiteral("确认"));
        QTest::keyClick(box, Qt::Key_Return);
    });
    QVERIFY(TShare::instance().Confirm(QStringLiteral("继续吗？"), QStringLiteral("确认")));
    QVERIFY2(yesText.contains(QStringLiteral("是")), qPrintable(yesText));
}

void WidgetModalTest::settingsDialogIsTheOfficeSettings_data() {
    QTest::addColumn<int>("closedAs");
    QTest::newRow("saved") << int(QDialog::Accepted);
    QTest::newRow("cancelled") << int(QDialog::Rejected);
}

void WidgetModalTest::settingsDialogIsTheOfficeSettings() {
    QFETCH(int, closedAs);
    TestRegister office;
    MessageRecorder boxes;
    DialogDriver dialogs;
    // Closes the dialog with the row's code, which must come back unchanged from
    // ShowSettingsDialog(): 1 for accepted, 0 for rejected.
    dialogs.then([closedAs](QDialog&) { return closedAs; });
    QCOMPARE(TShare::instance().ShowSettingsDialog(), closedAs);
    QCOMPARE(dialogs.opened(), QStringList{QStringLiteral("TfrmOption")});
    // Neither way of closing the dialog may bring up a message box.
    QCOMPARE(boxes.texts(), QStringList());
}

QTEST_MAIN(WidgetModalTest)
#include "widget_modal_test.moc"
