/*
 * Checks what callers of Modal and TShare get back when nobody can answer: a message box yields a
 * button, a file choice an empty path, the settings dialog 0 and a confirmation false. The runner
 * is shared state, so it is cleared once before the test functions.
 */
#include <QTest>

#include "core/Modal.h"
#include "core/Share.h"

// Below the windows, with no runner installed, nothing modal is shown and
// nothing waits for an operator.
class ModalTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before the first test function, so each case starts with no runner.
    void initTestCase() { Modal::install(nullptr); }

    void boxWithoutRunnerTakesItsDefault_data();
    void boxWithoutRunnerTakesItsDefault();
    void dialogsWithoutRunnerAreCancelled();
};

void ModalTest::boxWithoutRunnerTakesItsDefault_data() {
    QTest::addColumn<BoxButtons>("buttons");
    QTest::addColumn<BoxButton>("defaultButton");
    QTest::addColumn<BoxButton>("answer");
    // No default is named here, so the box's single button is the answer.
    QTest::newRow("OK box") << BoxButtons(BoxButton::Ok) << BoxButton::None << BoxButton::Ok;
    QTest::newRow("question, Yes the default")
        << (BoxButton::Yes | BoxButton::No) << BoxButton::Yes << BoxButton::Yes;
    // Same buttons as the row before; the answer follows the default, not a fixed Yes.
    QTest::newRow("question, No the default")
        << (BoxButton::Yes | BoxButton::No) << BoxButton::No << BoxButton::No;
}

void ModalTest::boxWithoutRunnerTakesItsDefault() {
    QFETCH(BoxButtons, buttons);
    QFETCH(BoxButton, defaultButton);
    QFETCH(BoxButton, answer);
    const BoxRequest request{QStringLiteral("正文"), QStringLiteral("标题"), BoxIcon::Question,
                             buttons, defaultButton};
    QCOMPARE(Modal::showMessage(request), answer);
}

void ModalTest::dialogsWithoutRunnerAreCancelled() {
    const FileChoice choice =
        Modal::chooseFileAndFilter({false, QStringLiteral("打开"), {}, {}, {}, false});
    QVERIFY(choice.path.isEmpty());
    QVERIFY(Modal::chooseFile({true, QStringLiteral("保存"), {}, {}, {}, true}).isEmpty());
    QCOMPARE(TShare::instance().ShowSettingsDialog(), 0);
    QVERIFY(!TShare::instance().Confirm(QStringLiteral("继续吗？"), QStringLiteral("确认"), false));
}

QTEST_MAIN(ModalTest)
#include "modal_test.moc"
