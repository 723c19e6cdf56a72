/*
 * Checks where CertificateRenderer puts the text of a certificate, by painting onto a device that
 * records text runs and reading back their baselines, fonts and clips. Most tests fill one box of
 * a template through paintOne, which paints the page and then groups the recorded runs into lines
 * by baseline. Positions are compared in device pixels, so places in report units are first
 * multiplied by kUnit. Line tops are not recorded; they are recovered as baseline minus font
 * ascent, measured against the same device that was painted on.
 */
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTest>

#include "register/CertificateRenderer.h"
#include "register/CertificateTemplate.h"
#include "tests/support/RecordingPaintDevice.h"

namespace {

// At this resolution a tolerance of half a pixel is about 0.01 mm on paper (0.5 / 1200 * 25.4),
// far less than one report unit.
constexpr int kDpi = 1200;
// Comes to about 13.1 pixels: 15 points are 250 pixels here and 19.09 units.
constexpr double kUnit = kDpi / ReportUnits::kPerInch;  // device pixels per report unit
// Positions are exact up to the rounding of glyph advances.
constexpr double kTolerance = 0.5;

CertificateTemplate layoutOf(Certificate which) { return CertificateTemplates::builtIn(which); }

// One printed line: the runs of text sharing a baseline, left to right.
struct Line {
    // In device pixels, taken from the first run of the line.
    double baseline = 0;
    QList<RecordedText> runs;
    QString text() const {
        QString all;
        for (const RecordedText& run : runs) all += run.text;
        return all;
    }
};

// Compares a run with the last line only, so it relies on the runs of a line being drawn one after
// another. A run that returned to an earlier baseline would open a second Line, and two boxes
// painted in succession on the same baseline would merge into one. No text gives an empty list,
// and a Line made here has at least one run.
QList<Line> linesOf(const QList<RecordedText>& texts) {
    QList<Line> lines;
    for (const RecordedText& run : texts) {
        if (lines.isEmpty() || qAbs(lines.last().baseline - run.baseline.y()) > 0.01)
            lines.append(Line{run.baseline.y(), {}});
        lines.last().runs << run;
    }
    return lines;
}

// Keeps the device beside the lines because xAt and ascentOf need it for font metrics after
// painting. Holding it by pointer leaves its address unchanged when a Painted is moved.
struct Painted {
    std::unique_ptr<RecordingPaintDevice> device;
    QList<Line> lines;
};

// Paints the template with one box filled (the others empty).
Painted paintOne(const CertificateTemplate& layout, const QString& variable, const QString& text) {
    // The texts run parallel to layout.boxes, one entry per box in the same order, so empty
    // strings hold the places of the other boxes. A variable that matches no box would leave the
    // page blank.
    CertificatePage page{layout, {}};
    for (const CertificateBox& box : layout.boxes)
        page.texts << (box.variable == variable ? text : QString());
    Painted painted{std::make_unique<RecordingPaintDevice>(
                        layout.pageLayout().fullRect(QPageLayout::Millimeter).size(), kDpi),
                    {}};
    QPainter painter(painted.device.get());
    CertificateRenderer::paint(painter, page);
    // Painting is ended before the record is read and before the device leaves this function with
    // the result.
    painter.end();
    painted.lines = linesOf(painted.device->texts());
    return painted;
}

// The result refers into the layout passed in, so the caller has to keep that layout in a
// variable; a temporary would leave the reference dangling. A missing box ends the whole test
// program through qFatal instead of failing one test.
const CertificateBox& boxOf(const CertificateTemplate& layout, const QString& variable) {
    for (const CertificateBox& box : layout.boxes)
        if (box.variable == variable) return box;
    qFatal("no box %s", qPrintable(variable));
}

// Where the character at `at` of the line begins, in device pixels.
double xAt(const Line& line, qsizetype at, QPaintDevice* device) {
    // Skips whole runs, reducing the index to one inside the run that holds the character. With
    // the runs "京" and "A1", index 2 becomes 1 in the second run, and the result is that run's
    // start plus the width of "A". The position after the last character belongs to no run and
    // ends in qFatal.
    for (const RecordedText& run : line.runs) {
        if (at < run.text.size())
            return run.baseline.x() +
                   QFontMetricsF(run.font, device).horizontalAdvance(run.text.left(at));
        at -= run.text.size();
    }
    qFatal("no such character");
}

// A point is 1/72 inch, so 15 points give 250 pixels and 14 points 233.3.
double emOf(const CertificateTemplate& layout) { return layout.fontPoints * kDpi / 72.0; }

// Baseline minus this value is the top of the line. The line must have a run, which linesOf
// ensures.
double ascentOf(const Line& line, QPaintDevice* device) {
    return QFontMetricsF(line.runs.first().font, device).ascent();
}

}  // namespace

// Qt Test calls the private slots as tests. A slot ending in _data runs beforehand and fills the
// table whose rows are handed to the slot of the same name without that ending.
class CertificateRendererTest : public QObject {
    Q_OBJECT
private slots:
    void theFaceHasSongMetrics();
    void everyBoxStartsAtItsPlace_data();
    void everyBoxStartsAtItsPlace();
    void scopeIndentIsSeventeenHalfEms_data();
    void scopeIndentIsSeventeenHalfEms();
    void dateGapsAreEightHalfEms();
    void middleCentresAndTopStartsAtTheTop();
    void middleBlockTallerThanItsBoxStartsAtTheTop();
    void wrapsBetweenCjkCharactersAndInsideLongLatinRuns();
    void crLfStartsANewLine();
    void longScopeIsCutAtTheBoxBottom();
    void onlyBlackTextIsPainted();
};

// The tests below count widths in half ems, so they depend on what is checked here: at 15 points a
// space and a digit must be 125 pixels wide and a Han character 250.
void CertificateRendererTest::theFaceHasSongMetrics() {
    // The values are laid out in spaces for a face whose Latin characters are
    // half an em wide; set-up installs one where SimSun is missing.
    const QFont face = CertificateRenderer::font(layoutOf(Certificate::Original));
    // Further fallback families may follow; the first four and their order are fixed.
    QCOMPARE(face.families().mid(0, 4),
             QStringList({"宋体", "SimSun", "AR PL UMing CN", "Noto Serif CJK SC"}));
    RecordingPaintDevice device({420, 297}, kDpi);
    const QFontMetricsF metrics(face, &device);
    const double em = emOf(layoutOf(Certificate::Original));
    // On failure the message names the family Qt really picked, which may differ from those asked
    // for.
    QVERIFY2(qAbs(metrics.horizontalAdvance(QLatin1Char(' ')) - em / 2) < 0.01,
             qPrintable(QFontInfo(face).family()));
    QVERIFY(qAbs(metrics.horizontalAdvance(QLatin1Char('0')) - em / 2) < 0.01);
    QVERIFY(qAbs(metrics.horizontalAdvance(QChar(0x4E2D)) - em) < 0.01);
}

void CertificateRendererTest::everyBoxStartsAtItsPlace_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("variable");
    // The rows come from the templates themselves, so a box added to one of them is tested without
    // a change here. The enum travels as an int and is cast back by the test.
    for (Certificate which : {Certificate::Original, Certificate::Duplicate})
        for (const CertificateBox& box : layoutOf(which).boxes)
            QTest::addRow("%s %s", which == Certificate::Original ? "original" : "duplicate",
                          qPrintable(box.variable))
                << int(which) << box.variable;
}

void CertificateRendererTest::everyBoxStartsAtItsPlace() {
    QFETCH(int, which);
    QFETCH(QString, variable);
    const CertificateTemplate layout = layoutOf(Certificate(which));
    const CertificateBox& box = boxOf(layout, variable);
    // Han and Latin characters together may be recorded as several runs, yet they have to share
    // one baseline to count as one line.
    const Painted painted = paintOne(layout, variable, QStringLiteral("京A1"));
    QCOMPARE(painted.lines.size(), 1);
    const Line& line = painted.lines.first();
    QCOMPARE(line.text(), QStringLiteral("京A1"));

    const double em = emOf(layout);
    const QRectF place(box.place.topLeft() * kUnit, box.place.size() * kUnit);
    // A top box starts its text 1 unit down, a middle box centres one em. For the original's
    // CORP_NAME, 34 units high, that is (34 - 19.09) / 2, about 7.5 units down.
    const double lineTop = box.vertical == CertificateBox::Vertical::Top
                               ? place.top() + 1 * kUnit
                               : place.top() + (place.height() - em) / 2;
    // Text starts 2 units inside the left edge. The recorded position is the baseline, hence the
    // ascent added to the line's top in the next check.
    QVERIFY(qAbs(line.runs.first().baseline.x() - (place.left() + 2 * kUnit)) < kTolerance);
    QVERIFY(qAbs(line.baseline - (lineTop + ascentOf(line, painted.device.get()))) < kTolerance);
    // Clipped to its box: nothing is drawn outside it.
    for (const RecordedText& run : line.runs) {
        QVERIFY(qAbs(run.clip.left() - place.left()) < 0.01);
        QVERIFY(qAbs(run.clip.top() - place.top()) < 0.01);
        QVERIFY(qAbs(run.clip.width() - place.width()) < 0.01);
        QVERIFY(qAbs(run.clip.height() - place.height()) < 0.01);
    }
}

void CertificateRendererTest::scopeIndentIsSeventeenHalfEms_data() {
    QTest::addColumn<int>("which");
    // Points are turned into millimetres and halved: 17 * 15 / 72 * 25.4 / 2 is 44.98 mm, and 14
    // points give 41.98 mm.
    QTest::addColumn<double>("indentMm");
    // 17 half ems of 15 and of 14 points.
    QTest::newRow("original") << int(Certificate::Original) << 17 * 15 / 72.0 * 25.4 / 2;
    QTest::newRow("duplicate") << int(Certificate::Duplicate) << 17 * 14 / 72.0 * 25.4 / 2;
}

void CertificateRendererTest::scopeIndentIsSeventeenHalfEms() {
    QFETCH(int, which);
    QFETCH(double, indentMm);
    const CertificateTemplate layout = layoutOf(Certificate(which));
    const CertificateBox& box = boxOf(layout, QStringLiteral("WORKING_SCOPE"));
    // The leading spaces are the indent, so the renderer has to keep them. Were they trimmed, the
    // text would have 6 characters and xAt would abort on index 17, the first Han character.
    const Painted painted = paintOne(layout, QStringLiteral("WORKING_SCOPE"),
                                     QString(17, QLatin1Char(' ')) + QStringLiteral("中成药***"));
    QCOMPARE(painted.lines.size(), 1);
    // Measured from where text begins, to leave the 2 units of padding out of the indent.
    const double textStart = box.place.left() * kUnit + 2 * kUnit;
    const double indent = xAt(painted.lines.first(), 17, painted.device.get()) - textStart;
    QVERIFY2(qAbs(indent / kDpi * 25.4 - indentMm) < 0.1,
             qPrintable(QString::number(indent / kDpi * 25.4)));
}

void CertificateRendererTest::dateGapsAreEightHalfEms() {
    const CertificateTemplate layout = layoutOf(Certificate::Original);
    const Painted painted = paintOne(layout, QStringLiteral("LICENSE_DATE"),
                                     QStringLiteral("2011        05        03 "));
    QCOMPARE(painted.lines.size(), 1);
    const Line& line = painted.lines.first();
    // The month is character 12 (4 digits and 8 spaces) and the day character 22 (2 digits and 8
    // spaces more). With a half em of 125 pixels they start 1500 and 2750 pixels after the year;
    // one collapsed space would move them by 125.
    const double half = emOf(layout) / 2;
    const double year = xAt(line, 0, painted.device.get());
    QVERIFY(qAbs(xAt(line, 12, painted.device.get()) - year - 12 * half) < kTolerance);  // MM
    QVERIFY(qAbs(xAt(line, 22, painted.device.get()) - year - 22 * half) < kTolerance);  // DD
}

void CertificateRendererTest::middleCentresAndTopStartsAtTheTop() {
    // The duplicate's valid-until date is a top box, the original's a middle one.
    const CertificateTemplate original = layoutOf(Certificate::Original);
    const CertificateTemplate duplicate = layoutOf(Certificate::Duplicate);
    const CertificateBox& middle = boxOf(original, QStringLiteral("LICENSE_END_DATE"));
    const CertificateBox& top = boxOf(duplicate, QStringLiteral("LICENSE_END_DATE"));
    QCOMPARE(middle.vertical, CertificateBox::Vertical::Middle);
    QCOMPARE(top.vertical, CertificateBox::Vertical::Top);
    const QString date = QStringLiteral("2016        05        02 ");
    const Painted inMiddle = paintOne(original, middle.variable, date);
    const Painted atTop = paintOne(duplicate, top.variable, date);
    const double middleTop =
        inMiddle.lines.first().baseline - ascentOf(inMiddle.lines.first(), inMiddle.device.get());
    const double topTop =
        atTop.lines.first().baseline - ascentOf(atTop.lines.first(), atTop.device.get());
    // 31 units high, the em of 15 points is 19.09 units: 5.96 units down.
    QVERIFY(qAbs(middleTop - middle.place.top() * kUnit - 5.955 * kUnit) < 0.05 * kUnit);
    QVERIFY(qAbs(topTop - top.place.top() * kUnit - 1 * kUnit) < 0.01 * kUnit);
    // Two lines in a middle box: the block of both is centred.
    CertificateTemplate tall = original;
    // Works on a copy. Setting the height keeps the top edge, so middle, which still refers to the
    // original layout, gives the right top for the check below.
    for (CertificateBox& box : tall.boxes)
        if (box.variable == middle.variable) box.place.setHeight(80);
    const Painted twoLines = paintOne(tall, middle.variable, QStringLiteral("A\r\nB"));
    QCOMPARE(twoLines.lines.size(), 2);
    const double em = emOf(original);
    const double firstTop =
        twoLines.lines.at(0).baseline - ascentOf(twoLines.lines.at(0), twoLines.device.get());
    // Two ems and the one gap of 2 units between the lines make 40.18 units, so the block starts
    // (80 - 40.18) / 2 = 19.91 units down. Counting a gap after the last line as well would start
    // it 1 unit higher.
    QVERIFY(qAbs(firstTop - (middle.place.top() * kUnit + (80 * kUnit - 2 * em - 2 * kUnit) / 2)) <
            kTolerance);
}

void CertificateRendererTest::middleBlockTallerThanItsBoxStartsAtTheTop() {
    const CertificateTemplate layout = layoutOf(Certificate::Original);
    const CertificateBox& box = boxOf(layout, QStringLiteral("CORP_NAME"));
    // Three lines need 3 * 19.09 + 2 * 2 = 61.3 units. Centred in 34 units, the first would start
    // about 13.6 units above the box and lose most of its height to the clip.
    const Painted painted = paintOne(layout, box.variable, QStringLiteral("甲\r\n乙\r\n丙"));
    // 34 units: the first line whole, 1 unit down; the second begins inside
    // the box and is cut by it; the third begins below it and is not drawn.
    QCOMPARE(painted.lines.size(), 2);
    const double firstTop =
        painted.lines.at(0).baseline - ascentOf(painted.lines.at(0), painted.device.get());
    QVERIFY(qAbs(firstTop - (box.place.top() + 1) * kUnit) < kTolerance);
}

void CertificateRendererTest::wrapsBetweenCjkCharactersAndInsideLongLatinRuns() {
    const CertificateTemplate layout = layoutOf(Certificate::Original);
    const CertificateBox& box = boxOf(layout, QStringLiteral("STOREHOUSE_ADDRESS"));
    const double em = emOf(layout);
    // The 2 units of padding on the left are taken off, nothing on the right: 469 units / 19.09 is
    // 24.6, so 24 whole characters fit.
    const double textWidth = (box.place.width() - 2) * kUnit;
    const int perLine = int(textWidth / em);  // Han characters of one em
    QCOMPARE(perLine, 24);

    const QString han = QString(30, QChar(0x4ED3));  // 仓 x 30
    const Painted cjk = paintOne(layout, box.variable, han);
    QCOMPARE(cjk.lines.size(), 2);
    QCOMPARE(cjk.lines.at(0).text(), QString(perLine, QChar(0x4ED3)));
    QCOMPARE(cjk.lines.at(1).text(), QString(30 - perLine, QChar(0x4ED3)));
    // Lines one em and two units apart, not the face's own line height.
    QVERIFY(qAbs(cjk.lines.at(1).baseline - cjk.lines.at(0).baseline - (em + 2 * kUnit)) <
            kTolerance);

    // 60 Latin letters without a space are broken where the line is full:
    // 48 half ems to a line.
    const QString latin = QString(60, QLatin1Char('W'));
    const Painted run = paintOne(layout, box.variable, latin.toLower());
    QCOMPARE(run.lines.size(), 2);
    // No letter may be lost or doubled at the break; the loop below then checks that neither part
    // passes the right edge.
    QCOMPARE(run.lines.at(0).text().size() + run.lines.at(1).text().size(), 60);
    for (const Line& line : run.lines) {
        const double right = line.runs.last().baseline.x() + line.runs.last().width;
        QVERIFY(right <= box.place.right() * kUnit + 0.01);
    }
    // Words that fit stay whole.
    const Painted words =
        paintOne(layout, box.variable, QStringLiteral("Room 12, Block 3 Dongcheng Road Beijing"));
    // The 39 characters take 39 of the 48 half ems a line holds.
    QCOMPARE(words.lines.size(), 1);
}

void CertificateRendererTest::crLfStartsANewLine() {
    const CertificateTemplate layout = layoutOf(Certificate::Duplicate);
    const Painted painted = paintOne(layout, QStringLiteral("WORKING_SCOPE"),
                                     QStringLiteral("                 中成药\r\n化学药制剂***"));
    QCOMPARE(painted.lines.size(), 2);
    // Trimming drops the indent of 17 spaces. The second line is compared whole, so a line break
    // character left in its text would show.
    QCOMPARE(painted.lines.at(0).text().trimmed(), QStringLiteral("中成药"));
    QCOMPARE(painted.lines.at(1).text(), QStringLiteral("化学药制剂***"));
    const CertificateBox& box = boxOf(layout, QStringLiteral("WORKING_SCOPE"));
    // The second line starts at the plain text edge; the first line's indent is not carried over.
    QVERIFY(qAbs(painted.lines.at(1).runs.first().baseline.x() - (box.place.left() + 2) * kUnit) <
            kTolerance);
}

void CertificateRendererTest::longScopeIsCutAtTheBoxBottom() {
    const CertificateTemplate layout = layoutOf(Certificate::Duplicate);
    const CertificateBox& box = boxOf(layout, QStringLiteral("WORKING_SCOPE"));
    QStringList many;
    for (int line = 1; line <= 20; ++line) many << QStringLiteral("第%1行").arg(line);
    const Painted painted = paintOne(layout, box.variable, many.join(QStringLiteral("\r\n")));
    // 97 units high, 1 unit down, lines 17.82 + 2 units apart: lines begin
    // at 1, 20.8, 40.6, 60.5 and 80.3 units, the fifth cut by the bottom.
    QCOMPARE(painted.lines.size(), 5);
    // A sixth line would begin at 1 + 5 * 19.82 = 100.1 units, below the bottom at 97, and is left
    // out.
    QCOMPARE(painted.lines.last().text(), QStringLiteral("第5行"));
    for (const Line& line : painted.lines)
        QVERIFY(qAbs(line.runs.first().clip.bottom() - box.place.bottom() * kUnit) < 0.01);
}

void CertificateRendererTest::onlyBlackTextIsPainted() {
    const CertificateTemplate layout = layoutOf(Certificate::Original);
    CertificatePage page{layout, {}};
    // Filling the boxes with their own variable names gives all of them something to print.
    for (const CertificateBox& box : layout.boxes) page.texts << box.variable;
    RecordingPaintDevice device({420, 297}, kDpi);
    QPainter painter(&device);
    // A red pen shows whether the renderer sets its own colour or takes over the caller's.
    painter.setPen(Qt::red);
    CertificateRenderer::paint(painter, page);
    painter.end();
    QCOMPARE(device.otherShapes(), 0);  // no frame, no ground
    // One line per box: none is left out and no name wraps.
    QCOMPARE(linesOf(device.texts()).size(), layout.boxes.size());
    for (const RecordedText& run : device.texts()) {
        QCOMPARE(run.colour, QColor(Qt::black));
        QVERIFY(!run.font.bold() && !run.font.italic() && !run.font.underline());
    }
}

// Creates the Qt application object before the tests run, which fonts and their metrics need.
QTEST_MAIN(CertificateRendererTest)
#include "certificate_renderer_test.moc"
