/*
 * Checks the printed report without any window, by painting pages onto a device that records each
 * text with its position, width and clip. The recorded runs are joined into pieces, and the tests
 * compare these by content, geometry and drawing order, so a change in the order of painting can
 * break them. Each test creates its TestRegister first, stores licences if it needs them, opens a
 * LicenseList and builds the ListReport from it. The last test writes real PDF files and aborts
 * some of them midway.
 */
#include <QPainter>
#include <QSqlDatabase>
#include <QTest>

#include "core/Dm.h"
#include "licence/LicenseList.h"
#include "register/LicenseListModel.h"
#include "register/ListReport.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/ProgressRecorder.h"
#include "tests/support/RecordingPaintDevice.h"
#include "tests/support/TestFolder.h"

namespace {

// Dots per inch of the recording device; recorded positions and widths are in these dots, so a
// tolerance of 1 is a three-hundredth of an inch.
constexpr int kDpi = 300;
const QString kAuthority = QStringLiteral("北京市东城区药品监督管理局");

// One text as drawn: the runs that follow each other on one baseline.
struct Piece {
    QString text;
    QPointF start;
    double width = 0;
    // The clip of the first run, which stands for the whole piece; runs joined later add only
    // their text and width.
    QRectF clip;
};

QList<Piece> piecesOf(const QList<RecordedText>& runs) {
    QList<Piece> pieces;
    for (const RecordedText& run : runs) {
        if (!pieces.isEmpty()) {
            Piece& last = pieces.last();
            // Qt may draw one string as several runs, for example where the font changes between
            // Chinese and digits. A run continues the piece if it shares the baseline and begins
            // where the piece ends: with a start of 100 and a width of 50, a run at 150.4 is
            // joined, while one at 160 starts a new piece.
            if (qAbs(last.start.y() - run.baseline.y()) < 0.01 &&
                qAbs(last.start.x() + last.width - run.baseline.x()) < 1) {
                last.text += run.text;
                last.width += run.width;
                continue;
            }
        }
        pieces.append({run.text, run.baseline, run.width, run.clip});
    }
    return pieces;
}

QStringList textsOf(const QList<Piece>& pieces) {
    QStringList texts;
    for (const Piece& piece : pieces) texts << piece.text;
    return texts;
}

QString corpName(int number) { return QStringLiteral("企业%1").arg(number, 4, 10, QChar(u'0')); }

// A register of `rows` licences whose base order is their number.
void storeLicences(int rows, const QMap<QString, QVariant>& first = {}) {
    QSqlDatabase& db = TfrmDm::opened().adoConn;
    db.transaction();
    for (int n = 1; n <= rows; ++n) {
        QMap<QString, QVariant> columns{{QStringLiteral("CORP_NAME"), corpName(n)}};
        // The extra columns go to licence 1 only, and a key that is already present, such as
        // CORP_NAME, takes the value given by the caller.
        if (n == 1) columns.insert(first);
        insertLicenseRow(db, n, columns);
    }
    db.commit();
}

// Every column in its original order at its design width, as in a grid nobody has rearranged.
std::vector<ListReport::Column> gridColumns() {
    std::vector<ListReport::Column> columns;
    for (int c = 0; c < LicenseListModel::ColumnCount; ++c)
        columns.push_back({c, LicenseListModel::designWidth(c)});
    return columns;
}

// Paints one page, counted from 0, on an A4 landscape sheet given in millimetres. The pieces come
// back in the order they were drawn.
QList<Piece> paintPage(const ListReport& report, int page) {
    RecordingPaintDevice device(QSizeF(297, 210), kDpi);
    QPainter painter(&device);
    report.paintPage(painter, page);
    painter.end();
    return piecesOf(device.texts());
}

}  // namespace

class ListReportTest : public QObject {
    Q_OBJECT
private slots:
    void everyPageHoldsItsRowsUnderTheTitles_data();
    void everyPageHoldsItsRowsUnderTheTitles();
    void longTextsAreCutInTheirCells_data();
    void longTextsAreCutInTheirCells();
    void columnsFollowTheGridsOrderAndWidths();
    void longFilterIsCutBeforeTheDate();
    void abortStopsBeforeTheNextPage();
};

// Qt Test runs the test of the same name once for each row. The cases sit on the page limits: an
// empty list still prints one page, and a single row too many opens a second.
void ListReportTest::everyPageHoldsItsRowsUnderTheTitles_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    QTest::newRow("no licence") << 0 << 1;
    QTest::newRow("exactly one page") << ListReport::RowsPerPage << 1;
    QTest::newRow("one row more than a page") << ListReport::RowsPerPage + 1 << 2;
}

void ListReportTest::everyPageHoldsItsRowsUnderTheTitles() {
    QFETCH(int, rows);
    QFETCH(int, pages);
    TestRegister reg;
    storeLicences(rows);
    LicenseList list;
    list.open(TfrmDm::opened().adoConn);
    const ListReport report(list, gridColumns(), kAuthority, QStringLiteral("全部数据"),
                            QDate(2026, 12, 21));
    QCOMPARE(report.pageCount(), pages);

    for (int page = 0; page < pages; ++page) {
        const QStringList texts = textsOf(paintPage(report, page));
        // The count compares whole pieces, so each heading must be drawn exactly once on the page
        // and as a text of its own.
        QCOMPARE(texts.count(kAuthority + QStringLiteral("药品经营许可证列表")), 1);
        QCOMPARE(texts.count(QStringLiteral("查询条件：全部数据　　共 %1 条").arg(rows)), 1);
        QCOMPARE(texts.count(QStringLiteral("打印日期：2026-12-21")), 1);
        for (int c = 0; c < LicenseListModel::ColumnCount; ++c)
            QCOMPARE(texts.count(LicenseListModel::title(c)), 1);
        // The digit in the prefix keeps out the column title 企业名称, and the names stay in drawing
        // order, so the comparison covers their sequence as well.
        QStringList names;
        for (const QString& text : texts)
            if (text.startsWith(QStringLiteral("企业0"))) names << text;
        QStringList expected;
        // For the last page min() ends the range at the final row: with RowsPerPage + 1 licences,
        // page 1 expects that one name. With no licences the range is empty.
        for (int n = page * ListReport::RowsPerPage + 1;
             n <= std::min(rows, (page + 1) * ListReport::RowsPerPage); ++n)
            expected << corpName(n);
        QCOMPARE(names, expected);
        // The page footer has to be the last text drawn.
        QCOMPARE(texts.last(), QStringLiteral("第 %1 页 / 共 %2 页").arg(page + 1).arg(pages));
    }
}

void ListReportTest::longTextsAreCutInTheirCells_data() {
    QTest::addColumn<QString>("address");
    // An empty value stands for a text that must be cut, because the place of the cut depends on
    // the font's measurements.
    QTest::addColumn<QString>("printed");
    QTest::newRow("fits") << QStringLiteral("东城区1号") << QStringLiteral("东城区1号");
    // The carriage return and the line feed each become a space, so the cell stays on one line.
    QTest::newRow("line break") << QStringLiteral("东城区\r\n1号") << QStringLiteral("东城区  1号");
    QTest::newRow("long Chinese") << QStringLiteral("北京市东城区").repeated(20) << QString();
    // A word without any break point must be cut between its letters.
    QTest::newRow("long Latin word") << QStringLiteral("X").repeated(400) << QString();
}

void ListReportTest::longTextsAreCutInTheirCells() {
    QFETCH(QString, address);
    QFETCH(QString, printed);
    TestRegister reg;
    storeLicences(1, {{QStringLiteral("REG_ADDRESS"), address}});
    LicenseList list;
    list.open(TfrmDm::opened().adoConn);
    const ListReport report(list, gridColumns(), kAuthority, QStringLiteral("全部数据"),
                            QDate(2026, 12, 21));
    const QList<Piece> pieces = paintPage(report, 0);
    const QList<QString> texts = textsOf(pieces);
    // If the name isn't found, indexOf() gives -1 and at becomes 1, which the check for at least 2
    // catches.
    const qsizetype at = texts.indexOf(corpName(1)) + 2;  // the address follows the licence number
    QVERIFY(at >= 2 && at < pieces.size());
    const Piece& cell = pieces.at(at);
    if (printed.isEmpty()) {
        // The cell must end in an ellipsis, and what precedes it must be the unchanged beginning
        // of the address.
        QVERIFY2(cell.text.endsWith(QChar(0x2026)), qPrintable(cell.text));
        QVERIFY(address.startsWith(cell.text.chopped(1)));
    } else {
        QCOMPARE(cell.text, printed);
    }
    // Never beyond its cell, whose clip is in force.
    QVERIFY(!cell.clip.isEmpty());
    // Half a dot is allowed on either side for rounding.
    QVERIFY(cell.start.x() >= cell.clip.left() - 0.5);
    QVERIFY(cell.start.x() + cell.width <= cell.clip.right() + 0.5);
}

void ListReportTest::columnsFollowTheGridsOrderAndWidths() {
    TestRegister reg;
    storeLicences(1);
    LicenseList list;
    list.open(TfrmDm::opened().adoConn);
    // The address moved before the name, at twice its width; the rest hidden.
    const ListReport report(list, {{2, 200}, {0, 100}, {4, 0}}, QString(),
                            QStringLiteral("企业名称包含“企业”"), QDate(2026, 12, 21));
    const QList<Piece> pieces = paintPage(report, 0);
    const QStringList texts = textsOf(pieces);
    QCOMPARE(texts.count(QStringLiteral("药品经营许可证列表")), 1);
    QCOMPARE(texts.count(QStringLiteral("查询条件：企业名称包含“企业”　　共 1 条")), 1);
    // A column of width 0 counts as hidden, so not even its title may be drawn.
    QVERIFY(!texts.contains(LicenseListModel::title(4)));
    const Piece& address = pieces.at(texts.indexOf(LicenseListModel::title(2)));
    const Piece& name = pieces.at(texts.indexOf(LicenseListModel::title(0)));
    // The title pieces carry the clips of their cells, which makes the clips usable as column
    // edges.
    QVERIFY(address.clip.right() <= name.clip.left() + 0.5);
    QVERIFY(qAbs(address.clip.width() / name.clip.width() - 2.0) < 0.01);
    // The columns share the sheet's width less 20 mm: 277 / 25.4 * 300 is about 3272 dots. Widths
    // of 200 and 100 split this into about 2181 for the address and 1091 for the name.
    const double pageWidth = (297 - 20) / 25.4 * kDpi;
    QVERIFY(qAbs(address.clip.width() + name.clip.width() - pageWidth) < 1);
}

void ListReportTest::longFilterIsCutBeforeTheDate() {
    TestRegister reg;
    LicenseList list;
    list.open(TfrmDm::opened().adoConn);
    const QString words =
        QStringLiteral("企业名称包含“%1”").arg(QStringLiteral("康泰").repeated(200));
    const ListReport report(list, gridColumns(), kAuthority, words, QDate(2026, 12, 21));
    const QList<Piece> pieces = paintPage(report, 0);
    const QStringList texts = textsOf(pieces);
    const qsizetype date = texts.indexOf(QStringLiteral("打印日期：2026-12-21"));
    // Rules out both a missing date (-1) and a date drawn first (0), so the piece before it can be
    // read.
    QVERIFY(date > 0);
    const Piece& conditions = pieces.at(date - 1);
    QVERIFY2(conditions.text.startsWith(QStringLiteral("查询条件：企业名称包含“康泰")),
             qPrintable(conditions.text));
    // The ellipsis falls inside the text, not at its end: only the filter's words are shortened,
    // and the number of licences after them is kept.
    QVERIFY(conditions.text.contains(QChar(0x2026)));
    QVERIFY(conditions.text.endsWith(QStringLiteral("共 0 条")));
    QVERIFY(conditions.start.x() + conditions.width < pieces.at(date).start.x());
}

void ListReportTest::abortStopsBeforeTheNextPage() {
    TestRegister reg;
    storeLicences(3 * ListReport::RowsPerPage);
    LicenseList list;
    list.open(TfrmDm::opened().adoConn);
    const ListReport report(list, gridColumns(), kAuthority, QStringLiteral("全部数据"),
                            QDate(2026, 12, 21));
    const QString path = reg.folder().file(QStringLiteral("list.pdf"));
    ProgressRecorder whole;
    QVERIFY(report.writePdf(path, whole));
    // One position is reported for each page, counted from 1.
    QCOMPARE(whole.texts(QStringLiteral("position")), QStringList({"1", "2", "3"}));
    QCOMPARE(whole.counterText(), QStringLiteral("（共 3 页，当前第 3 页）"));
    const QByteArray written = reg.folder().readFile(QStringLiteral("list.pdf"));
    QVERIFY(written.startsWith("%PDF"));

    // Stopped after the second page: the file saved before stays as it was.
    ProgressRecorder stopped;
    stopped.abortAfterUnits(2);
    QVERIFY(!report.writePdf(path, stopped));
    QCOMPARE(stopped.texts(QStringLiteral("position")), QStringList({"1"}));
    // Compared byte for byte, so an aborted run must not have touched the earlier file. The same
    // abort on a new path must leave no file behind.
    QCOMPARE(reg.folder().readFile(QStringLiteral("list.pdf")), written);
    const QString fresh = reg.folder().file(QStringLiteral("fresh.pdf"));
    ProgressRecorder stoppedAgain;
    stoppedAgain.abortAfterUnits(2);
    QVERIFY(!report.writePdf(fresh, stoppedAgain));
    QVERIFY(!QFile::exists(fresh));
}

QTEST_MAIN(ListReportTest)
#include "list_report_test.moc"
