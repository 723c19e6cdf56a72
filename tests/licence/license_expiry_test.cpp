/*
 * Feeds pairs of end dates and an IS_LOGOUT text to LicenseExpiry and checks the mark and note
 * they yield on one fixed day. Each data row is run through markOf and then through strongerMark,
 * which has to reach the same mark.
 */
#include <QTest>

#include "licence/LicenseExpiry.h"

using LicenseExpiry::Mark;

class LicenseExpiryTest : public QObject {
    Q_OBJECT

private slots:
    void markOf_data();
    void markOf();
};

// Today is 2025-12-20 in every case.
void LicenseExpiryTest::markOf_data() {
    QTest::addColumn<QString>("licenseEnd");
    QTest::addColumn<QString>("gspEnd");
    QTest::addColumn<QString>("isLogout");
    QTest::addColumn<int>("mark");
    QTest::addColumn<QString>("note");
    // The mark travels as an int because the column is declared as int, and QTest requires the
    // streamed type to match the column's.
    auto row = [](const char* tag, const char* licenseEnd, const char* gspEnd, const char* isLogout,
                  Mark mark, const char* note) {
        QTest::newRow(tag) << QString::fromUtf8(licenseEnd) << QString::fromUtf8(gspEnd)
                           << QString::fromUtf8(isLogout) << int(mark) << QString::fromUtf8(note);
    };
    row("both far ahead", "2030-03-29", "2029-01-01", "0", Mark::None, "");
    row("licence ended yesterday", "2025-12-19", "2029-01-01", "0", Mark::Passed,
        "许可证已于 2025-12-19 到期");
    row("last valid day is today", "2025-12-20", "", "0", Mark::Soon,
        "许可证将于 0 天后到期（2025-12-20）");
    // 11 days to the end of December plus 19 in January make 30. The licence date, years ahead,
    // adds no line to the note.
    row("GSP in 30 days", "2030-01-01", "2026-01-19", "0", Mark::Soon,
        "GSP证书将于 30 天后到期（2026-01-19）");
    // 11 + 31 + 28 + 20 = 90, the last distance that still gives Soon; one day more gives None.
    row("90 days ahead", "2026-03-20", "", "0", Mark::Soon, "许可证将于 90 天后到期（2026-03-20）");
    row("91 days ahead", "2026-03-21", "", "0", Mark::None, "");
    // The stronger mark wins, but the note keeps its fixed order: licence first, GSP second.
    row("red wins over orange, both listed", "2026-01-19", "2025-01-01", "0", Mark::Passed,
        "许可证将于 30 天后到期（2026-01-19）\nGSP证书已于 2025-01-01 到期");
    row("both passed", "2025-01-01", "2024-02-29", "0", Mark::Passed,
        "许可证已于 2025-01-01 到期\nGSP证书已于 2024-02-29 到期");
    // Short forms are read as dates, and the note writes them back padded.
    row("one-digit month and day", "2025-1-1", "", "0", Mark::Passed, "许可证已于 2025-01-01 到期");
    // 2025 has no 29 February and no month 13; text that is no date leaves neither mark nor note.
    row("not a calendar day", "2025-02-29", "2025-13-01", "0", Mark::None, "");
    row("with a time part", "2025-01-01 00:00:00", "", "0", Mark::None, "");
    row("other separators", "2025/01/01", "2025.01.01", "0", Mark::None, "");
    row("no separators", "20250101", "", "0", Mark::None, "");
    row("blanks around", " 2025-01-01", "2025-01-01 ", "0", Mark::None, "");
    row("full-width digits", "２０２５-01-01", "", "0", Mark::None, "");
    row("two-digit year", "25-01-01", "", "0", Mark::None, "");
    row("three-digit month", "2025-001-01", "", "0", Mark::None, "");
    row("empty", "", "", "", Mark::None, "");
    row("cancelled licence", "2025-01-01", "2026-01-19", "1", Mark::None, "");
    // Just the exact text "1" switches the marks off; empty or "2" counts as not cancelled.
    row("IS_LOGOUT empty", "2025-01-01", "", "", Mark::Passed, "许可证已于 2025-01-01 到期");
    row("IS_LOGOUT other", "2025-01-01", "", "2", Mark::Passed, "许可证已于 2025-01-01 到期");
}

void LicenseExpiryTest::markOf() {
    QFETCH(QString, licenseEnd);
    QFETCH(QString, gspEnd);
    QFETCH(QString, isLogout);
    QFETCH(int, mark);
    QFETCH(QString, note);
    const LicenseExpiry::RowMark row =
        LicenseExpiry::markOf(licenseEnd, gspEnd, isLogout, QDate(2025, 12, 20));
    QCOMPARE(int(row.mark), mark);
    QCOMPARE(row.note, note);
    QCOMPARE(int(LicenseExpiry::strongerMark(licenseEnd, gspEnd, isLogout, QDate(2025, 12, 20))),
             mark);
}

QTEST_MAIN(LicenseExpiryTest)
#include "license_expiry_test.moc"
