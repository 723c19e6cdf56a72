/*
 * Drives the licence editor as an operator would, has its preview or printer write a PDF, and then
 * measures page count, sheet size and the positions of chosen words in that PDF. Each test begins
 * with a TestRegister, whose folder receives the file. Expected positions come from the template's
 * box coordinates, converted to points by textStart, except in the corner test, which works out
 * its own. Answers to dialogs are queued before the print button is clicked, because they are
 * consumed during the click.
 */
#include <QAction>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolBar>
#include <QXmlStreamReader>

#include "core/Clock.h"
#include "core/SystemInfo.h"
#include "register/CertificateTemplate.h"
#include "register/DrugInfo.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/TestFolder.h"

// The certificates as PDF files, read back by poppler's own tools.
namespace {

// Box coordinates are in report units and the PDF tools answer in points, 72 to the inch, so
// expected positions are multiplied by this.
constexpr double kPointsPerUnit = 72.0 / ReportUnits::kPerInch;
// About 2.83 points; it serves as the tolerance of the position checks, so a word may be off by
// less than one millimetre.
constexpr double kPointsPerMm = 72.0 / 25.4;

// Returns what the program wrote to standard output. A program that cannot start ends the whole
// test run, while a non-zero exit code only logs its error text, so the caller then works with
// whatever output there was and its own checks have to fail.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted())
        qFatal("%s is missing: tools/setup.sh installs poppler-utils", qPrintable(program));
    process.waitForFinished(60000);
    if (process.exitCode() != 0)
        qWarning("%s: %s", qPrintable(program), process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput());
}

struct Word {
    QString text;
    QRectF box;  // points from the page's top-left corner
};

// Every word pdftotext finds, normalised (some CJK faces map their glyphs to
// Kangxi radicals, which NFKC folds back).
QList<Word> wordsOf(const QString& pdf) {
    // The final "-" sends the result to standard output, where run picks it up. If there is no
    // output, the list stays empty and find gives null.
    const QString html = run(QStringLiteral("pdftotext"), {"-bbox", pdf, "-"});
    QList<Word> words;
    QXmlStreamReader xml(html);
    // The reader also counts as at its end after a parse error, so broken input ends the loop with
    // the words read so far.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("word"))
            continue;
        const auto at = [&](const char* name) {
            return xml.attributes().value(QLatin1String(name)).toDouble();
        };
        // The attributes must be read before readElementText, which moves the reader on to the end
        // tag, where they are gone.
        const QRectF box(QPointF(at("xMin"), at("yMin")), QPointF(at("xMax"), at("yMax")));
        words.append({xml.readElementText().normalized(QString::NormalizationForm_KC), box});
    }
    return words;
}

// Gives the first word whose whole text matches, or null. The pointer refers into the caller's
// list, so that list has to outlive it and stay unchanged.
const Word* find(const QList<Word>& words, const QString& text) {
    for (const Word& word : words)
        if (word.text == text) return &word;
    return nullptr;
}

// An unmatched answer gives the default QSizeF of -1 by -1, which cannot equal an expected sheet
// size.
QSizeF pageSizeOf(const QString& pdf) {
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    const auto match =
        QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
    if (!match.hasMatch()) return {};
    return {match.captured(1).toDouble(), match.captured(2).toDouble()};
}

// Zero stands for an answer without a page count, so the comparisons with 1 fail in that case too.
int pagesOf(const QString& pdf) {
    const auto match = QRegularExpression(QStringLiteral("Pages:\\s+([0-9]+)"))
                           .match(run(QStringLiteral("pdfinfo"), {pdf}));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// Hands back a copy of the box. An unknown variable ends the run through qFatal, which does not
// return.
CertificateBox boxOf(Certificate which, const QString& variable) {
    for (const CertificateBox& box : CertificateTemplates::builtIn(which).boxes)
        if (box.variable == variable) return box;
    qFatal("no box %s", qPrintable(variable));
}

// Where a value's first line begins: 2 units in and, in a top box, 1 unit down.
QPointF textStart(const CertificateBox& box) {
    return (box.place.topLeft() + QPointF(2, 1)) * kPointsPerUnit;
}

// The two dates share the month 05 but differ in year and day, so "2016" identifies the
// valid-until date on the page.
void fill(TfrmDrugInfo& editor) {
    control<QLineEdit>(editor, "LICENSE_NUM")->setText(QStringLiteral("京AA0100001"));
    control<QLineEdit>(editor, "CORP_NAME")->setText(QStringLiteral("康泰医药有限公司"));
    control<QPlainTextEdit>(editor, "WORKING_SCOPE")->setPlainText(QStringLiteral("中成药"));
    control<QLineEdit>(editor, "LICENSE_DATE")->setText(QStringLiteral("2011-05-03"));
    control<QLineEdit>(editor, "LICENSE_END_DATE")->setText(QStringLiteral("2016-05-02"));
}

// Matches the full visible text, including the three dots of "打印...", so renaming an action in the
// preview ends the run here.
QAction* action(QDialog& preview, const QString& text) {
    for (QAction* found : preview.findChild<QToolBar*>()->actions())
        if (found->text() == text) return found;
    qFatal("no action %s", qPrintable(text));
}

// Prints from a fresh editor and saves the certificate from its preview.
void saveAsPdf(const char* button, const QString& path) {
    MessageRecorder messages;
    DialogDriver dialogs;
    FileChooser files;
    TfrmDrugInfo editor;
    editor.show();
    fill(editor);
    // The file name and the preview's handler are both queued before the click, since the save
    // happens while the click is still being processed.
    files.answerNext(path);
    dialogs.then([](QDialog& preview) {
        action(preview, QStringLiteral("另存为 PDF..."))->trigger();
        return int(QDialog::Rejected);
    });
    click(control<QPushButton>(editor, QString::fromLatin1(button)));
    // A message box only leaves a warning in the log; the failure itself shows when the caller
    // finds no usable PDF.
    if (!messages.boxes().isEmpty()) qWarning("%s", qPrintable(messages.texts().join('\n')));
}

}  // namespace

class CertificatePdfTest : public QObject {
    Q_OBJECT
private slots:
    void init() { Clock::setNow(QDateTime(QDate(2011, 5, 3), QTime(9, 0))); }
    void cleanup() { Clock::useSystemTime(); }

    void originalIsA3AndPlacesItsValues();
    void duplicateIsIsoB4AndIgnoresItsMargins();
    void printerOutputPlacesTheDuplicateAlike();
    void boxInTheMarginIsPrintedWhole();
};

void CertificatePdfTest::originalIsA3AndPlacesItsValues() {
    // Declared first in each test, so it is destroyed after the editor that works on it.
    TestRegister store;
    const QString pdf = store.folder().file(QStringLiteral("original.pdf"));
    saveAsPdf("btnPrint_zb", pdf);
    QCOMPARE(pagesOf(pdf), 1);
    const QSizeF size = pageSizeOf(pdf);
    // A3 is 420 x 297 mm: 420 / 25.4 * 72 = 1190.55 and 297 / 25.4 * 72 = 841.89, rounded to whole
    // points. The larger width also shows that the sheet is landscape.
    QCOMPARE(qRound(size.width()), 1191);
    QCOMPARE(qRound(size.height()), 842);

    const QList<Word> words = wordsOf(pdf);
    const Word* number = find(words, QStringLiteral("京AA0100001"));
    QVERIFY(number);
    const QPointF start = textStart(boxOf(Certificate::Original, QStringLiteral("LICENSE_NUM")));
    QVERIFY2(qAbs(number->box.left() - start.x()) < kPointsPerMm,
             qPrintable(QString::number(number->box.left() - start.x())));
    QVERIFY2(qAbs(number->box.top() - start.y()) < kPointsPerMm,
             qPrintable(QString::number(number->box.top() - start.y())));

    // The business scope after its indent of 17 half ems of 15 points (45 mm).
    const Word* scope = find(words, QStringLiteral("中成药***"));
    QVERIFY(scope);
    const QPointF scopeStart =
        textStart(boxOf(Certificate::Original, QStringLiteral("WORKING_SCOPE")));
    QVERIFY2(qAbs(scope->box.left() - scopeStart.x() - 17 * 7.5) < kPointsPerMm,
             qPrintable(QString::number(scope->box.left() - scopeStart.x())));
    // Only values: no caption or title of the certificate.
    QVERIFY(!find(words, QStringLiteral("药品经营许可证")));
}

void CertificatePdfTest::duplicateIsIsoB4AndIgnoresItsMargins() {
    TestRegister store;
    const QString pdf = store.folder().file(QStringLiteral("duplicate.pdf"));
    saveAsPdf("btnPrint_fb", pdf);
    QCOMPARE(pagesOf(pdf), 1);
    const QSizeF size = pageSizeOf(pdf);
    // ISO B4 is 353 x 250 mm, which gives 1000.63 x 708.66 points. The larger JIS B4 sheet, 364 x
    // 257 mm, would give 1032 x 729 and fail.
    QCOMPARE(qRound(size.width()), 1001);
    QCOMPARE(qRound(size.height()), 709);

    const QList<Word> words = wordsOf(pdf);
    const Word* number = find(words, QStringLiteral("京AA0100001"));
    QVERIFY(number);
    // 149 units from the sheet's edge, not from the 20 mm margin.
    const QPointF start = textStart(boxOf(Certificate::Duplicate, QStringLiteral("LICENSE_NUM")));
    QVERIFY2(qAbs(number->box.left() - start.x()) < kPointsPerMm,
             qPrintable(QString::number(number->box.left() - start.x())));
    QVERIFY2(qAbs(number->box.top() - start.y()) < kPointsPerMm,
             qPrintable(QString::number(number->box.top() - start.y())));
    const Word* year = find(words, QStringLiteral("2016"));
    QVERIFY(year);
    const QPointF yearStart =
        textStart(boxOf(Certificate::Duplicate, QStringLiteral("LICENSE_END_DATE")));
    QVERIFY(qAbs(year->box.left() - yearStart.x()) < kPointsPerMm);
    // Month and day follow 8 spaces each, half an em of 14 points (7 pt) per character.
    const Word* month = find(words, QStringLiteral("05"));
    QVERIFY(month);
    QVERIFY2(qAbs(month->box.left() - year->box.left() - 12 * 7) < kPointsPerMm,
             qPrintable(QString::number(month->box.left() - year->box.left())));
}

void CertificatePdfTest::printerOutputPlacesTheDuplicateAlike() {
    TestRegister store;
    const QString pdf = store.folder().file(QStringLiteral("printed.pdf"));
    MessageRecorder messages;
    DialogDriver dialogs;
    TfrmDrugInfo editor;
    editor.show();
    fill(editor);
    // Triggering the print action opens the print dialog inside this handler, so the second
    // handler runs before this one returns.
    dialogs.then([](QDialog& preview) {
        action(preview, QStringLiteral("打印..."))->trigger();
        return int(QDialog::Rejected);
    });
    dialogs.then([&](QDialog& dialog) {
        // An output file name ending in .pdf makes QPrinter write a PDF file instead of using a
        // device.
        dynamic_cast<QPrintDialog&>(dialog).printer()->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    });
    click(control<QPushButton>(editor, "btnPrint_fb"));
    QVERIFY(messages.boxes().isEmpty());
    QCOMPARE(pagesOf(pdf), 1);
    QCOMPARE(qRound(pageSizeOf(pdf).width()), 1001);
    const QList<Word> words = wordsOf(pdf);
    const Word* number = find(words, QStringLiteral("京AA0100001"));
    QVERIFY(number);
    const QPointF start = textStart(boxOf(Certificate::Duplicate, QStringLiteral("LICENSE_NUM")));
    QVERIFY2(qAbs(number->box.left() - start.x()) < kPointsPerMm,
             qPrintable(QString::number(number->box.left() - start.x())));
    QVERIFY2(qAbs(number->box.top() - start.y()) < kPointsPerMm,
             qPrintable(QString::number(number->box.top() - start.y())));
}

void CertificatePdfTest::boxInTheMarginIsPrintedWhole() {
    // An office moved the licence number into the corner, inside the 20 mm margin.
    TestRegister store;
    QFile builtIn(QStringLiteral(":/assets/certificate-duplicate.xml"));
    QVERIFY(builtIn.open(QIODevice::ReadOnly));
    // The changed template has to be in the folder before saveAsPdf opens the editor. Should the
    // resource no longer contain this exact pair of attributes, replace changes nothing, the
    // number stays at 149 units and the check of its left edge fails.
    store.folder().writeFile(
        QStringLiteral("certificate-duplicate.xml"),
        builtIn.readAll().replace("left=\"147\" top=\"587\"", "left=\"10\" top=\"10\""));
    const QString pdf = store.folder().file(QStringLiteral("corner.pdf"));
    saveAsPdf("btnPrint_fb", pdf);
    const QList<Word> words = wordsOf(pdf);
    const Word* number = find(words, QStringLiteral("京AA0100001"));
    QVERIFY(number);
    // The new left edge of 10 units plus the inset of 2 that textStart also uses.
    QVERIFY(qAbs(number->box.left() - 12 * kPointsPerUnit) < kPointsPerMm);

    // Its ink is on the page: the margin does not clip it.
    const QString image = store.folder().file(QStringLiteral("corner"));
    // With -singlefile the tool adds no page number to the name, so the image is "corner.png".
    run(QStringLiteral("pdftoppm"), {"-r", "100", "-gray", "-png", "-singlefile", pdf, image});
    const QImage page(image + QStringLiteral(".png"));
    QVERIFY(!page.isNull());
    const double perMm = 100 / 25.4;
    int ink = 0;
    // At 100 dots per inch 20 mm are 78.7 pixels, so the top-left 78 x 78 pixels are scanned and
    // those darker than mid-grey are counted. The text position alone would not do, since clipped
    // text can still be extracted from a PDF.
    for (int y = 0; y < int(20 * perMm); ++y)
        for (int x = 0; x < int(20 * perMm); ++x) ink += qGray(page.pixel(x, y)) < 128;
    QVERIFY2(ink > 20, qPrintable(QString::number(ink)));
}

QTEST_MAIN(CertificatePdfTest)
#include "certificate_pdf_test.moc"
