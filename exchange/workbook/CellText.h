#pragma once

#include "exchange/workbook/WorksheetCells.h"

#include <QString>
#include <QStringView>

// How a workbook cell's value becomes the text the import takes.
namespace CellText {

// A number as plain text: integral numbers below 10^15 as their digits,
// others with 15 significant digits, trailing zeros dropped, a '.' point and
// an exponent ("1.5E+15", "2E-06") only outside 10^-5..10^15; -0 as "0".
// Never formatted by the locale.
QString plainNumber(double value);

// A number cell under its number format's shape: dates as yyyy-MM-dd (with
// " HH:mm:ss" for a date-and-time format when the time is not midnight),
// times as HH:mm:ss, elapsed times with their first unit unwrapped
// ("255:10:10" for [h]:mm:ss, "15310:10" for [mm]:ss), rounded to the second. Serial numbers count
// days from the 1900 system (with its day 60, "1900-02-29") or the 1904 system.
QString fromNumber(double value, NumberShape shape, bool dates1904);

inline QString fromBoolean(bool value) {
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

// The shape of a number format code: y, m, d, h, s outside quotes, escapes
// and brackets (except the elapsed [h], [m], [s]) decide; only the first
// section counts.
NumberShape shapeOfFormatCode(QStringView code);
// The shape of a built-in number format (ids without a format code).
NumberShape shapeOfBuiltInFormat(int id);

}  // namespace CellText
