/*
 * Works out the last day of a five-year validity from its first day, and writes dates as text.
 */
#include "register/ValidityDate.h"

namespace ValidityDate {

QDate lastDay(const QDate& first) {
    QDate later(first.year() + 5, first.month(), first.day());
    // 29 February 2024 has no counterpart in 2029, so 28 February is taken and the last day
    // becomes 27 February 2029.
    if (!later.isValid()) later = QDate(first.year() + 5, first.month(), 28);
    return later.addDays(-1);
}

QString text(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

}  // namespace ValidityDate
