/*
 * Turns a cell's number into the text to show for it. A number format, given by its code or its
 * built-in id, is first reduced to a NumberShape; fromNumber() then writes the value as a date, a
 * time, an elapsed time or a plain number. Values that cannot be shown as a date or time fall back
 * to plainNumber(). The functions share no state and can be called in any order.
 */
#include "exchange/workbook/CellText.h"

#include <QDate>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace CellText {

namespace {

// The digits of a finite, non-zero value rounded to 15 significant digits,
// without trailing zeros, and the decimal exponent of the first digit.
void significantDigits(double magnitude, QString& digits, int& exponent) {
    // d.dddddddddddddde±x, whatever the C library's locale says of points
    char buffer[40];
    // Precision 14 counts the digits after the point, which makes 15 in all. 0.1 + 0.2 comes out
    // as 3.00000000000000e-01, leaving the digits "3" and the exponent -1.
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 14)
            .ptr;
    digits.clear();
    const char* p = buffer;
    for (; p != end && *p != 'e'; ++p)
        if (*p != '.') digits += QLatin1Char(*p);
    exponent = 0;
    // from_chars accepts a minus sign but no plus sign, so a plus is stepped over.
    if (p != end) std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0'))) digits.chop(1);
}

}  // namespace

QString plainNumber(double value) {
    // Infinities and NaN become "0" too, and negative zero loses its sign here.
    if (value == 0 || !std::isfinite(value)) return QStringLiteral("0");
    const double magnitude = std::fabs(value);
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    // Whole numbers below 1e15 have at most 15 digits and fit a qint64, so they need no rounding.
    if (magnitude < 1e15 && std::floor(magnitude) == magnitude)
        return sign + QString::number(static_cast<qint64>(magnitude));

    QString digits;
    int exponent = 0;
    significantDigits(magnitude, digits, exponent);
    // Fixed notation covers exponents -5 to 14: 0.00001234 stays as it is, while 0.000001234
    // becomes 1.234E-06 and 1e15 becomes 1E+15. The exponent is taken after rounding, so a value
    // rounded up to 1e15 also gets the E form.
    if (exponent < -5 || exponent >= 15) {
        QString text = digits.left(1);
        if (digits.size() > 1) text += QLatin1Char('.') + digits.mid(1);
        const QString power =
            QString::number(std::abs(exponent)).rightJustified(2, QLatin1Char('0'));
        return sign + text + (exponent < 0 ? QStringLiteral("E-") : QStringLiteral("E+")) + power;
    }
    // For 0.00001234 the exponent is -5, so four zeros go between the point and the digits 1234.
    if (exponent < 0)
        return sign + QStringLiteral("0.") + QString(-exponent - 1, QLatin1Char('0')) + digits;
    // A fraction can round to a whole number: 1199.9999999999998 gives the digits "12" and
    // exponent 3, and two zeros restore 1200.
    if (digits.size() <= exponent + 1)
        return sign + digits + QString(exponent + 1 - digits.size(), QLatin1Char('0'));
    return sign + digits.left(exponent + 1) + QLatin1Char('.') + digits.mid(exponent + 1);
}

namespace {

// The largest serial number shown as a date: 9999-12-31 in the 1900 system.
constexpr double kLastSerial = 2958465.0;

// Expects a day of 0 or more, which fromNumber() ensures by sending negative values to
// plainNumber().
QString dateOfDay(qint64 day, bool dates1904) {
    if (dates1904) return QDate(1904, 1, 1).addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
    if (day == 0) return QStringLiteral("1900-01-00");
    if (day == 60) return QStringLiteral("1900-02-29");  // the day the 1900 system counts
    // The base moves back a day after the invented 29 February: day 59 is 1900-02-28 and day 61 is
    // 1900-03-01.
    const QDate base = day < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
    return base.addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
}

// Two is the least width, not a limit: 5 gives "05" and 123 stays "123", as long elapsed times
// need.
QString twoDigits(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// Hours are not wrapped here: a time of day has fewer than 24.
QString timeOfSeconds(qint64 seconds) {
    return twoDigits(seconds / 3600) + QLatin1Char(':') + twoDigits(seconds / 60 % 60) +
           QLatin1Char(':') + twoDigits(seconds % 60);
}

}  // namespace

QString fromNumber(double value, NumberShape shape, bool dates1904) {
    // The bound is one past the last serial so that times on the last day still pass: 2958465.5 is
    // noon on 9999-12-31.
    if (shape == NumberShape::Plain || !std::isfinite(value) || value < 0 ||
        value >= kLastSerial + 1)
        return plainNumber(value);
    // Rounds to whole seconds before splitting, so that a carry reaches the day as well: 1.999999
    // becomes 172800 seconds, which is day 2 at 00:00:00 and not day 1 at 24:00:00.
    const qint64 totalSeconds = std::llround(value * 86400.0);
    const qint64 day = totalSeconds / 86400;
    const qint64 seconds = totalSeconds % 86400;
    switch (shape) {
        case NumberShape::Time:
            return timeOfSeconds(seconds);
        // The elapsed shapes use the total seconds and so keep whole days: 1.5 gives 36:00:00 here
        // but 12:00:00 as Time.
        case NumberShape::ElapsedHours:
            return timeOfSeconds(totalSeconds);
        case NumberShape::ElapsedMinutes:
            return twoDigits(totalSeconds / 60) + QLatin1Char(':') + twoDigits(totalSeconds % 60);
        case NumberShape::ElapsedSeconds:
            return twoDigits(totalSeconds);
        case NumberShape::DateTime:
            // A value at midnight shows its date alone, even though the format has a time.
            if (seconds != 0)
                return dateOfDay(day, dates1904) + QLatin1Char(' ') + timeOfSeconds(seconds);
            return dateOfDay(day, dates1904);
        default:
            return dateOfDay(day, dates1904);
    }
}

// Only notes which units occur, not their order or width, so differing date formats end in the
// same shape. Letters in quotes, escapes and brackets must be passed over, or a literal "d" would
// make a plain number a date.
NumberShape shapeOfFormatCode(QStringView code) {
    bool year = false, month = false, day = false, hour = false, second = false;
    NumberShape elapsed = NumberShape::Time;  // the largest elapsed unit, if any
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == QLatin1Char('"')) {
            const qsizetype close = code.indexOf(QLatin1Char('"'), i + 1);
            // An unclosed quote or bracket ends the scan; the units found before it still count.
            if (close < 0) break;
            i = close;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;  // an escaped character, a space as wide as one, a fill character
        } else if (c == QLatin1Char('[')) {
            const qsizetype close = code.indexOf(QLatin1Char(']'), i + 1);
            if (close < 0) break;
            const QStringView inside = code.mid(i + 1, close - i - 1);
            if (!inside.isEmpty()) {
                const QChar first = inside[0].toLower();
                // Only one letter repeated, as in [h] or [mm], is an elapsed unit. Colours such as
                // [Red] fail this test and are passed over.
                const bool whole = inside.count(inside[0]) == inside.size();
                if (whole && first == QLatin1Char('h')) {
                    hour = true;
                    elapsed = NumberShape::ElapsedHours;
                }
                if (whole && first == QLatin1Char('m')) {
                    hour = true;  // an 'm' beside it means minutes
                    if (elapsed != NumberShape::ElapsedHours) elapsed = NumberShape::ElapsedMinutes;
                }
                if (whole && first == QLatin1Char('s')) {
                    second = true;
                    if (elapsed == NumberShape::Time) elapsed = NumberShape::ElapsedSeconds;
                }
            }
            i = close;
        } else if (c == QLatin1Char(';')) {
            // Only the first section decides; later ones serve other values, such as negative
            // numbers.
            break;
        } else {
            switch (c.toLower().unicode()) {
                case 'y':
                    year = true;
                    break;
                case 'm':
                    month = true;
                    break;
                case 'd':
                    day = true;
                    break;
                case 'h':
                    hour = true;
                    break;
                case 's':
                    second = true;
                    break;
                default:
                    break;
            }
        }
    }
    const bool time = hour || second;
    // An 'm' beside hours or seconds means minutes.
    const bool date = year || day || (month && !time);
    // A date part outweighs an elapsed unit: "d [h]:mm" becomes DateTime.
    if (date && time) return NumberShape::DateTime;
    if (date) return NumberShape::Date;
    if (time) return elapsed;
    return NumberShape::Plain;
}

// Built-in formats are known by id alone, so their shapes are listed here instead of being read
// from a code.
NumberShape shapeOfBuiltInFormat(int id) {
    switch (id) {
        case 14:
        case 15:
        case 16:
        case 17:
        case 27:
        case 28:
        case 29:
        case 30:
        case 31:
        case 36:
        case 50:
        case 51:
        case 52:
        case 53:
        case 54:
        case 57:
        case 58:
        case 71:
        case 72:
        case 73:
        case 74:
        case 81:
            return NumberShape::Date;
        case 18:
        case 19:
        case 20:
        case 21:
        case 32:
        case 33:
        case 34:
        case 35:
        case 55:
        case 56:
        case 45:
        case 47:
        case 75:
        case 76:
        case 78:
        case 79:
        case 80:
            return NumberShape::Time;
        case 22:
        case 77:
            return NumberShape::DateTime;
        case 46:
            return NumberShape::ElapsedHours;
        // An id not listed shows its number plainly, so a missing date id would appear as a bare
        // serial number.
        default:
            return NumberShape::Plain;
    }
}

}  // namespace CellText
