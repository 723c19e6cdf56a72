/*
 * Checks how numeric and boolean cells become text, and how number formats are sorted into the
 * shapes that steer this. Each table-driven test is a pair: the slot ending in _data fills named
 * rows, and the slot without the suffix runs once per row, fetching the columns by the same names
 * and types. A shape is derived either from a format code or from a built-in format id, and is
 * then handed to fromNumber together with the serial and the date system. The last test switches
 * the process-wide default locale and puts it back.
 */
#include "exchange/workbook/CellText.h"

#include <QLocale>
#include <QTest>

#include <cmath>
#include <limits>

// QTest keeps the values of a data column through Qt's meta-type system, so the enum is registered
// for addColumn and QFETCH to carry it.
Q_DECLARE_METATYPE(NumberShape)

class CellTextTest : public QObject {
    Q_OBJECT

private slots:
    void numberAsText_data();
    void numberAsText();
    void dateAndTime_data();
    void dateAndTime();
    void formatCodeShape_data();
    void formatCodeShape();
    void builtInFormatShape_data();
    void builtInFormatShape();
    void booleans();
    void notFormattedByTheLocale();
};

// Pins the plain form: at most 15 significant digits, trailing zeros dropped, and an exponent with
// a sign and at least two digits for values that are too large or too small.
void CellTextTest::numberAsText_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0";
    // The double carries a sign bit here, yet no minus sign may reach the text.
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("integer") << 42.0 << "42";
    QTest::newRow("negative integer") << -7.0 << "-7";
    QTest::newRow("licence serial") << 5310001.0 << "5310001";
    QTest::newRow("15 digits") << 123456789012345.0 << "123456789012345";
    // The largest integer of 15 digits stays plain; adding one gives the next row, which switches
    // to the exponent form.
    QTest::newRow("largest plain integer") << 999999999999999.0 << "999999999999999";
    QTest::newRow("10^15") << 1e15 << "1E+15";
    // Rounding to 15 digits turns 1.234567890123456 into 1.23456789012346.
    QTest::newRow("16 digits") << 1234567890123456.0 << "1.23456789012346E+15";
    QTest::newRow("large") << 1.5e300 << "1.5E+300";
    QTest::newRow("tenth") << 0.1 << "0.1";
    // The sum is stored as about 0.30000000000000004; the stray digit is the 17th, so cutting to
    // 15 digits gives 0.3.
    QTest::newRow("sum with binary error") << 0.1 + 0.2 << "0.3";
    QTest::newRow("third") << 1.0 / 3 << "0.333333333333333";
    QTest::newRow("two thirds rounded") << 2.0 / 3 << "0.666666666666667";
    QTest::newRow("negative fraction") << -2.5 << "-2.5";
    // Twelve digits before the point leave three after it, so .3456 becomes .346.
    QTest::newRow("15 significant with fraction") << 123456789012.3456 << "123456789012.346";
    // The value is below 10^15 but rounds up to it at 15 digits, so the choice between plain and
    // exponent form has to follow the rounded value.
    QTest::newRow("rounds up to 10^15") << 999999999999999.9 << "1E+15";
    // 10^-5 is still written out, while 10^-6 in the next row takes the exponent form.
    QTest::newRow("10^-5") << 0.00001 << "0.00001";
    QTest::newRow("below 10^-5") << 0.000001 << "1E-06";
    QTest::newRow("small with digits") << 1.25e-7 << "1.25E-07";
    QTest::newRow("small in range") << 0.000123 << "0.000123";
    QTest::newRow("negative exponent form") << -3e20 << "-3E+20";
}

// Both ways to the plain form must agree: the direct call, and fromNumber with the Plain shape.
void CellTextTest::numberAsText() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(CellText::plainNumber(value), text);
    QCOMPARE(CellText::fromNumber(value, NumberShape::Plain, false), text);
}

// A serial counts days in its whole part and the time of day in its fraction. The rows cover both
// date systems, rounding to whole seconds, and the serials that have no date.
void CellTextTest::dateAndTime_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<NumberShape>("shape");
    QTest::addColumn<bool>("dates1904");
    QTest::addColumn<QString>("text");
    const auto date = NumberShape::Date;
    const auto dateTime = NumberShape::DateTime;
    const auto time = NumberShape::Time;
    // Serial 0 lies before the first day and is written as day 00 of January, which no calendar
    // type can hold.
    QTest::newRow("day 0 of the 1900 system") << 0.0 << date << false << "1900-01-00";
    QTest::newRow("first day") << 1.0 << date << false << "1900-01-01";
    QTest::newRow("day 59") << 59.0 << date << false << "1900-02-28";
    // The 1900 system counts a 29 February 1900 that never existed. Serial 60 must show it, and 61
    // must be 1 March, so serials up to 59 and from 61 on need different offsets to real dates.
    QTest::newRow("day 60 of the 1900 system") << 60.0 << date << false << "1900-02-29";
    QTest::newRow("day 61") << 61.0 << date << false << "1900-03-01";
    QTest::newRow("licence date") << 45306.0 << date << false << "2024-01-15";
    QTest::newRow("date format drops the time") << 45306.75 << date << false << "2024-01-15";
    // 0.4375 of a day is 10.5 hours, hence 10:30:00.
    QTest::newRow("date and time") << 45306.4375 << dateTime << false << "2024-01-15 10:30:00";
    // With a time of exactly midnight the DateTime shape leaves the time out.
    QTest::newRow("date and time at midnight") << 45306.0 << dateTime << false << "2024-01-15";
    // The time is 10:30:00.6, which rounds up to the next second.
    QTest::newRow("rounded to the second")
        << 45306.0 + 10.5 / 24 + 0.6 / 86400 << dateTime << false << "2024-01-15 10:30:01";
    // The fraction is 86399.99 seconds, which rounds to a full day. The carry must reach the date,
    // and the time is then midnight and left out.
    QTest::newRow("rounds into the next day") << 45306.9999999 << dateTime << false << "2024-01-16";
    // 0.4376736 * 86400 is 37815 seconds: 10 hours, 30 minutes and 15 seconds.
    QTest::newRow("time only") << 0.4376736111111111 << time << false << "10:30:15";
    QTest::newRow("time of a date-time value") << 45306.5 << time << false << "12:00:00";
    QTest::newRow("midnight") << 0.0 << time << false << "00:00:00";
    // Rounding gives 86400 seconds, which wraps to 00:00:00 and must not appear as 24:00:00.
    QTest::newRow("time rounds to midnight") << 0.999999999 << time << false << "00:00:00";
    // This is 918610 seconds, a little over ten days. Elapsed shapes do not wrap at a day: the
    // same value gives 255:10:10, then 15310:10 because 918610 / 60 is 15310 with 10 left over,
    // then 918610.
    const double tenDays = (255 * 3600 + 10 * 60 + 10) / 86400.0;
    QTest::newRow("elapsed hours past a day")
        << tenDays << NumberShape::ElapsedHours << false << "255:10:10";
    // 0.0625 of a day is 1.5 hours; the hours are padded to two digits.
    QTest::newRow("elapsed hours within a day")
        << 0.0625 << NumberShape::ElapsedHours << false << "01:30:00";
    QTest::newRow("elapsed minutes")
        << tenDays << NumberShape::ElapsedMinutes << false << "15310:10";
    QTest::newRow("elapsed seconds") << tenDays << NumberShape::ElapsedSeconds << false << "918610";
    // The 1904 system starts 1462 days later, so 43844 here is the same day as 45306 in the 1900
    // system. The quarter day is 06:00:00.
    QTest::newRow("1904 date and time") << 43844.25 << dateTime << true << "2024-01-15 06:00:00";
    QTest::newRow("1904 day 0") << 0.0 << date << true << "1904-01-01";
    QTest::newRow("1904 licence date") << 43844.0 << date << true << "2024-01-15";
    QTest::newRow("last date") << 2958465.0 << date << false << "9999-12-31";
    // Serials outside the range of dates, above 2958465 or below zero, fall back to the plain
    // number.
    QTest::newRow("past the last date") << 2958466.0 << date << false << "2958466";
    QTest::newRow("negative serial") << -1.0 << date << false << "-1";
}

void CellTextTest::dateAndTime() {
    QFETCH(double, value);
    QFETCH(NumberShape, shape);
    QFETCH(bool, dates1904);
    QFETCH(QString, text);
    QCOMPARE(CellText::fromNumber(value, shape, dates1904), text);
}

// Only unquoted, unescaped letters outside brackets count as date or time parts, and only those in
// the first section of the code.
void CellTextTest::formatCodeShape_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<NumberShape>("shape");
    QTest::newRow("General") << "General" << NumberShape::Plain;
    QTest::newRow("decimals") << "0.00" << NumberShape::Plain;
    QTest::newRow("thousands") << "#,##0.00;[Red]-#,##0.00" << NumberShape::Plain;
    QTest::newRow("scientific") << "0.00E+00" << NumberShape::Plain;
    QTest::newRow("text") << "@" << NumberShape::Plain;
    QTest::newRow("ISO date") << "yyyy-mm-dd" << NumberShape::Date;
    QTest::newRow("escaped date") << "yyyy\\-mm\\-dd" << NumberShape::Date;
    QTest::newRow("upper case") << "YYYY/MM/DD" << NumberShape::Date;
    QTest::newRow("month and year") << "mmm-yy" << NumberShape::Date;
    // The letter m is ambiguous: alone or beside y and d it means the month, next to h or s it
    // means minutes, as in "mm:ss" below.
    QTest::newRow("month alone") << "mm" << NumberShape::Date;
    QTest::newRow("CJK date") << "yyyy\"年\"m\"月\"d\"日\"" << NumberShape::Date;
    QTest::newRow("CJK date escaped") << "yyyy\\年m\\月d\\日" << NumberShape::Date;
    QTest::newRow("locale prefix") << "[$-804]yyyy-mm-dd" << NumberShape::Date;
    QTest::newRow("date and time") << "yyyy-mm-dd hh:mm:ss" << NumberShape::DateTime;
    QTest::newRow("US date and time") << "m/d/yy h:mm" << NumberShape::DateTime;
    QTest::newRow("time") << "hh:mm:ss" << NumberShape::Time;
    QTest::newRow("minutes and seconds") << "mm:ss" << NumberShape::Time;
    // The M in the AM/PM marker must not be taken for a month, which would make this a DateTime.
    QTest::newRow("AM/PM") << "h:mm AM/PM" << NumberShape::Time;
    QTest::newRow("elapsed hours") << "[h]:mm:ss" << NumberShape::ElapsedHours;
    QTest::newRow("elapsed hours, upper case") << "[HH]:MM" << NumberShape::ElapsedHours;
    QTest::newRow("elapsed minutes") << "[mm]:ss" << NumberShape::ElapsedMinutes;
    QTest::newRow("elapsed seconds") << "[ss].00" << NumberShape::ElapsedSeconds;
    // Brackets mean elapsed time only around h, m or s; the d in [Red] must not count as a day
    // either.
    QTest::newRow("colour is no elapsed time") << "[Red]hh:mm" << NumberShape::Time;
    QTest::newRow("letters in quotes") << "0 \"days\"" << NumberShape::Plain;
    QTest::newRow("escaped letters") << "0\\d" << NumberShape::Plain;
    QTest::newRow("colour bracket") << "[Red]0.00" << NumberShape::Plain;
    QTest::newRow("currency bracket") << "[$USD-409]#,##0" << NumberShape::Plain;
    // The year stands after the semicolon, in a section that does not decide the shape.
    QTest::newRow("date only in a later section") << "0;yyyy" << NumberShape::Plain;
    QTest::newRow("fill and padding") << "_(* #,##0_)" << NumberShape::Plain;
}

void CellTextTest::formatCodeShape() {
    QFETCH(QString, code);
    QFETCH(NumberShape, shape);
    QCOMPARE(CellText::shapeOfFormatCode(code), shape);
}

// Built-in ids are classified by number alone. Among the East Asian ids the times sit between
// dates: 32 and 33 within 27 to 36, and 55 within 50 to 58.
void CellTextTest::builtInFormatShape_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<NumberShape>("shape");
    QTest::newRow("General") << 0 << NumberShape::Plain;
    QTest::newRow("0.00") << 2 << NumberShape::Plain;
    QTest::newRow("m/d/yy") << 14 << NumberShape::Date;
    QTest::newRow("mmm-yy") << 17 << NumberShape::Date;
    QTest::newRow("h:mm AM/PM") << 18 << NumberShape::Time;
    QTest::newRow("h:mm:ss") << 21 << NumberShape::Time;
    QTest::newRow("m/d/yy h:mm") << 22 << NumberShape::DateTime;
    QTest::newRow("CJK year and month") << 27 << NumberShape::Date;
    QTest::newRow("CJK full date") << 31 << NumberShape::Date;
    QTest::newRow("CJK hours and minutes") << 32 << NumberShape::Time;
    QTest::newRow("CJK with seconds") << 33 << NumberShape::Time;
    QTest::newRow("CJK date 36") << 36 << NumberShape::Date;
    QTest::newRow("mm:ss") << 45 << NumberShape::Time;
    QTest::newRow("[h]:mm:ss") << 46 << NumberShape::ElapsedHours;
    QTest::newRow("text") << 49 << NumberShape::Plain;
    QTest::newRow("CJK date 50") << 50 << NumberShape::Date;
    QTest::newRow("CJK time 55") << 55 << NumberShape::Time;
    QTest::newRow("CJK date 58") << 58 << NumberShape::Date;
    // Custom formats start at id 164 and get their meaning from a code; the id by itself says
    // nothing, so it counts as plain.
    QTest::newRow("custom id without code") << 164 << NumberShape::Plain;
}

void CellTextTest::builtInFormatShape() {
    QFETCH(int, id);
    QFETCH(NumberShape, shape);
    QCOMPARE(CellText::shapeOfBuiltInFormat(id), shape);
}

void CellTextTest::booleans() {
    QCOMPARE(CellText::fromBoolean(true), QStringLiteral("TRUE"));
    QCOMPARE(CellText::fromBoolean(false), QStringLiteral("FALSE"));
}

// The operator's locale may write "1.234,5": a cell's text never follows it.
void CellTextTest::notFormattedByTheLocale() {
    // A default-constructed QLocale copies the current default, so it has to be taken before
    // setDefault changes it.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString fraction = CellText::plainNumber(1234.5);
    const QString large = CellText::plainNumber(1.5e20);
    const QString date = CellText::fromNumber(45306.4375, NumberShape::DateTime, false);
    // The default is restored before the comparisons because a failing QCOMPARE returns at once
    // and would leave later tests running under the German locale.
    QLocale::setDefault(before);
    QCOMPARE(fraction, QStringLiteral("1234.5"));
    QCOMPARE(large, QStringLiteral("1.5E+20"));
    QCOMPARE(date, QStringLiteral("2024-01-15 10:30:00"));
}

QTEST_GUILESS_MAIN(CellTextTest)
#include "cell_text_test.moc"
