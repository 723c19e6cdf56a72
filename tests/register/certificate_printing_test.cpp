/*
 * Checks which values the licence editor passes to its certificate preview, when a bad date stops
 * the print, and what the preview offers for saving and printing. Most tests open the editor
 * through openToAdd, fill its boxes and press a print button; a handler queued beforehand inspects
 * the preview while the click is still running. The print helper brings the previewed page back,
 * and valuesOf turns it into a map from box variable to text. The clock is fixed for each test
 * because the default dates depend on it.
 */
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "core/Clock.h"
#include "core/SystemInfo.h"
#include "core/Translations.h"
#include "register/CertificatePreview.h"
#include "register/DrugInfo.h"
#include "tests/support/EditorTestHelpers.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/TestFolder.h"

namespace {

// Set as the monitoring authority in openToAdd and expected again as the default of
// MONITOR_ORG_NAME after a save.
const QString kAuthority = QStringLiteral("北京市药品监督管理局");
const QString kBadDate = QStringLiteral("日期格式不正确，请重新选择日期");
// The 17 spaces expected before the first line of the business scope, even when the scope is
// empty.
const QString kIndent(17, QLatin1Char(' '));
// Its date is the default issue date that the test after a save expects, so changing it changes
// the dates there.
const QDateTime kNow(QDate(2011, 5, 3), QTime(9, 30, 0));

using Values = QHash<QString, QString>;

// The authority and the edit mode are set before the editor is shown. A window that does not
// appear in time only logs a warning, and the test goes on.
void openToAdd(TfrmDrugInfo& editor) {
    TSystemInfo::instance().SetMonitorOrgName(kAuthority);
    editor.EditMode = 0;
    editor.show();
    if (!QTest::qWaitForWindowExposed(&editor)) qWarning("the editor did not show");
}

// Sets the editor's boxes as the operator left them.
void setBoxes(QWidget& editor, const Values& texts) {
    // The hash gives its keys in no fixed order, which does no harm as each key names a different
    // box. The scope is the one multi-line box and needs the other widget class.
    for (auto it = texts.begin(); it != texts.end(); ++it) {
        if (it.key() == QLatin1String("WORKING_SCOPE"))
            control<QPlainTextEdit>(editor, it.key())->setPlainText(it.value());
        else
            control<QLineEdit>(editor, it.key())->setText(it.value());
    }
}

// Presses the print button and returns the page its preview showed (none
// when no preview opened).
std::optional<CertificatePage> print(QWidget& editor, const char* button) {
    DialogDriver dialogs;
    std::optional<CertificatePage> shown;
    dialogs.then([&](QDialog& dialog) {
        // Copied out while the preview is still open. The handler runs only if a dialog opens, so
        // an empty result means that the print stopped before the preview; a dialog of another
        // class makes the cast throw.
        shown = dynamic_cast<CertificatePreview&>(dialog).page();
        return int(QDialog::Rejected);
    });
    click(control<QPushButton>(editor, QString::fromLatin1(button)));
    return shown;
}

// Box and text belong together by index. Two boxes with the same variable would collapse into one
// entry, which the size check in valueTable would reveal.
Values valuesOf(const CertificatePage& page) {
    Values values;
    for (qsizetype at = 0; at < page.layout.boxes.size(); ++at)
        values.insert(page.layout.boxes.at(at).variable, page.texts.at(at));
    return values;
}

// Every box the template has, with these values and the rest empty.
Values onlyThese(const Values& given) {
    // Names outside this list are dropped without notice. A name missing from the given values
    // becomes a null string, which QString treats as equal to an empty one.
    Values all;
    for (const char* name : {"LICENSE_NUM", "CORP_NAME", "WORKING_SCOPE", "REG_ADDRESS",
                             "CORPORATION", "PRINCIPAL", "QUALITY_PRINCIPAL", "STOREHOUSE_ADDRESS",
                             "MONITOR_ORG_NAME", "LICENSE_END_DATE", "LICENSE_DATE"})
        all.insert(QString::fromLatin1(name), given.value(QString::fromLatin1(name)));
    return all;
}

// Looks through hidden actions as well and compares the whole text.
QAction* action(QDialog& preview, const QString& text) {
    for (QAction* found : preview.findChildren<QToolBar*>().value(0)->actions())
        if (found->text() == text) return found;
    qFatal("no action %s", qPrintable(text));
}

// The order counts: it is the order in the toolbar, and the lists are compared element by element.
const QStringList kShownActions = {"适合宽度", "适合页面", "缩小",          "放大",
                                   "第一页",   "上一页",   "下一页",        "最后一页",
                                   "单页",     "打印...",  "另存为 PDF...", "关闭"};

// The texts of the preview's visible actions; each has an accessible name.
QStringList shownActions(QDialog& preview) {
    QStringList shown;
    auto* toolbar = preview.findChild<QToolBar*>();
    for (QAction* each : toolbar->actions()) {
        if (each->isSeparator() || !each->isVisible()) continue;
        // For a plain action this is the tool button the toolbar made for it. That widget, not the
        // action, carries the accessible name.
        QWidget* widget = toolbar->widgetForAction(each);
        if (!widget || widget->accessibleName().isEmpty())
            shown << QStringLiteral("(no accessible name) ") + each->text();
        else if (!each->text().isEmpty())
            shown << each->text();
    }
    return shown;
}

}  // namespace

class CertificatePrintingTest : public QObject {
    Q_OBJECT
private slots:
    void init() { Clock::setNow(kNow); }
    void cleanup() { Clock::useSystemTime(); }

    void valueTable_data();
    void valueTable();
    void unreadableDateStopsThePrint_data();
    void unreadableDateStopsThePrint();
    void printingRightAfterASaveShowsTheDefaults();
    void printingNeitherValidatesNorSaves();
    void previewShowsOnePageOnTheTemplatesPaper_data();
    void previewShowsOnePageOnTheTemplatesPaper();
    void saveAsPdfAddsTheSuffix();
    void printGoesThroughThePrintDialog();
    // Last: Qt's Chinese texts stay installed.
    void previewWithQtsChineseTexts();
};

void CertificatePrintingTest::valueTable_data() {
    QTest::addColumn<Values>("boxes");
    QTest::addColumn<Values>("expected");
    const Values dates = {{"LICENSE_DATE", "2011-05-03"}, {"LICENSE_END_DATE", "2016-05-02"}};
    // Adds the two readable dates unless the row sets its own. Without them the print would stop
    // at the date check and the row would have no page to compare.
    auto with = [&](Values more) {
        for (auto it = dates.begin(); it != dates.end(); ++it)
            if (!more.contains(it.key())) more.insert(it.key(), it.value());
        return more;
    };
    // Year, month and day are set apart by 8 spaces each and followed by one more. Month and day
    // are padded to two digits, so "2011-5-3" is expected to give the same text as "2011-05-03".
    const QString issued = QStringLiteral("2011        05        03 ");
    const QString validUntil = QStringLiteral("2016        05        02 ");

    QTest::newRow("2011-05-03") << with({{"LICENSE_DATE", "2011-05-03"}})
                                << Values{{"LICENSE_DATE", issued}};
    QTest::newRow("2011-5-3") << with({{"LICENSE_DATE", "2011-5-3"}})
                              << Values{{"LICENSE_DATE", issued}};
    QTest::newRow("valid-until 2016-5-2")
        << with({{"LICENSE_END_DATE", "2016-5-2"}}) << Values{{"LICENSE_END_DATE", validUntil}};
    // Blank addresses are skipped before joining, so P, blank, Q, blank becomes "P；Q" with no
    // doubled or trailing separator.
    QTest::newRow("storehouse P, blank, Q, blank") << with({{"STOREHOUSE_ADDRESS_1", "P"},
                                                            {"STOREHOUSE_ADDRESS_2", "   "},
                                                            {"STOREHOUSE_ADDRESS_3", "Q"},
                                                            {"STOREHOUSE_ADDRESS_4", ""}})
                                                   << Values{{"STOREHOUSE_ADDRESS", "P；Q"}};
    // Trimming decides only whether an address is blank: the lone tab is dropped, yet the kept
    // addresses retain their spaces, including the full-width one before the second.
    QTest::newRow("storehouse taken untrimmed")
        << with({{"STOREHOUSE_ADDRESS_1", ""},
                 {"STOREHOUSE_ADDRESS_2", " 东城区1号 "},
                 {"STOREHOUSE_ADDRESS_3", "\t"},
                 {"STOREHOUSE_ADDRESS_4", "　西城区2号"}})
        << Values{{"STOREHOUSE_ADDRESS", " 东城区1号 ；　西城区2号"}};
    // With nothing left to join, the box is empty and has no separators.
    QTest::newRow("four blank storehouses") << with({{"STOREHOUSE_ADDRESS_1", " "},
                                                     {"STOREHOUSE_ADDRESS_2", ""},
                                                     {"STOREHOUSE_ADDRESS_3", "  "},
                                                     {"STOREHOUSE_ADDRESS_4", ""}})
                                            << Values{{"STOREHOUSE_ADDRESS", ""}};
    // The indent and the closing "***" are added even to an empty scope, which gives 17 + 3 = 20
    // characters.
    QTest::newRow("empty scope") << with({{"WORKING_SCOPE", ""}})
                                 << Values{{"WORKING_SCOPE", kIndent + "***"}};
    // The line break becomes "\r\n". Only the first line is indented, and "***" follows the last
    // line alone.
    QTest::newRow("scope of two lines")
        << with({{"WORKING_SCOPE", "中成药、化学药制剂\n生物制品（除疫苗）"}})
        << Values{{"WORKING_SCOPE", kIndent + "中成药、化学药制剂\r\n生物制品（除疫苗）***"}};
    // Full-width letters and the inner space reach the page as they are; printing does not
    // normalise the number.
    QTest::newRow("full-width licence number as typed")
        << with({{"LICENSE_NUM", "京ＡＡ０１０ 0001"}})
        << Values{{"LICENSE_NUM", "京ＡＡ０１０ 0001"}};
    // Spaces before, inside and after these values are kept, as in " 康泰医药有限公司 ".
    QTest::newRow("seven boxes unchanged") << with({{"CORP_NAME", " 康泰医药有限公司 "},
                                                    {"REG_ADDRESS", "北京市 东城区"},
                                                    {"CORPORATION", "张三 "},
                                                    {"PRINCIPAL", "李四"},
                                                    {"QUALITY_PRINCIPAL", "王五"},
                                                    {"MONITOR_ORG_NAME", " 东城分局"}})
                                           << Values{{"CORP_NAME", " 康泰医药有限公司 "},
                                                     {"REG_ADDRESS", "北京市 东城区"},
                                                     {"CORPORATION", "张三 "},
                                                     {"PRINCIPAL", "李四"},
                                                     {"QUALITY_PRINCIPAL", "王五"},
                                                     {"MONITOR_ORG_NAME", " 东城分局"}};
}

void CertificatePrintingTest::valueTable() {
    QFETCH(Values, boxes);
    QFETCH(Values, expected);
    TestRegister store;
    MessageRecorder messages;
    TfrmDrugInfo editor;
    openToAdd(editor);
    setBoxes(editor, boxes);
    // Both certificates take the same values.
    for (const char* button : {"btnPrint_zb", "btnPrint_fb"}) {
        const auto page = print(editor, button);
        // An empty page means that no preview opened; the button's name in the message tells which
        // certificate failed.
        QVERIFY2(page, button);
        const Values values = valuesOf(*page);
        // The template has eleven distinct variables. The loop below compares just the keys the
        // row lists, so this check covers the presence of the rest.
        QCOMPARE(values.size(), 11);
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QCOMPARE(values.value(it.key()), it.value());
    }
    QVERIFY(messages.boxes().isEmpty());
}

void CertificatePrintingTest::unreadableDateStopsThePrint_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    // Well formed, but February has no 30th day: the calendar counts, not just the pattern.
    QTest::newRow("2011-02-30") << "LICENSE_DATE"
                                << "2011-02-30";
    // An empty date is refused like an unreadable one, although other boxes may be printed empty.
    QTest::newRow("empty valid-until") << "LICENSE_END_DATE"
                                       << "";
    QTest::newRow("time part") << "LICENSE_DATE"
                               << "2011-05-03 10:00:00";
    // Dates are not trimmed before they are read, so one leading space is enough to stop the
    // print.
    QTest::newRow("blank before") << "LICENSE_END_DATE"
                                  << " 2016-05-02";
    QTest::newRow("two-digit year") << "LICENSE_DATE"
                                    << "11-05-03";
    // Only the year is written in full-width digits here. The licence number may contain such
    // digits, a date may not.
    QTest::newRow("full-width digits") << "LICENSE_DATE"
                                       << "２０１１-05-03";
    // In many regular expression dialects "$" also matches before a final line break, so a pattern
    // anchored that way would accept this text.
    QTest::newRow("line break after") << "LICENSE_DATE"
                                      << "2011-05-03\n";
    // Hyphens are the required separator, even though a one-digit month or day is accepted.
    QTest::newRow("slashes") << "LICENSE_END_DATE"
                             << "2016/05/02";
}

void CertificatePrintingTest::unreadableDateStopsThePrint() {
    QFETCH(QString, box);
    QFETCH(QString, text);
    TestRegister store;
    MessageRecorder messages;
    TfrmDrugInfo editor;
    openToAdd(editor);
    fillEntry(editor, QStringLiteral("京AA0100001"), QStringLiteral("康泰医药有限公司"));
    // Set after fillEntry so that this text is what the box finally holds; the entry is otherwise
    // filled in, which leaves the date as the reason for the message.
    control<QLineEdit>(editor, box)->setText(text);
    for (const char* button : {"btnPrint_zb", "btnPrint_fb"}) {
        // Cleared for each button, so that the count of one below belongs to this press alone.
        messages.clear();
        QVERIFY(!print(editor, button));
        QCOMPARE(messages.boxes().size(), 1);
        QVERIFY2(messages.texts().first().contains(kBadDate), qPrintable(messages.texts().first()));
        QCOMPARE(messages.boxes().first().icon, QMessageBox::Critical);
    }
    // The dialog is unchanged.
    QVERIFY(editor.isVisible());
    // The box keeps the text exactly as set, including the line break or leading blank of those
    // rows.
    QCOMPARE(control<QLineEdit>(editor, box)->text(), text);
    QCOMPARE(control<QLineEdit>(editor, "CORP_NAME")->text(), QStringLiteral("康泰医药有限公司"));
    QCOMPARE(licenseCount(), 0);
}

void CertificatePrintingTest::printingRightAfterASaveShowsTheDefaults() {
    TestRegister store;
    MessageRecorder messages;
    TfrmDrugInfo editor;
    openToAdd(editor);
    fillEntry(editor, QStringLiteral("京AA0100001"), QStringLiteral("康泰医药有限公司"));
    type(control(editor, "STOREHOUSE_ADDRESS_1"), QStringLiteral("东城区1号"));
    click(control(editor, "rb6"));
    click(control<QPushButton>(editor, "btnSave"));
    // Proves that the save went through. After a refused save the typed values could still be in
    // the boxes, and the comparison below would test something else.
    QCOMPARE(licenseCount(), 1);
    const auto page = print(editor, "btnPrint_zb");
    QVERIFY(page);
    // The whole map is compared, so the typed number, name and address must be gone. What remains
    // are the authority, the issue date from the fixed clock and a valid-until date five years
    // later less one day: 2011-05-03 leads to 2016-05-02.
    QCOMPARE(valuesOf(*page), onlyThese({{"MONITOR_ORG_NAME", kAuthority},
                                         {"LICENSE_DATE", "2011        05        03 "},
                                         {"LICENSE_END_DATE", "2016        05        02 "},
                                         {"WORKING_SCOPE", kIndent + "***"}}));
    QVERIFY(messages.boxes().isEmpty());
}

void CertificatePrintingTest::printingNeitherValidatesNorSaves() {
    TestRegister store;
    MessageRecorder messages;
    TfrmDrugInfo editor;
    openToAdd(editor);
    // Required boxes empty, no working mode: a save would refuse.
    control<QLineEdit>(editor, "CORP_NAME")->setText(QStringLiteral("康泰"));
    const auto page = print(editor, "btnPrint_fb");
    QVERIFY(page);
    QCOMPARE(valuesOf(*page).value("CORP_NAME"), QStringLiteral("康泰"));
    QVERIFY(messages.boxes().isEmpty());
    QCOMPARE(licenseCount(), 0);
    // Neither setting the name by code nor printing marks the entry as changed.
    QVERIFY(!editor.DataChanged);
}

void CertificatePrintingTest::previewShowsOnePageOnTheTemplatesPaper_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    // The page size id travels as an int and is cast back to QPageSize::PageSizeId for the
    // comparison.
    QTest::addColumn<int>("paper");
    QTest::newRow("original") << "btnPrint_zb"
                              << "打印预览 - 药品经营许可证正本" << int(QPageSize::A3);
    QTest::newRow("duplicate") << "btnPrint_fb"
                               << "打印预览 - 药品经营许可证副本" << int(QPageSize::B4);
}

void CertificatePrintingTest::previewShowsOnePageOnTheTemplatesPaper() {
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(int, paper);
    TestRegister store;
    MessageRecorder messages;
    DialogDriver dialogs;
    TfrmDrugInfo editor;
    openToAdd(editor);
    bool checked = false;
    dialogs.then([&](QDialog& dialog) {
        auto& preview = dynamic_cast<CertificatePreview&>(dialog);
        // A failing QCOMPARE or QVERIFY executes a plain return, which does not compile in a
        // handler that returns int, so the checks sit in a void lambda of their own. Such a return
        // leaves only this lambda, and checked then stays false and fails the test after the
        // click.
        [&] {
            QCOMPARE(preview.windowTitle(), caption);
            QVERIFY(preview.isModal());
            auto* view = preview.findChild<QPrintPreviewWidget*>();
            QVERIFY(view);
            QCOMPARE(view->pageCount(), 1);
            QPrinter* printer = preview.printer();
            QCOMPARE(printer->pageLayout().pageSize().id(), QPageSize::PageSizeId(paper));
            QCOMPARE(printer->pageLayout().orientation(), QPageLayout::Landscape);
            // In full page mode the origin is the corner of the sheet instead of the corner inside
            // the margins, which the template's coordinates rely on.
            QVERIFY(printer->fullPage());

            QCOMPARE(shownActions(preview), kShownActions);
            auto* toolbar = preview.findChild<QToolBar*>();
            for (QWidget* widget : toolbar->findChildren<QWidget*>())
                if (widget->isVisibleTo(&preview) && widget->focusPolicy() != Qt::NoFocus)
                    QVERIFY2(!widget->accessibleName().isEmpty(),
                             widget->metaObject()->className());
            checked = true;
        }();
        // Closes the preview through its own action and passes on the result this gave, instead of
        // choosing one here.
        action(preview, QStringLiteral("关闭"))->trigger();
        return preview.result();
    });
    click(control<QPushButton>(editor, button));
    QVERIFY(checked);
    QCOMPARE(dialogs.opened(), QStringList({"CertificatePreview"}));
    QVERIFY(messages.boxes().isEmpty());
}

void CertificatePrintingTest::saveAsPdfAddsTheSuffix() {
    TestRegister store;
    MessageRecorder messages;
    DialogDriver dialogs;
    FileChooser files;
    TfrmDrugInfo editor;
    openToAdd(editor);
    const QString chosen = store.folder().file(QStringLiteral("康泰正本"));
    // The three answers are used up in this order by the three triggers below: a name without
    // suffix, a cancelled dialog and a path in a folder that does not exist.
    files.answerNext(chosen);
    files.answerNext(QString());  // cancelled: nothing written
    const QString unwritable = store.folder().file(QStringLiteral("none/康泰副本.pdf"));
    files.answerNext(unwritable);
    dialogs.then([&](QDialog& dialog) {
        action(dialog, QStringLiteral("另存为 PDF..."))->trigger();
        action(dialog, QStringLiteral("另存为 PDF..."))->trigger();
        // A folder that is not there: reported, and the preview stays.
        action(dialog, QStringLiteral("另存为 PDF..."))->trigger();
        return int(QDialog::Rejected);
    });
    click(control<QPushButton>(editor, "btnPrint_zb"));
    QCOMPARE(files.requests().size(), 3);
    const FileDialogRequest& request = files.requests().first();
    QVERIFY(request.save);
    QCOMPARE(request.filter, QStringLiteral("PDF 文件 (*.pdf)"));
    QVERIFY(request.suffixFromFilter);
    // The file must exist only under the name with ".pdf" added, not under the bare name that was
    // chosen.
    QVERIFY(!QFileInfo::exists(chosen));
    QVERIFY(store.folder().readFile(QStringLiteral("康泰正本.pdf")).startsWith("%PDF-"));
    // One message for three attempts: the successful save and the cancelled one stay silent, and
    // the failed one names its path.
    QCOMPARE(messages.boxes().size(), 1);
    QVERIFY2(messages.texts().first().contains(QDir::toNativeSeparators(unwritable)),
             qPrintable(messages.texts().first()));
    QVERIFY(!QFileInfo::exists(unwritable));
}

void CertificatePrintingTest::printGoesThroughThePrintDialog() {
    TestRegister store;
    MessageRecorder messages;
    DialogDriver dialogs;
    TfrmDrugInfo editor;
    openToAdd(editor);
    const QString output = store.folder().file(QStringLiteral("printed.pdf"));
    // The handlers are used in the order in which dialogs open. This one serves the preview, and
    // its trigger opens the print dialog that the next one answers.
    dialogs.then([&](QDialog& dialog) {
        action(dialog, QStringLiteral("打印..."))->trigger();
        return int(QDialog::Rejected);
    });
    dialogs.then([&](QDialog& dialog) {
        // The operator chose a printer, here one that prints to a file.
        dynamic_cast<QPrintDialog&>(dialog).printer()->setOutputFileName(output);
        return int(QDialog::Accepted);
    });
    click(control<QPushButton>(editor, "btnPrint_fb"));
    // The order shows that the print dialog opened from the preview and that no further dialog
    // followed.
    QCOMPARE(dialogs.opened(), QStringList({"CertificatePreview", "QPrintDialog"}));
    QVERIFY(store.folder().readFile(QStringLiteral("printed.pdf")).startsWith("%PDF-"));
    QVERIFY(messages.boxes().isEmpty());
}

void CertificatePrintingTest::previewWithQtsChineseTexts() {
    // The program runs with Qt's own dialogs in Chinese: the preview still
    // hides what would change the paper.
    InstallChineseTranslations();
    TestRegister store;
    MessageRecorder messages;
    DialogDriver dialogs;
    TfrmDrugInfo editor;
    openToAdd(editor);
    QStringList shown;
    dialogs.then([&](QDialog& preview) {
        shown = shownActions(preview);
        return int(QDialog::Rejected);
    });
    click(control<QPushButton>(editor, "btnPrint_fb"));
    // The same list as without Qt's translations, so hiding actions must not depend on the
    // language of their texts. Had no preview opened, the list would be empty and fail here.
    QCOMPARE(shown, kShownActions);
    QVERIFY(messages.boxes().isEmpty());
}

QTEST_MAIN(CertificatePrintingTest)
#include "certificate_printing_test.moc"
