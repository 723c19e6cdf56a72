#include "register/CertificateValues.h"

#include <QDate>
#include <QRegularExpression>

#include "core/Blanks.h"
#include "core/Failure.h"
#include "register/LicenseEntry.h"

namespace CertificateValues {

QString storehouse(const QStringList& boxes) {
    QStringList taken;
    for (const QString& box : boxes)
        if (!TrimBlanks(box).isEmpty()) taken << box;
    return taken.join(QChar(0xFF1B));
}

QString scope(const QString& boxText) {
    return QString(17, QLatin1Char(' ')) + LicenseText::scopeForStore(boxText) +
           QStringLiteral("***");
}

QString date(const QString& boxText) {
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})")));
    const auto match = form.match(boxText);
    const QDate read =
        match.hasMatch()
            ? QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt())
            : QDate();
    if (!read.isValid()) throw Failure(QStringLiteral("日期格式不正确，请重新选择日期"));
    return read.toString(QStringLiteral("yyyy        MM        dd "));
}

}  // namespace CertificateValues
