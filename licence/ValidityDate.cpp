/*
 * Calculates the last day of validity and converts dates to and from their stored text. read goes
 * through the text once, with one position that readNumber and skipDash move past what they
 * accept.
 */
#include "licence/ValidityDate.h"

namespace ValidityDate {

namespace {

// Reads `least` to `most` ASCII digits at `at`; -1 for fewer or more.
int readNumber(QStringView text, qsizetype& at, int least, int most) {
    int value = 0;
    int digits = 0;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
        // Stopping at the first digit too many also keeps `value` from overflowing on a long run
        // of digits.
        if (++digits > most) return -1;
        value = value * 10 + (text[at].unicode() - u'0');
        ++at;
    }
    return digits >= least ? value : -1;
}

bool skipDash(QStringView text, qsizetype& at) {
    if (at >= text.size() || text[at] != u'-') return false;
    ++at;
    return true;
}

}  // namespace

QDate lastDay(const QDate& first) {
    QDate later(first.year() + 5, first.month(), first.day());
    // 2024-02-29 has no counterpart in 2029, so 2029-02-28 is taken and the result is 2029-02-27.
    // 2024-03-01 gives 2029-02-28.
    if (!later.isValid()) later = QDate(first.year() + 5, first.month(), 28);
    return later.addDays(-1);
}

QString text(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

QDate read(QStringView text) {
    qsizetype at = 0;
    const int year = readNumber(text, at, 4, 4);
    if (year < 0 || !skipDash(text, at)) return {};
    const int month = readNumber(text, at, 1, 2);
    if (month < 0 || !skipDash(text, at)) return {};
    const int day = readNumber(text, at, 1, 2);
    // Text left over after the day, such as a time, makes the whole text invalid.
    if (day < 0 || at != text.size()) return {};
    return QDate(year, month, day);
}

}  // namespace ValidityDate
