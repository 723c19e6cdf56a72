/*
 * Runs the main window and its statistics window against a small register of four licences and
 * checks them through what a user sees: titles, labels, table cells, list rows and saved files.
 * Each test builds its own Office, which stores the rows, shows the main window and opens the
 * statistics window through the menu action. Clicks on tables or bars then act on the main list,
 * and searches or refreshes of the list act back on the counts. The saving tests queue an answer
 * for the file dialog before the click and read the written file back with an outside reader.
 */
#include <QAction>
#include <QApplication>
#include <QBarSet>
#include <QChartView>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <memory>

#include "core/Clock.h"
#include "core/Dm.h"
#include "core/SystemInfo.h"
#include "register/Main.h"
#include "register/Statistics.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/TestFolder.h"
#include "tests/support/WorkbookReaders.h"

// The statistics window over the main list of a Beijing office: a click on
// a group narrows the list, the window follows the list, the chart goes to
// a picture and the tables to a workbook.
class StatisticsWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. The month table depends on
    // the date: with the clock at December 2026, 2027-01 is expected in its second row.
    void init() { Clock::setNow(QDateTime(QDate(2026, 12, 21), QTime(9, 0, 0))); }
    void cleanup() { Clock::useSystemTime(); }
    void tableRowNarrowsTheList();
    void barNarrowsTheList();
    void oneWindowFollowsTheList();
    void savesTheChart_data();
    void savesTheChart();
    void exportsTheTables();
};

namespace {

QSqlDatabase& database() { return TfrmDm::opened().adoConn; }

// Stores one licence. An empty licenseEnd leaves the licence without an end date, while the GSP
// date is 2030-01-01 for each row, so the GSP count for 2027-01 is 0.
void store(int number, const char* corpName, const char* address, const char* mode,
           const char* licenseEnd) {
    insertLicenseRow(database(), number,
                     {{"CORP_NAME", QString::fromUtf8(corpName)},
                      {"REG_ADDRESS", QString::fromUtf8(address)},
                      {"WORKING_MODE", QString::fromUtf8(mode)},
                      {"LICENSE_END_DATE", QString::fromUtf8(licenseEnd)},
                      {"GSP_END_DATE", QStringLiteral("2030-01-01")}});
}

// Member order matters: members are destroyed in reverse, so the main window, and the statistics
// window it owns as a child, go before the recorder and the register they were used with.
struct Office {
    TestRegister reg;
    MessageRecorder boxes;
    std::unique_ptr<TfrmMain> main;

    Office() {
        TSystemInfo& info = TSystemInfo::instance();
        info.SetIp(info.DefaultUploadUrl());
        info.SetZoneCode(QStringLiteral("11000000"));
        info.SetMonitorOrgName(QStringLiteral("北京市食品药品监督管理局"));
        // The rows go in before the main window is created, because the tests expect four licences
        // without a refresh. They give two licences in 东城区, one in 朝阳区, and one whose address
        // names no county and is counted as 未识别.
        store(1, "东城药店", "北京市东城区东直门1号", "零售", "2027-01-05");
        store(2, "东城批发", "北京市东城区东四2号", "批发", "2027-01-20");
        store(3, "朝阳药店", "北京市朝阳区建国路3号", "零售", "2027-03-01");
        store(4, "远方药店", "某地4号", "零售", "");
        main = std::make_unique<TfrmMain>();
        main->show();
    }
    // Finds the window among the children of the main window, so the result is null if the action
    // opened none.
    TfrmStatistics* openStatistics() {
        control<QAction>(*main, "actStatistics")->trigger();
        return main->findChild<TfrmStatistics*>();
    }
    QStringList listed() const {
        QStringList names;
        for (int row = 0; row < main->List().count(); ++row)
            names << main->List().value(row, LicenseList::CORP_NAME);
        return names;
    }
};

// Joins the cells of a row with a bar, so a county and its count read as "东城区|2". Every cell must
// hold an item, since its text is read without a null check.
QStringList tableRows(const QTableWidget* table) {
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c) cells << table->item(row, c)->text();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// The rectangle of an item is in viewport coordinates, so the click goes to the viewport and not
// to the table. Scrolling comes first, as the rectangle of a cell out of view would lie outside
// the viewport.
void clickRow(QTableWidget* table, int row, int column = 0) {
    table->scrollToItem(table->item(row, column));
    const QRect cell = table->visualItemRect(table->item(row, column));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
}

// The "-" argument makes pdftotext write to standard output. Text taken from a PDF can hold
// compatibility forms of Chinese characters, such as radicals that look the same; KC normalization
// folds them into the ordinary ones, so that contains() can match.
QString pdfText(const QString& pdf) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (!process.waitForStarted()) qFatal("pdftotext is missing: tools/setup.sh installs it");
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput())
        .normalized(QString::NormalizationForm_KC);
}

}  // namespace

void StatisticsWindowTest::tableRowNarrowsTheList() {
    Office office;
    TfrmStatistics* window = office.openStatistics();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("统计 — 全部数据（4 条）"));
    auto* counties = control<QTableWidget>(*window, "tblCounty");
    QCOMPARE(tableRows(counties), (QStringList{"东城区|2", "北京市朝阳区|1", "未识别|1"}));

    clickRow(counties, 0);
    QCOMPARE(office.listed(), (QStringList{"东城批发", "东城药店"}));
    QCOMPARE(office.main->PanelText(1), QStringLiteral("查询结果"));
    QCOMPARE(office.main->PanelText(3), QStringLiteral("2 条"));
    QCOMPARE(control<QLabel>(*window, "lblChosenGroup")->text(),
             QStringLiteral("列表只显示 区县：东城区"));
    // Another group takes the place of the first; the counts stay those of the whole list.
    clickRow(control<QTableWidget>(*window, "tblWorkingMode"), 0);
    QCOMPARE(office.main->List().count(), 3);
    QCOMPARE(tableRows(counties).size(), 3);

    control<QAction>(*office.main, "actViewAll")->trigger();
    QCOMPARE(office.main->List().count(), 4);
    QCOMPARE(office.main->PanelText(1), QStringLiteral("全部数据"));
    QCOMPARE(control<QLabel>(*window, "lblChosenGroup")->text(), QString());

    // On top of a search: the group narrows the searched list.
    control<QLineEdit>(*office.main, "edtCORP_NAME")->setText(QStringLiteral("药店"));
    control<QAction>(*office.main, "actFind")->trigger();
    QCOMPARE(window->windowTitle(), QStringLiteral("统计 — 查询结果：企业名称包含“药店”（3 条）"));
    QCOMPARE(tableRows(counties), (QStringList{"东城区|1", "北京市朝阳区|1", "未识别|1"}));
    clickRow(counties, 0);
    QCOMPARE(office.listed(), QStringList{"东城药店"});
    QCOMPARE(office.main->PanelText(1), QStringLiteral("查询结果"));
    // The month's licence count: the licences whose licence ends then.
    auto* months = control<QTableWidget>(*window, "tblEndMonth");
    QCOMPARE(months->item(1, 0)->text(), QStringLiteral("2027-01"));
    // January 2027 has two licences in the register, ending on the 5th and the 20th, but 东城批发 is
    // outside the search for 药店, so one is left.
    clickRow(months, 1, 1);
    QCOMPARE(office.listed(), QStringList{"东城药店"});
    QCOMPARE(office.boxes.boxes().size(), 0);
}

void StatisticsWindowTest::barNarrowsTheList() {
    Office office;
    TfrmStatistics* window = office.openStatistics();
    QChart* chart = control<QChartView>(*window, "chtCounty")->chart();
    QCOMPARE(chart->title(), QStringLiteral("按区县统计"));
    auto* series = qobject_cast<QHorizontalBarSeries*>(chart->series().value(0));
    QVERIFY(series);
    QBarSet* bars = series->barSets().value(0);
    QCOMPARE(bars->count(), 3);
    // The most licences at the top, which is the last bar of a horizontal chart.
    QCOMPARE(bars->at(2), 2.0);
    // Emitting the signal stands in for a mouse click, which would need the bar's position in the
    // drawn chart. Bars run opposite to the table rows: bar 2 is table row 0, 东城区, and bar 0 is
    // table row 2, 未识别.
    emit bars->clicked(2);
    QCOMPARE(office.listed(), (QStringList{"东城批发", "东城药店"}));
    QCOMPARE(office.main->PanelText(1), QStringLiteral("查询结果"));
    emit bars->clicked(0);
    QCOMPARE(office.listed(), QStringList{"远方药店"});
}

void StatisticsWindowTest::oneWindowFollowsTheList() {
    Office office;
    TfrmStatistics* window = office.openStatistics();
    QCOMPARE(office.openStatistics(), window);
    QCOMPARE(office.main->findChildren<TfrmStatistics*>().size(), 1);
    // Written straight to the database, so the windows learn of it through the refresh that
    // follows.
    store(5, "东城新店", "北京市东城区5号", "零售", "");
    control<QAction>(*office.main, "actRefresh")->trigger();
    QCOMPARE(window->windowTitle(), QStringLiteral("统计 — 全部数据（5 条）"));
    QCOMPARE(tableRows(control<QTableWidget>(*window, "tblCounty")).value(0),
             QStringLiteral("东城区|3"));
    // Closed, it is gone; the command opens a new one.
    window->close();
    // A deferred delete normally waits for the event loop, which does not run here. Without this
    // call the closed window would still be found among the children.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(office.main->findChildren<TfrmStatistics*>().isEmpty());
    QVERIFY(office.openStatistics());
}

void StatisticsWindowTest::savesTheChart_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("written");
    QTest::newRow("png") << "chart.png"
                         << "PNG 图片 (*.png)"
                         << "chart.png";
    QTest::newRow("pdf") << "chart.pdf"
                         << "PDF 文件 (*.pdf)"
                         << "chart.pdf";
    // The name has no suffix, so the chosen filter decides the format and the file must appear as
    // chart.pdf.
    QTest::newRow("suffix from the filter") << "chart"
                                            << "PDF 文件 (*.pdf)"
                                            << "chart.pdf";
}

void StatisticsWindowTest::savesTheChart() {
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(QString, written);
    Office office;
    TfrmStatistics* window = office.openStatistics();
    // The second tab shows the chart by 经营方式, whose title and 零售 label are looked for in the PDF
    // below.
    control<QTabWidget>(*window, "tabStatistics")->setCurrentIndex(1);
    FileChooser files;
    // The answer must be waiting before the click, which is what asks for the file name.
    files.answerNext(office.reg.folder().file(name), filter);
    click(control<QPushButton>(*window, "btnSaveImage"));
    QCOMPARE(office.boxes.texts(), QStringList());
    const QString path = office.reg.folder().file(written);
    if (written.endsWith(QStringLiteral(".png"))) {
        const QImage image(path);
        QVERIFY(!image.isNull());
        QVERIFY(image.width() >= 320);
    } else {
        const QString text = pdfText(path);
        QVERIFY2(text.contains(QStringLiteral("按经营方式统计")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("零售")), qPrintable(text));
    }
}

void StatisticsWindowTest::exportsTheTables() {
    Office office;
    TfrmStatistics* window = office.openStatistics();
    FileChooser files;
    // The name is given without a suffix; the export is expected to add .xlsx, the name read back
    // below.
    const QString target = office.reg.folder().file(QStringLiteral("统计"));
    files.answerNext(target);
    click(control<QPushButton>(*window, "btnExportTables"));
    QCOMPARE(office.boxes.texts(), QStringList());
    const SheetRead counties = readWithXlrd(target + QStringLiteral(".xlsx"), 0);
    QVERIFY2(counties.ok, qPrintable(counties.error));
    QCOMPARE(counties.sheetNames,
             (QStringList{"按区县", "按经营方式", "按发证机关", "按到期月份"}));
    QCOMPARE(counties.rows,
             (QList<QStringList>{
                 {"区县", "许可证数"}, {"东城区", "2"}, {"北京市朝阳区", "1"}, {"未识别", "1"}}));
    const SheetRead months = readWithXlrd(target + QStringLiteral(".xlsx"), 3);
    QVERIFY2(months.ok, qPrintable(months.error));
    // One heading row and 24 months. The heading shifts the rows by one, so 2027-01, row 1 in the
    // window, is row 2 of the sheet.
    QCOMPARE(months.rows.size(), 25);
    QCOMPARE(months.rows.at(0), (QStringList{"月份", "许可证有效期止", "GSP有效期止"}));
    QCOMPARE(months.rows.at(2), (QStringList{"2027-01", "2", "0"}));
    QVERIFY(counties.notText.isEmpty());
}

QTEST_MAIN(StatisticsWindowTest)
#include "statistics_window_test.moc"
