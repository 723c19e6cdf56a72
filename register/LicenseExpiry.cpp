/*
 * Reads end dates stored as text and decides whether a licence row is to be marked as expired or
 * soon to expire, with a note to go with it. readDate parses strictly and gives an invalid date
 * for anything else, dateMark compares a date with today, and markOf combines the licence's and
 * the GSP certificate's results into one row mark. Today is passed in by the caller, so the result
 * depends on the arguments alone.
 */
#include "register/LicenseExpiry.h"

#include <QStringList>

namespace LicenseExpiry {

namespace {

// Reads 1 to `most` ASCII digits at `at`; -1 when there are none or too many.
int readNumber(QStringView text, qsizetype& at, int least, int most) {
    // The digit count, not the value, is checked against `least`, so leading zeros count: "02"
    // passes as two digits. `at` is left after the last digit read.
    int value = 0;
    int digits = 0;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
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

// An end date equal to today gives 0 days and has not passed; yesterday's gives -1 and has.
Mark dateMark(const QDate& end, const QDate& today) {
    if (!end.isValid()) return Mark::None;
    const qint64 days = today.daysTo(end);
    if (days < 0) return Mark::Passed;
    return days <= kSoonDays ? Mark::Soon : Mark::None;
}

}  // namespace

QDate readDate(QStringView text) {
    qsizetype at = 0;
    const int year = readNumber(text, at, 4, 4);
    if (year < 0 || !skipDash(text, at)) return {};
    const int month = readNumber(text, at, 1, 2);
    if (month < 0 || !skipDash(text, at)) return {};
    const int day = readNumber(text, at, 1, 2);
    // The whole text must be used up: "2024-2-9" is read, "2024-02-09 " with its trailing blank is
    // not.
    if (day < 0 || at != text.size()) return {};
    return QDate(year, month, day);
}

RowMark markOf(QStringView licenseEndDate, QStringView gspEndDate, QStringView isLogout,
               const QDate& today) {
    RowMark row;
    // A logged-out licence gets neither mark nor note, whatever its dates.
    if (isLogout == u"1") return row;
    QStringList lines;
    auto mark = [&](const QString& what, QStringView text) {
        const QDate end = readDate(text);
        const Mark mark = dateMark(end, today);
        if (mark == Mark::None) return;
        const QString date = end.toString(QStringLiteral("yyyy-MM-dd"));
        if (mark == Mark::Passed) {
            lines << QStringLiteral("%1已于 %2 到期").arg(what, date);
            // Passed outranks Soon: it overwrites an earlier Soon, while the Soon branch sets the
            // mark only when there is none yet. Both lines still go into the note.
            row.mark = Mark::Passed;
        } else {
            lines << QStringLiteral("%1将于 %2 天后到期（%3）")
                         .arg(what, QString::number(today.daysTo(end)), date);
            if (row.mark == Mark::None) row.mark = Mark::Soon;
        }
    };
    mark(QStringLiteral("许可证"), licenseEndDate);
    mark(QStringLiteral("GSP证书"), gspEndDate);
    row.note = lines.join(QLatin1Char('\n'));
    return row;
}

}  // namespace LicenseExpiry
