/*
 * Tests the certificate templates from their built-in values through the XML form to their use in
 * the editor, the print preview and the adjuster. Expected places are fixed here in report units
 * and in millimetres, and most faulty files are made by altering one small correct template. Tests
 * with an editor first set up the register folder and the recorders, because the editor loads its
 * templates while it is constructed. Dialogs are answered by handlers queued before the click or
 * key press that opens them, and printed() uses such a handler to fetch the page from the preview.
 */
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "core/SystemInfo.h"
#include "register/CertificatePreview.h"
#include "register/CertificateTemplate.h"
#include "register/DrugInfo.h"
#include "register/TemplateAdjuster.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/RecordingPaintDevice.h"
#include "tests/support/TestFolder.h"

namespace {

using Vertical = CertificateBox::Vertical;

const QByteArray kMinimal =
    "<certificate name=\"frReportZB\" title=\"正本\">"
    "<paper size=\"A3\" orientation=\"landscape\" margin-left=\"0\" margin-top=\"0\" "
    "margin-right=\"0\" margin-bottom=\"0\"/>"
    "<font size=\"15\"><family>宋体</family></font>"
    "<box variable=\"LICENSE_NUM\" left=\"921\" top=\"455\" width=\"244\" height=\"20\" "
    "vertical=\"top\"/>"
    "</certificate>";

// Changes all occurrences in a copy, so renaming the root alters its start and end tags alike.
// Text that does not occur leaves the template valid without notice, so a search text has to match
// the XML above exactly.
QByteArray replaced(const char* what, const char* with) {
    return QByteArray(kMinimal).replace(what, with);
}

// The preview's page of a print from the editor.
std::optional<CertificatePage> printed(DialogDriver& dialogs, TfrmDrugInfo& editor,
                                       const char* button) {
    // The handler writes to this local, so the click below has to last until the dialog has been
    // answered. The page is copied while the preview still exists; if no dialog opens, the result
    // stays empty.
    std::optional<CertificatePage> page;
    dialogs.then([&](QDialog& dialog) {
        // The cast to a reference throws if the dialog is something other than the preview.
        page = dynamic_cast<CertificatePreview&>(dialog).page();
        return int(QDialog::Rejected);
    });
    click(control<QPushButton>(editor, QString::fromLatin1(button)));
    return page;
}

// Returns a copy, so it can be called on the layout of a page that lives for one expression. An
// unknown variable, including one that differs in case, gives an empty rectangle and lets the
// caller's comparison fail.
QRectF placeOf(const CertificateTemplate& layout, const QString& variable) {
    for (const CertificateBox& box : layout.boxes)
        if (box.variable == variable) return box.place;
    return {};
}

// Each test that prints calls this on its editor first, so both dates are filled in before a page
// is made.
void openEditor(TfrmDrugInfo& editor) {
    editor.show();
    control<QLineEdit>(editor, "LICENSE_DATE")->setText(QStringLiteral("2011-05-03"));
    control<QLineEdit>(editor, "LICENSE_END_DATE")->setText(QStringLiteral("2016-05-02"));
}

}  // namespace

// The register folder and the recorders are local to a test and declared before its editor, so
// they are in place when the editor is constructed and outlive it.
class CertificateTemplateTest : public QObject {
    Q_OBJECT
private slots:
    void builtInPapers();
    void builtInBoxes_data();
    void builtInBoxes();
    void writtenTemplateReadsBackTheSame();
    void brokenTemplate_data();
    void brokenTemplate();
    void brokenFileBesideTheProgramIsReportedAndTheBuiltInUsed();
    void fileBesideTheProgramReplacesTheBuiltIn();
    void adjusterOkAppliesForTheOpenEditorOnly();
    void adjusterCancelDiscards();
    void adjusterWritesAFileTheNextEditorUses();
    void adjusterFitsTheScreen_data();
    void adjusterFitsTheScreen();
    void adjusterSheetNamesBoxesAsTheEditorDoes_data();
    void adjusterSheetNamesBoxesAsTheEditorDoes();
};

void CertificateTemplateTest::builtInPapers() {
    const CertificateTemplate original = CertificateTemplates::builtIn(Certificate::Original);
    QCOMPARE(original.name, QStringLiteral("frReportZB"));
    QCOMPARE(original.paper.id(), QPageSize::A3);
    QCOMPARE(original.orientation, QPageLayout::Landscape);
    QCOMPARE(original.marginsMm, QMarginsF(0, 0, 0, 0));
    QCOMPARE(original.fontFamilies, QStringList({"宋体"}));
    QCOMPARE(original.fontPoints, 15.0);
    // A3 is 297 x 420 mm upright; fullRect gives the size after the turn to landscape.
    QCOMPARE(original.pageLayout().fullRect(QPageLayout::Millimeter).size(), QSizeF(420, 297));

    const CertificateTemplate duplicate = CertificateTemplates::builtIn(Certificate::Duplicate);
    QCOMPARE(duplicate.name, QStringLiteral("frReportFB"));
    // ISO B4, not JIS B4 (364 x 257 mm).
    QCOMPARE(duplicate.pageLayout().fullRect(QPageLayout::Millimeter).size(), QSizeF(353, 250));
    QCOMPARE(duplicate.orientation, QPageLayout::Landscape);
    QCOMPARE(duplicate.marginsMm, QMarginsF(20, 20, 20, 20));
    QCOMPARE(duplicate.fontFamilies, QStringList({"宋体"}));
    QCOMPARE(duplicate.fontPoints, 14.0);
    // In full page mode the 20 mm margins do not shift the origin, so box places count from the
    // corner of the sheet.
    QCOMPARE(duplicate.pageLayout().mode(), QPageLayout::FullPageMode);
}

void CertificateTemplateTest::builtInBoxes_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QRect>("units");
    QTest::addColumn<QRectF>("millimetres");
    QTest::addColumn<int>("vertical");
    // Both sets of measures are typed in, so a slip in either one or in the conversion shows up:
    // 921 units must come to 255.3 mm.
    struct Row {
        const char* variable;
        int left, top, width, height;
        double leftMm, topMm, widthMm, heightMm;
        Vertical vertical;
    };
    // The position in the array is the position in the template, and the order differs between the
    // certificates: LICENSE_NUM is first here and eighth in the duplicate.
    const Row original[] = {
        {"LICENSE_NUM", 921, 455, 244, 20, 255.3, 126.1, 67.6, 5.5, Vertical::Top},
        {"CORP_NAME", 303, 485, 470, 34, 84.0, 134.4, 130.3, 9.4, Vertical::Middle},
        {"WORKING_SCOPE", 923, 512, 466, 292, 255.9, 141.9, 129.2, 80.9, Vertical::Top},
        {"REG_ADDRESS", 303, 527, 470, 34, 84.0, 146.1, 130.3, 9.4, Vertical::Middle},
        {"CORPORATION", 303, 568, 358, 34, 84.0, 157.5, 99.2, 9.4, Vertical::Middle},
        {"PRINCIPAL", 303, 605, 358, 34, 84.0, 167.7, 99.2, 9.4, Vertical::Middle},
        {"QUALITY_PRINCIPAL", 303, 642, 358, 34, 84.0, 178.0, 99.2, 9.4, Vertical::Middle},
        {"STOREHOUSE_ADDRESS", 303, 690, 471, 173, 84.0, 191.3, 130.6, 48.0, Vertical::Top},
        {"MONITOR_ORG_NAME", 1032, 811, 348, 36, 286.1, 224.8, 96.5, 10.0, Vertical::Middle},
        {"LICENSE_END_DATE", 396, 870, 416, 31, 109.8, 241.2, 115.3, 8.6, Vertical::Middle},
        {"LICENSE_DATE", 1027, 876, 353, 31, 284.7, 242.8, 97.9, 8.6, Vertical::Middle},
    };
    const Row duplicate[] = {
        {"CORP_NAME", 827, 75, 380, 38, 229.3, 20.8, 105.3, 10.5, Vertical::Middle},
        {"REG_ADDRESS", 827, 118, 380, 38, 229.3, 32.7, 105.3, 10.5, Vertical::Middle},
        {"CORPORATION", 827, 161, 197, 38, 229.3, 44.6, 54.6, 10.5, Vertical::Middle},
        {"PRINCIPAL", 827, 204, 197, 38, 229.3, 56.6, 54.6, 10.5, Vertical::Middle},
        {"QUALITY_PRINCIPAL", 827, 247, 197, 38, 229.3, 68.5, 54.6, 10.5, Vertical::Middle},
        {"WORKING_SCOPE", 827, 324, 379, 97, 229.3, 89.8, 105.1, 26.9, Vertical::Top},
        {"STOREHOUSE_ADDRESS", 827, 426, 380, 218, 229.3, 118.1, 105.3, 60.4, Vertical::Top},
        {"LICENSE_NUM", 147, 587, 228, 20, 40.8, 162.7, 63.2, 5.5, Vertical::Top},
        {"MONITOR_ORG_NAME", 336, 735, 325, 43, 93.1, 203.8, 90.1, 11.9, Vertical::Middle},
        {"LICENSE_END_DATE", 308, 795, 268, 20, 85.4, 220.4, 74.3, 5.5, Vertical::Top},
        {"LICENSE_DATE", 964, 798, 230, 20, 267.2, 221.2, 63.8, 5.5, Vertical::Top},
    };
    // Takes the array by reference so that its length is kept for the loop, and starts the index
    // at 0 again for each certificate.
    auto add = [](Certificate which, const char* name, const auto& rows) {
        int index = 0;
        for (const Row& row : rows) {
            QTest::addRow("%s %s", name, row.variable)
                << int(which) << index++ << QString::fromLatin1(row.variable)
                << QRect(row.left, row.top, row.width, row.height)
                << QRectF(row.leftMm, row.topMm, row.widthMm, row.heightMm) << int(row.vertical);
        }
    };
    add(Certificate::Original, "original", original);
    add(Certificate::Duplicate, "duplicate", duplicate);
}

void CertificateTemplateTest::builtInBoxes() {
    QFETCH(int, which);
    QFETCH(int, index);
    QFETCH(QString, variable);
    QFETCH(QRect, units);
    QFETCH(QRectF, millimetres);
    QFETCH(int, vertical);
    const CertificateTemplate layout = CertificateTemplates::builtIn(Certificate(which));
    // A failed QCOMPARE leaves the test, so the index, 0 to 10, is not used on a list that is too
    // short.
    QCOMPARE(layout.boxes.size(), 11);
    const CertificateBox& box = layout.boxes.at(index);
    QCOMPARE(box.variable, variable);
    QCOMPARE(box.place, QRectF(units));
    QCOMPARE(int(box.vertical), vertical);
    // The millimetres are the same places rounded to 0.1 mm.
    auto mm = [](double units) { return qRound(ReportUnits::toMillimetres(units) * 10) / 10.0; };
    // Both sides are whole tenths: 455 units are about 126.13 mm, which becomes 1261 and then
    // 126.1, the value in the table.
    QCOMPARE(mm(box.place.left()), millimetres.left());
    QCOMPARE(mm(box.place.top()), millimetres.top());
    QCOMPARE(mm(box.place.width()), millimetres.width());
    QCOMPARE(mm(box.place.height()), millimetres.height());
}

void CertificateTemplateTest::writtenTemplateReadsBackTheSame() {
    CertificateTemplate layout = CertificateTemplates::builtIn(Certificate::Duplicate);
    // Index 3 is PRINCIPAL in the duplicate. Moving the left edge keeps the width and gives a
    // fractional number of report units, where the built-in places are whole numbers.
    layout.boxes[3].place.moveLeft(ReportUnits::fromMillimetres(230.1));
    // Two families, because their order has to survive the file as well.
    layout.fontFamilies = {QStringLiteral("仿宋"), QStringLiteral("宋体")};
    const CertificateTemplate back = readCertificateTemplate(writeCertificateTemplate(layout));
    QCOMPARE(back.name, layout.name);
    QCOMPARE(back.title, layout.title);
    QCOMPARE(back.paper.id(), layout.paper.id());
    QCOMPARE(back.orientation, layout.orientation);
    QCOMPARE(back.marginsMm, layout.marginsMm);
    QCOMPARE(back.fontFamilies, layout.fontFamilies);
    QCOMPARE(back.fontPoints, layout.fontPoints);
    QCOMPARE(back.boxes.size(), layout.boxes.size());
    for (qsizetype at = 0; at < back.boxes.size(); ++at) {
        QCOMPARE(back.boxes.at(at).variable, layout.boxes.at(at).variable);
        // Exactly: places set in millimetres have many digits in report units.
        QVERIFY(back.boxes.at(at).place.left() == layout.boxes.at(at).place.left());
        // QCOMPARE allows doubles a small difference, which is enough for the size. The left edge
        // above is compared with == because that allowance could hide digits lost in the file.
        QCOMPARE(back.boxes.at(at).place.size(), layout.boxes.at(at).place.size());
        QCOMPARE(back.boxes.at(at).vertical, layout.boxes.at(at).vertical);
    }
}

// A row pairs faulty XML with a fragment its error message must contain, such as the attribute's
// name or the line of the XML error. This checks that a template is refused for the intended
// reason and not merely refused.
void CertificateTemplateTest::brokenTemplate_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not XML") << QByteArray("PK\x03\x04 not a template") << "第 1 行";
    QTest::newRow("cut short") << kMinimal.left(kMinimal.size() / 2) << "第 1 行";
    // Both tags are renamed, so the XML stays well formed and the name of the root is the sole
    // fault.
    QTest::newRow("other root") << replaced("certificate", "report") << "根元素应为 certificate";
    // Entity b stands for three times a, 30 characters, and is used as the family name. The
    // expected message is about the declaration itself, whatever the entities hold.
    QTest::newRow("entities") << QByteArray(
                                     "<?xml version=\"1.0\"?><!DOCTYPE certificate ["
                                     "<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">]>") +
                                     replaced("宋体", "&b;")
                              << "不接受文档类型声明";
    // The entity is declared but not used in the template; the declaration has to be refused all
    // the same.
    QTest::newRow("external entity")
        << QByteArray("<!DOCTYPE c [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>") + kMinimal
        << "不接受文档类型声明";
    const qsizetype paper = kMinimal.indexOf("<paper");
    // Removes the element from its first character through its closing "/>". The 2 covers those
    // two characters, and the search starts at the element so that it finds this end and not
    // another's.
    QTest::newRow("no paper") << QByteArray(kMinimal).remove(
                                     paper, kMinimal.indexOf("/>", paper) + 2 - paper)
                              << "没有 paper 元素";
    QTest::newRow("unknown paper") << replaced("A3", "Letter") << "不认识的纸张";
    // JIS B4 is a different sheet from the ISO B4 of the duplicate, so the one must not be
    // accepted as the other.
    QTest::newRow("JIS paper") << replaced("A3", "JIS B4") << "不认识的纸张";
    QTest::newRow("width zero") << replaced("width=\"244\"", "width=\"0\"") << "width";
    QTest::newRow("negative left") << replaced("left=\"921\"", "left=\"-5\"") << "left";
    QTest::newRow("not a number") << replaced("top=\"455\"", "top=\"4x5\"") << "top";
    // Comparisons with nan are false, so a test for too small or too large would let it through
    // unless written with that in mind. The 1e300 below is an ordinary finite number, merely far
    // too large.
    QTest::newRow("nan") << replaced("height=\"20\"", "height=\"nan\"") << "height";
    QTest::newRow("huge") << replaced("left=\"921\"", "left=\"1e300\"") << "left";
    QTest::newRow("missing variable") << replaced("variable=\"LICENSE_NUM\"", "") << "variable";
    // The word together with the "/>" after it matches just the vertical attribute of the box.
    QTest::newRow("vertical bottom") << replaced("\"top\"/>", "\"bottom\"/>") << "vertical";
    QTest::newRow("no family") << replaced("<family>宋体</family>", "") << "family";
    // 420 mm is the full width of the landscape A3 sheet, which leaves nothing to print on.
    QTest::newRow("margins larger than the sheet")
        << replaced("margin-left=\"0\"", "margin-left=\"420\"") << "页边距";
    QTest::newRow("two roots") << kMinimal + kMinimal << "第 1 行";
    const qsizetype box = kMinimal.indexOf("<box");
    const QByteArray oneBox = kMinimal.mid(box, kMinimal.indexOf("/>", box) + 2 - box);
    // Puts 200 copies in front of the one box, 201 in all. They share one variable, yet the number
    // of boxes is the fault that has to be named.
    QTest::newRow("too many boxes")
        << QByteArray(kMinimal).insert(box, oneBox.repeated(200)) << "box 太多";
}

void CertificateTemplateTest::brokenTemplate() {
    QFETCH(QByteArray, xml);
    QFETCH(QString, reason);
    try {
        readCertificateTemplate(xml);
        // Reached when the reader accepts the faulty template. QFAIL records the failure and
        // returns; it does not throw, so the catch below is not involved.
        QFAIL("read");
    } catch (const TemplateFormatError& error) {
        QVERIFY2(error.text().contains(reason), qPrintable(error.text()));
    }
}

void CertificateTemplateTest::brokenFileBesideTheProgramIsReportedAndTheBuiltInUsed() {
    TestRegister store;
    MessageRecorder messages;
    DialogDriver dialogs;
    // Has to be written before the editor is constructed, because the editor loads both templates
    // then and reports faults at once.
    store.folder().writeFile(QStringLiteral("certificate-original.xml"),
                             replaced("width=\"244\"", "width=\"wide\""));
    // A folder of the template's name is no template either.
    QDir(store.folder().path()).mkdir(QStringLiteral("certificate-duplicate.xml"));
    TfrmDrugInfo editor;
    // One message for each certificate, the original's first.
    QCOMPARE(messages.boxes().size(), 2);
    const QString original =
        QDir::toNativeSeparators(store.folder().file(QStringLiteral("certificate-original.xml")));
    QVERIFY2(messages.texts().at(0).contains(original), qPrintable(messages.texts().at(0)));
    QVERIFY(messages.texts().at(0).contains(QStringLiteral("width")));
    QVERIFY(messages.texts().at(0).contains(QStringLiteral("内置")));
    QCOMPARE(messages.boxes().at(0).caption, QStringLiteral("失败"));
    QCOMPARE(messages.boxes().at(0).icon, QMessageBox::Warning);
    QVERIFY(messages.texts().at(1).contains(QStringLiteral("certificate-duplicate.xml")));

    openEditor(editor);
    // Cleared so that the last check shows that printing does not report the faults again.
    messages.clear();
    const auto page = printed(dialogs, editor, "btnPrint_zb");
    QVERIFY(page);
    // The width of 244 can only come from the built-in template, since the file gives "wide".
    QCOMPARE(placeOf(page->layout, "LICENSE_NUM"), QRectF(921, 455, 244, 20));
    QVERIFY(printed(dialogs, editor, "btnPrint_fb"));
    QVERIFY(messages.boxes().isEmpty());
}

void CertificateTemplateTest::fileBesideTheProgramReplacesTheBuiltIn() {
    TestRegister store;
    MessageRecorder messages;
    DialogDriver dialogs;
    // The office moved the licence number and asks for it in lower case.
    store.folder().writeFile(
        QStringLiteral("certificate-original.xml"),
        replaced("left=\"921\"", "left=\"930.5\"").replace("LICENSE_NUM", "license_num"));
    TfrmDrugInfo editor;
    openEditor(editor);
    // The editor's field keeps its upper-case name while the file asks for license_num.
    control<QLineEdit>(editor, "LICENSE_NUM")->setText(QStringLiteral("京AA0100001"));
    const auto original = printed(dialogs, editor, "btnPrint_zb");
    QVERIFY(original);
    // The file replaces the whole template: its one box is all there is, and the built-in's others
    // are not merged in.
    QCOMPARE(original->layout.boxes.size(), 1);
    QCOMPARE(original->layout.boxes.first().place, QRectF(930.5, 455, 244, 20));
    // Variable names are compared regardless of case.
    QCOMPARE(original->texts, QStringList({"京AA0100001"}));
    // There is no file for the duplicate, so it still has its eleven built-in boxes.
    const auto duplicate = printed(dialogs, editor, "btnPrint_fb");
    QVERIFY(duplicate);
    QCOMPARE(duplicate->layout.boxes.size(), 11);
    QVERIFY(messages.boxes().isEmpty());
}

void CertificateTemplateTest::adjusterOkAppliesForTheOpenEditorOnly() {
    TestRegister store;
    MessageRecorder messages;
    DialogDriver dialogs;
    {
        // The inner block ends the first editor's life before the next one is made, so the second
        // half can show that the adjustment went with it.
        TfrmDrugInfo editor;
        openEditor(editor);
        dialogs.then([](QDialog& adjuster) {
            // QCOMPARE expands to code with a plain return, which a lambda returning int cannot
            // hold. The inner lambda takes that return, and the handler still answers the dialog
            // when a check fails.
            [&] {
                QCOMPARE(adjuster.windowTitle(),
                         QStringLiteral("调整证书模板 - 药品经营许可证正本"));
                auto* left = control<QDoubleSpinBox>(adjuster, "LICENSE_NUM_left");
                // The 921 units of the built-in place, shown in millimetres and rounded to a
                // tenth.
                QCOMPARE(left->value(), 255.3);
                QCOMPARE(left->singleStep(), 0.1);
                left->setValue(260.0);
                control<QDoubleSpinBox>(adjuster, "CORP_NAME_height")->setValue(12.5);
            }();
            return int(QDialog::Accepted);
        });
        // keyClick presses and releases the key; the release is what opens the adjuster, as
        // adjusterCancelDiscards checks.
        QTest::keyClick(control<QLineEdit>(editor, "CORP_NAME"), Qt::Key_F2);
        QCOMPARE(dialogs.opened(), QStringList({"TemplateAdjuster"}));
        const auto original = printed(dialogs, editor, "btnPrint_zb");
        QVERIFY(original);
        const QRectF number = placeOf(original->layout, "LICENSE_NUM");
        QVERIFY(qAbs(ReportUnits::toMillimetres(number.left()) - 260.0) < 1e-9);
        // Rounded to 126.1 mm and converted back, the top would be about 454.9 units, so a measure
        // the user did not change must not be taken from its rounded value.
        QCOMPARE(number.top(), 455.0);  // untouched measures stay exact
        QVERIFY(qAbs(ReportUnits::toMillimetres(placeOf(original->layout, "CORP_NAME").height()) -
                     12.5) < 1e-9);
        // F2 adjusts the original only.
        const auto duplicate = printed(dialogs, editor, "btnPrint_fb");
        QCOMPARE(placeOf(duplicate->layout, "LICENSE_NUM"), QRectF(147, 587, 228, 20));
    }
    // Gone with the editor.
    TfrmDrugInfo next;
    openEditor(next);
    QCOMPARE(placeOf(printed(dialogs, next, "btnPrint_zb")->layout, "LICENSE_NUM"),
             QRectF(921, 455, 244, 20));
    QVERIFY(messages.boxes().isEmpty());
}

void CertificateTemplateTest::adjusterCancelDiscards() {
    TestRegister store;
    MessageRecorder messages;
    DialogDriver dialogs;
    TfrmDrugInfo editor;
    openEditor(editor);
    dialogs.then([](QDialog& adjuster) {
        [&] {
            QCOMPARE(adjuster.windowTitle(), QStringLiteral("调整证书模板 - 药品经营许可证副本"));
            // 100 mm would be about 361 units, so the top of 587 expected at the end shows that
            // the change was dropped.
            control<QDoubleSpinBox>(adjuster, "LICENSE_NUM_top")->setValue(100.0);
        }();
        return int(QDialog::Rejected);
    });
    // The adjuster opens when the key is released, not when it goes down.
    QTest::keyPress(control<QLineEdit>(editor, "CORP_NAME"), Qt::Key_F3);
    QVERIFY(dialogs.opened().isEmpty());
    // Press and release are sent separately here; keyClick would hide which of them opens the
    // dialog.
    QTest::keyRelease(control<QLineEdit>(editor, "CORP_NAME"), Qt::Key_F3);
    QCOMPARE(dialogs.opened(), QStringList({"TemplateAdjuster"}));
    QCOMPARE(placeOf(printed(dialogs, editor, "btnPrint_fb")->layout, "LICENSE_NUM"),
             QRectF(147, 587, 228, 20));
}

void CertificateTemplateTest::adjusterWritesAFileTheNextEditorUses() {
    TestRegister store;
    MessageRecorder messages;
    DialogDriver dialogs;
    FileChooser files;
    {
        TfrmDrugInfo editor;
        openEditor(editor);
        // Queued before the adjuster opens, since its button asks for the file name while the
        // handler runs. The answer lacks the suffix .xml, yet the next editor has to find the
        // file, so the suffix must be supplied on the way.
        files.answerNext(store.folder().file(QStringLiteral("certificate-duplicate")));
        dialogs.then([](QDialog& adjuster) {
            control<QDoubleSpinBox>(adjuster, "LICENSE_NUM_left")->setValue(45.0);
            click(control<QPushButton>(adjuster, "btnWriteFile"));
            // Rejecting the adjuster must not undo the file, which was written when the button was
            // clicked.
            return int(QDialog::Rejected);
        });
        QTest::keyClick(control<QLineEdit>(editor, "CORP_NAME"), Qt::Key_F3);
    }
    QCOMPARE(files.requests().size(), 1);
    QVERIFY(files.requests().first().save);
    // The path proposed to the user already ends in the name under which the editor looks for the
    // duplicate's template.
    QVERIFY(files.requests().first().folder.endsWith(QStringLiteral("certificate-duplicate.xml")));
    QVERIFY(messages.boxes().isEmpty());
    TfrmDrugInfo next;
    // The editor has just read the new file while being constructed; a fault in it would have been
    // reported by now.
    QVERIFY(messages.boxes().isEmpty());
    openEditor(next);
    const QRectF number = placeOf(printed(dialogs, next, "btnPrint_fb")->layout, "LICENSE_NUM");
    QVERIFY(qAbs(ReportUnits::toMillimetres(number.left()) - 45.0) < 1e-6);

    // A folder that cannot be written is reported; nothing is left behind.
    const QString blocked = store.folder().file(QStringLiteral("blocked"));
    // Only the outer folder is made. Its subfolder sub does not exist, so the file cannot be
    // created there.
    QVERIFY(QDir().mkdir(blocked));
    files.answerNext(blocked + QStringLiteral("/sub/none.xml"));
    dialogs.then([](QDialog& adjuster) {
        click(control<QPushButton>(adjuster, "btnWriteFile"));
        return int(QDialog::Rejected);
    });
    QTest::keyClick(control<QLineEdit>(next, "CORP_NAME"), Qt::Key_F3);
    // The list was still empty when this editor was made, so the one message comes from the failed
    // write.
    QCOMPARE(messages.boxes().size(), 1);
    QVERIFY2(messages.texts().first().contains(QStringLiteral("无法写入文件")),
             qPrintable(messages.texts().first()));
}

void CertificateTemplateTest::adjusterSheetNamesBoxesAsTheEditorDoes_data() {
    QTest::addColumn<int>("which");
    QTest::newRow("original") << int(Certificate::Original);
    QTest::newRow("duplicate") << int(Certificate::Duplicate);
}

// The sheet beside the measures labels each box with the caption the editor
// shows beside the box of the same value.
void CertificateTemplateTest::adjusterSheetNamesBoxesAsTheEditorDoes() {
    QFETCH(int, which);
    TemplateSheetView sheet;
    sheet.setTemplate(CertificateTemplates::builtIn(Certificate(which)));
    sheet.resize(sheet.sizeHint());
    RecordingPaintDevice device({200, 140}, 72);
    // Paints the widget into the recording device without showing it on the screen, so that its
    // texts can be read back.
    sheet.render(&device);
    QStringList labels;
    for (const RecordedText& run : device.texts()) labels << run.text;
    // Sorting both lists leaves the drawing order out, so one expected list serves both
    // certificates although their boxes are ordered differently.
    labels.sort();
    QStringList expected = {"证号",       "企业名称",   "注册地址", "法定代表人",
                            "企业负责人", "质量负责人", "仓库地址", "经营范围",
                            "发证机关",   "有效期至",   "发证日期"};
    expected.sort();
    QCOMPARE(labels, expected);
}

// The expected size is 1100 x 560 unless the available area less the window frame is smaller. The
// frame takes 4 pixels left, right and below and 28 above: 1024 - 8 = 1016, 480 - 8 = 472 and 360
// - 28 - 4 = 328. A narrower window alone does not yet need a scroll area; the last row does.
void CertificateTemplateTest::adjusterFitsTheScreen_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("scrolls");
    // Under a title bar; 1024 x 768 with a panel is also what a scale factor
    // of 2 leaves of 2048 x 1536.
    QTest::newRow("1600x1000") << QRect(0, 0, 1600, 968) << QSize(1100, 560) << false;
    QTest::newRow("1024x768: narrower") << QRect(0, 0, 1024, 736) << QSize(1016, 560) << false;
    QTest::newRow("too small for its boxes") << QRect(0, 0, 480, 360) << QSize(472, 328) << true;
}

void CertificateTemplateTest::adjusterFitsTheScreen() {
    QFETCH(QRect, available);
    QFETCH(QSize, size);
    QFETCH(bool, scrolls);
    TestRegister store;
    TemplateAdjuster adjuster(CertificateTemplates::load(Certificate::Original),
                              Certificate::Original);
    // The frame is passed in as margins before the window is shown, so the expected sizes do not
    // depend on the frame of the system the test runs on.
    adjuster.FitInto(available, QMargins(4, 28, 4, 4));
    adjuster.show();
    QVERIFY(QTest::qWaitForWindowExposed(&adjuster));
    QCOMPARE(adjuster.size(), size);
    // Null when the adjuster has no scroll area, which is expected as long as its boxes fit.
    const auto* scroll = adjuster.findChild<QScrollArea*>(QStringLiteral("scrBody"));
    QCOMPARE(scroll != nullptr, scrolls);
    // The buttons have to stay outside the scroll area and wholly inside the window; otherwise a
    // small screen could hide the means to close the dialog.
    for (const char* name : {"btnWriteFile", "btnOk", "btnCancel"}) {
        auto* shown = control<QPushButton>(adjuster, name);
        QVERIFY2(shown->isVisible() && (!scroll || !scroll->isAncestorOf(shown)), name);
        // A widget's own position counts from its parent, so mapTo is needed to get the button's
        // corner in the adjuster's coordinates.
        QVERIFY2(adjuster.rect().contains(QRect(shown->mapTo(&adjuster, QPoint()), shown->size())),
                 name);
    }
}

QTEST_MAIN(CertificateTemplateTest)
#include "certificate_template_test.moc"
