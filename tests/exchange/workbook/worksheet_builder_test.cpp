/*
 * Fills a WorksheetBuilder with 100,000 short texts, each stored as a string of its own, and
 * checks how much memory that is charged for. The builder is told at construction how many bytes
 * are already taken, so a test row sets what is left over. With enough left the sheet is finished
 * and checked; with too little a WorkbookReadError must come.
 */
#include "exchange/workbook/WorkbookReadError.h"
#include "exchange/workbook/WorksheetBuilder.h"

#include <QTest>

// What a sheet's cells take of the reading's memory.
class WorksheetBuilderTest : public QObject {
    Q_OBJECT

private slots:
    void textCellsOfTheirOwn_data();
    void textCellsOfTheirOwn();
};

void WorksheetBuilderTest::textCellsOfTheirOwn_data() {
    QTest::addColumn<int>("allowedKiB");
    QTest::addColumn<bool>("read");
    // 100,000 cells of four characters each: 8 bytes the cell, 8 its
    // string, 8 its characters, and the pool's blocks as reserved.
    QTest::newRow("within") << 3072 << true;
    QTest::newRow("past") << 2048 << false;
}

void WorksheetBuilderTest::textCellsOfTheirOwn() {
    QFETCH(int, allowedKiB);
    QFETCH(bool, read);
    constexpr std::uint32_t kCells = 100000;
    WorksheetBuilder builder(WorksheetBuilder::kMaxReadingBytes - std::size_t(allowedKiB) * 1024);
    try {
        for (std::uint32_t i = 0; i < kCells; ++i) {
            // The largest number, 99,999, is 255r in base 36, so four places are enough and no two
            // texts are alike.
            const QString text = QString::number(i, 36).rightJustified(4, QLatin1Char('0'));
            const std::uint32_t string = builder.addCellString(
                reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
            QVERIFY(builder.addStringCell(i / 16, i % 16, string));
        }
        // Reaching this line means that nothing was refused, which is a failure in the row "past".
        QVERIFY(read);
        const WorksheetCells sheet = builder.finish();
        QCOMPARE(sheet.rowCount(), int(kCells / 16));
        // Sixteen cells a row put i = 18 at row 1, column 2, and 18 is the digit i in base 36.
        QCOMPARE(sheet.text(1, 2), QStringLiteral("000i"));
    } catch (const WorkbookReadError& error) {
        QVERIFY2(!read, qPrintable(error.reason));
    }
}

QTEST_GUILESS_MAIN(WorksheetBuilderTest)
#include "worksheet_builder_test.moc"
