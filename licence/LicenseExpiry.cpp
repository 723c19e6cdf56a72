#include "licence/LicenseExpiry.h"

#include <QStringList>

#include "licence/ValidityDate.h"

namespace LicenseExpiry {

namespace {

Mark dateMark(const QDate& end, const QDate& today) {
    if (!end.isValid()) return Mark::None;
    const qint64 days = today.daysTo(end);
    if (days < 0) return Mark::Passed;
    return days <= kSoonDays ? Mark::Soon : Mark::None;
}

}  // namespace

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
            if (row.mark == Mark::None) row.mark = Mark::Soon;
        }
    };
    mark(QStringLiteral("许可证"), licenseEndDate);
    mark(QStringLiteral("GSP证书"), gspEndDate);
    row.note = lines.join(QLatin1Char('\n'));
    return row;
}

}  // namespace LicenseExpiry
