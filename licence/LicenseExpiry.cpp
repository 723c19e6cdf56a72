/*
 * Classifies a licence's two end dates against a given day and words the result. Two routes lead
 * to the same mark: markOf reads the texts and also writes a note, while endsOf reduces the texts
 * to Julian days once, so that strongerMark can judge them for any day without parsing again.
 * isChosen then tests a mark against the list's choice.
 */
#include "licence/LicenseExpiry.h"

#include <QStringList>

#include "licence/ValidityDate.h"

namespace LicenseExpiry {

namespace {

// With kSoonDays at 90, an end today or 90 days ahead is Soon, 91 days ahead is None and yesterday
// is Passed. strongerMark repeats these bounds on Julian days; the two must change together.
Mark dateMark(const QDate& end, const QDate& today) {
    if (!end.isValid()) return Mark::None;
    const qint64 days = today.daysTo(end);
    if (days < 0) return Mark::Passed;
    return days <= kSoonDays ? Mark::Soon : Mark::None;
}

}  // namespace

Ends endsOf(QStringView licenseEndDate, QStringView gspEndDate, QStringView isLogout) {
    if (isLogout == u"1") return {};
    auto day = [](QStringView text) {
        const QDate end = ValidityDate::read(text);
        return end.isValid() ? end.toJulianDay() : kNoEnd;
    };
    return {day(licenseEndDate), day(gspEndDate)};
}

Mark strongerMark(const Ends& ends, const QDate& today) {
    auto mark = [&](qint64 end) {
        // Tested before the subtraction, because kNoEnd is the smallest qint64 and taking today's
        // day from it would overflow.
        if (end == kNoEnd) return Mark::None;
        const qint64 days = end - today.toJulianDay();
        if (days < 0) return Mark::Passed;
        return days <= kSoonDays ? Mark::Soon : Mark::None;
    };
    const Mark licence = mark(ends.licence);
    if (licence == Mark::Passed) return licence;
    const Mark gsp = mark(ends.gsp);
    // The licence is Soon or None here, so a GSP mark is at least as strong: Soon with a passed
    // certificate gives Passed.
    return gsp == Mark::None ? licence : gsp;
}

Mark strongerMark(QStringView licenseEndDate, QStringView gspEndDate, QStringView isLogout,
                  const QDate& today) {
    return strongerMark(endsOf(licenseEndDate, gspEndDate, isLogout), today);
}

bool isChosen(Choice choice, Mark mark) {
    switch (choice) {
        case Choice::Passed:
            return mark == Mark::Passed;
        case Choice::Soon:
            return mark == Mark::Soon;
        case Choice::PassedOrSoon:
            return mark != Mark::None;
        default:
            return true;
    }
}

QString choiceName(Choice choice) {
    switch (choice) {
        case Choice::Passed:
            return QStringLiteral("已过期");
        case Choice::Soon:
            return QStringLiteral("%1 天内到期").arg(kSoonDays);
        case Choice::PassedOrSoon:
            return QStringLiteral("已过期或 %1 天内到期").arg(kSoonDays);
        default:
            return QStringLiteral("全部");
    }
}

QString choiceCaption(Choice choice, const Counts& counts) {
    switch (choice) {
        case Choice::Passed:
            return QStringLiteral("%1 (%2)").arg(choiceName(choice)).arg(counts.passed);
        case Choice::Soon:
            return QStringLiteral("%1 (%2)").arg(choiceName(choice)).arg(counts.soon);
        case Choice::PassedOrSoon:
            // The sum counts no licence twice, since each is counted under its stronger mark
            // alone.
            return QStringLiteral("%1 (%2)")
                .arg(choiceName(choice))
                .arg(counts.passed + counts.soon);
        default:
            return choiceName(choice);
    }
}

RowMark markOf(QStringView licenseEndDate, QStringView gspEndDate, QStringView isLogout,
               const QDate& today) {
    RowMark row;
    if (isLogout == u"1") return row;
    QStringList lines;
    auto mark = [&](const QString& what, QStringView text) {
        const QDate end = ValidityDate::read(text);
        const Mark mark = dateMark(end, today);
        if (mark == Mark::None) return;
        const QString date = end.toString(QStringLiteral("yyyy-MM-dd"));
        if (mark == Mark::Passed) {
            lines << QStringLiteral("%1已于 %2 到期").arg(what, date);
            row.mark = Mark::Passed;
        } else {
            lines << QStringLiteral("%1将于 %2 天后到期（%3）")
                         .arg(what, QString::number(today.daysTo(end)), date);
            // Raises None only: a passed licence with a certificate ending soon stays Passed,
            // though the note gets both lines.
            if (row.mark == Mark::None) row.mark = Mark::Soon;
        }
    };
    mark(QStringLiteral("许可证"), licenseEndDate);
    mark(QStringLiteral("GSP证书"), gspEndDate);
    row.note = lines.join(QLatin1Char('\n'));
    return row;
}

}  // namespace LicenseExpiry
