/*
 * Exercises the import progress window and its gauge without running an import. Most tests put the
 * window up through Shown, report to it as a job would and read the widgets back. Texts and
 * positions are looked at after unitBoundary or flush, the calls that bring reports to the screen,
 * while a wish to stop is read from aborted. The gauge is also tested alone, with job sizes beyond
 * the range of an int.
 */
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "core/Share.h"
#include "register/ImportProgress.h"
#include "register/ProgressGauge.h"
#include "register/WidgetModal.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"

namespace {

// The main window is declared first because it is the parent of the progress window. Members are
// destroyed in reverse, so the child detaches itself before its parent goes; in the other order
// the parent would try to delete a member.
struct Shown {
    QMainWindow main;
    TfrmImportProgress progress{&main};

    Shown() {
        // A fixed place and size give windowAsDesigned a known centre to compare with.
        main.setGeometry(100, 80, 758, 504);
        main.show();
        progress.ShowNow();
        QApplication::setActiveWindow(&progress);
        // Focus and key tests need an active window. A platform that does not activate it in time
        // gives a warning here, and the test goes on.
        if (!QTest::qWaitForWindowActive(&progress)) qWarning("progress window not active");
    }
    QLabel* label(const char* name) { return control<QLabel>(progress, name); }
    QPushButton* abortButton() { return control<QPushButton>(progress, "BitBtn1"); }
    ProgressGauge* gauge() { return control<ProgressGauge>(progress, "Gauge1"); }
};

}  // namespace

class ImportProgressTest : public QObject {
    Q_OBJECT
private slots:
    void windowAsDesigned();
    void showingZeroesTheBarAndEmptiesTheLog();
    void reportsAreShownOnTheFirstUnitAndOnFlush();
    void boxesAreOwnedAndSeeEverythingReported();
    void abortButtonAndKeys_data();
    void abortButtonAndKeys();
    void escapeDoesNothing();
    void closeFromOutsideAsksTheJobToStop();
    void hiddenCounterAndBar();
    void gauge_data();
    void gauge();
    void logContainsWhatWasAppended();
};

void ImportProgressTest::windowAsDesigned() {
    Shown w;
    TfrmImportProgress& p = w.progress;
    QCOMPARE(p.objectName(), QStringLiteral("frmImportProgress"));
    QCOMPARE(p.size(), QSize(464, 252));
    // Equal minimum and maximum sizes mean that the window cannot be resized.
    QCOMPARE(p.minimumSize(), p.maximumSize());
    QVERIFY(p.windowTitle().isEmpty());
    QVERIFY(p.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(p.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(p.windowFlags() & Qt::WindowSystemMenuHint));
    QVERIFY(!p.isModal());
    QVERIFY(!p.testAttribute(Qt::WA_DeleteOnClose));
    // The distance is the horizontal plus the vertical offset, so 2 and 2 pixels pass but 3 and 2
    // do not. The slack allows for rounding and window frames.
    QVERIFY((p.frameGeometry().center() - w.main.frameGeometry().center()).manhattanLength() <= 4);
    QCOMPARE(w.label("Label1")->text(), QStringLiteral("正在导入，请稍候..."));
    QCOMPARE(w.label("Label1")->geometry(), QRect(8, 16, 185, 16));
    QVERIFY(w.label("Label2")->text().isEmpty());
    QCOMPARE(w.label("Label2")->geometry(), QRect(176, 16, 273, 16));
    QCOMPARE(w.gauge()->geometry(), QRect(8, 40, 353, 20));
    QCOMPARE(w.gauge()->text(), QStringLiteral("0%"));
    QCOMPARE(w.gauge()->jobMaximum(), 100);
    QCOMPARE(w.abortButton()->text(), QStringLiteral("中止 &C"));
    QCOMPARE(w.abortButton()->geometry(), QRect(376, 37, 75, 25));
    auto* memo = control<QPlainTextEdit>(p, "Memo1");
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->geometry(), QRect(8, 72, 441, 169));
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The button has the focus from the start, so Enter and Space reach it without a click.
    QCOMPARE(QApplication::focusWidget(), w.abortButton());
    // The widest counter of a large job fits.
    w.progress.setCounterText(QStringLiteral("（共 100000 条，当前第 100000 条）"));
    // The label is read after a flush, which puts the new counter on the screen.
    w.progress.flush();
    // sizeHint is the width the text needs in the font in use, set against the label's fixed width
    // of 273.
    QVERIFY(w.label("Label2")->sizeHint().width() <= w.label("Label2")->width());
}

void ImportProgressTest::showingZeroesTheBarAndEmptiesTheLog() {
    QMainWindow main;
    TfrmImportProgress progress(&main);
    progress.setMaximum(10);
    progress.setPosition(7);
    progress.appendLog(QStringLiteral("前一次的行"));
    // ShowNow starts a new run: position 7 goes back to 0 and the old line disappears, but the
    // maximum of 10 stays. A maximum may therefore be set before showing, whereas a position or
    // log line would be lost.
    progress.ShowNow();
    QCOMPARE(control<ProgressGauge>(progress, "Gauge1")->jobPosition(), 0);
    QCOMPARE(control<ProgressGauge>(progress, "Gauge1")->jobMaximum(), 10);
    QVERIFY(progress.LogLines().isEmpty());
    QVERIFY(!progress.logContains(QStringLiteral("前一次的行")));
}

void ImportProgressTest::reportsAreShownOnTheFirstUnitAndOnFlush() {
    Shown w;
    w.progress.setCounterText(QStringLiteral("（共 2 条，当前第 1 条）"));
    w.progress.setMaximum(2);
    w.progress.appendLog(QStringLiteral("第一行"));
    // The first unit after showing brings the waiting reports to the screen without a flush.
    w.progress.unitBoundary();
    QCOMPARE(w.label("Label2")->text(), QStringLiteral("（共 2 条，当前第 1 条）"));
    QCOMPARE(w.progress.LogLines(), QStringList{QStringLiteral("第一行")});
    w.progress.setPosition(2);
    w.progress.setHeadline(QStringLiteral("正在导出，请稍候..."));
    // An empty text is a line of its own, so the log must end up with three lines.
    w.progress.appendLog(QString());
    w.progress.appendLog(QStringLiteral("第三行"));
    w.progress.flush();
    QCOMPARE(w.label("Label1")->text(), QStringLiteral("正在导出，请稍候..."));
    QCOMPARE(w.gauge()->text(), QStringLiteral("100%"));
    QCOMPARE(w.progress.LogLines(),
             QStringList({QStringLiteral("第一行"), QString(), QStringLiteral("第三行")}));
}

void ImportProgressTest::boxesAreOwnedAndSeeEverythingReported() {
    Shown w;
    // Uses up the first unit, so the line added next cannot owe its appearance to that refresh.
    w.progress.unitBoundary();
    w.progress.appendLog(QStringLiteral("用户中止"));
    QStringList shownAtTheBox;
    QString owner;
    // The handler stands in for the real box and looks at the log at the moment the box would
    // open. It holds locals by reference, so it is removed again before they go out of scope.
    Modal::setMessageHandler([&](const MessageBoxRequest& request) {
        shownAtTheBox = w.progress.LogLines();
        owner = request.owner;
        return QMessageBox::Ok;
    });
    TShare::instance().ShowInfo(QStringLiteral("导入完成！"), QStringLiteral("提示"));
    Modal::setMessageHandler({});
    QCOMPARE(owner, QStringLiteral("frmImportProgress"));
    QCOMPARE(shownAtTheBox, QStringList{QStringLiteral("用户中止")});
}

void ImportProgressTest::abortButtonAndKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("onMemo");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << false;
    // The key goes to the log while the button lacks the focus: this tests the "&C" mnemonic
    // rather than a plain key press on the button.
    QTest::newRow("Alt+C in the log") << int(Qt::Key_C) << int(Qt::AltModifier) << true;
}

void ImportProgressTest::abortButtonAndKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, onMemo);
    Shown w;
    QWidget* target = w.abortButton();
    if (onMemo) {
        target = control(w.progress, "Memo1");
        target->setFocus();
    }
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Qt carries out a mnemonic as an animated click, so the press may take effect a little later.
    // The wait lets events run and passes unit boundaries, as a working job does, until the wish
    // to stop is seen.
    QVERIFY(QTest::qWaitFor([&] {
        w.progress.unitBoundary();
        return w.progress.aborted();
    }));
    // A second press changes nothing.
    click(w.abortButton());
    QVERIFY(w.progress.Aborted);
    // Aborting is a request to the job; the window itself stays up.
    QVERIFY(w.progress.isVisible());
}

void ImportProgressTest::escapeDoesNothing() {
    Shown w;
    QTest::keyClick(w.abortButton(), Qt::Key_Escape);
    // Passing a unit gives the key the same chance to be noticed as in the abort test.
    w.progress.unitBoundary();
    QVERIFY(!w.progress.aborted());
    QVERIFY(w.progress.isVisible());
}

void ImportProgressTest::closeFromOutsideAsksTheJobToStop() {
    Shown w;
    // close returns false when the window refuses to close. The request to stop is set at once,
    // without a unit boundary.
    QVERIFY(!w.progress.close());
    QVERIFY(w.progress.isVisible());
    QVERIFY(w.progress.aborted());
}

void ImportProgressTest::hiddenCounterAndBar() {
    Shown w;
    w.progress.setCounterVisible(false);
    w.progress.setBarVisible(false);
    QVERIFY(!w.label("Label2")->isVisible());
    QVERIFY(!w.gauge()->isVisible());
    QVERIFY(w.label("Label1")->isVisible());
    QVERIFY(w.abortButton()->isVisible());
    QVERIFY(control(w.progress, "Memo1")->isVisible());
}

void ImportProgressTest::gauge_data() {
    QTest::addColumn<qint64>("maximum");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("shownPosition");
    QTest::addColumn<QString>("text");
    // With a maximum of 0 the gauge stays at position 0 and 0%, whatever position is set, and
    // nothing is divided by zero.
    QTest::newRow("nothing to do") << qint64(0) << qint64(0) << qint64(0) << "0%";
    QTest::newRow("nothing to do, position set") << qint64(0) << qint64(5) << qint64(0) << "0%";
    QTest::newRow("half") << qint64(100) << qint64(50) << qint64(50) << "50%";
    // 2 × 100 / 3 is 66.67, and the fraction is dropped. For the same reason 65534 of 65535 shows
    // 99%: 100% is kept for a finished job.
    QTest::newRow("a third, truncated") << qint64(3) << qint64(2) << qint64(2) << "66%";
    QTest::newRow("one short of the end")
        << qint64(65535) << qint64(65534) << qint64(65534) << "99%";
    // Positions are held within 0 and the maximum: -5 becomes 0, and 20 of 10 becomes 10.
    QTest::newRow("below zero") << qint64(10) << qint64(-5) << qint64(0) << "0%";
    QTest::newRow("past the end") << qint64(10) << qint64(20) << qint64(10) << "100%";
    QTest::newRow("beyond 32 bits")
        << (qint64(1) << 40) << (qint64(1) << 39) << (qint64(1) << 39) << "50%";
    // Multiplying this position by 100 would overflow even 64 bits, so the row guards the way the
    // percentage is calculated.
    QTest::newRow("the largest") << std::numeric_limits<qint64>::max()
                                 << std::numeric_limits<qint64>::max() - 1
                                 << std::numeric_limits<qint64>::max() - 1 << "99%";
}

void ImportProgressTest::gauge() {
    QFETCH(qint64, maximum);
    QFETCH(qint64, position);
    QFETCH(qint64, shownPosition);
    QFETCH(QString, text);
    ProgressGauge bar;
    // The maximum goes first so that the position is measured against this job's range.
    bar.setJobMaximum(maximum);
    bar.setJobPosition(position);
    QCOMPARE(bar.jobPosition(), shownPosition);
    QCOMPARE(bar.text(), text);
    // The bar's own value is an int, so large jobs have to be scaled into its range.
    QVERIFY(bar.value() >= bar.minimum() && bar.value() <= bar.maximum());
}

void ImportProgressTest::logContainsWhatWasAppended() {
    Shown w;
    w.progress.appendLog(QStringLiteral("解压完成"));
    // No flush comes before this: a line can be found as soon as it has been appended. The match
    // is on the whole line, so the part "解压" is not found.
    QVERIFY(w.progress.logContains(QStringLiteral("解压完成")));
    QVERIFY(!w.progress.logContains(QStringLiteral("解压")));
}

QTEST_MAIN(ImportProgressTest)
#include "import_progress_test.moc"
