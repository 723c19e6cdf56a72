/*
 * Turns the texts of the editor's boxes into the strings printed on the certificate, each function
 * on its own and without shared state.
 */
#include "register/CertificateValues.h"

#include <QDate>

#include "core/Blanks.h"
#include "core/Failure.h"
#include "licence/LicenseEntry.h"
#include "licence/ValidityDate.h"

namespace CertificateValues {

QString storehouse(const QStringList& boxes) {
    QStringList taken;
    // Trimming only decides whether a box counts; " A", "" and "B" give " A；B".
    for (const QString& box : boxes)
        if (!TrimBlanks(box).isEmpty()) taken << box;
    return taken.join(QChar(0xFF1B));
}

QString scope(const QString& boxText) {
    return QString(17, QLatin1Char(' ')) + LicenseText::scopeForStore(boxText) +
           QStringLiteral("***");
}

QString date(const QString& boxText) {
    const QDate read = ValidityDate::read(boxText);
    if (!read.isValid()) throw Failure(QStringLiteral("日期格式不正确，请重新选择日期"));
    return read.toString(QStringLiteral("yyyy        MM        dd "));
}

}  // namespace CertificateValues
