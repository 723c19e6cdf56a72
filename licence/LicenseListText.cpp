/*
 * Words for a status, cuts of a text to a size in GBK bytes or UTF-16 units, and a substring
 * search. Each works on its arguments alone, and neither cut splits a surrogate pair.
 */
#include <QStringEncoder>

#include "licence/LicenseList.h"

namespace {

char16_t foldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

}  // namespace

QString LicenseList::statusName(QStringView status) {
    if (status == u"0") return QStringLiteral("待上传");
    if (status == u"1") return QStringLiteral("已上传");
    return QString(QLatin1String(""));
}

QString LicenseList::cutToGbkBytes(const QString& text, int capacity) {
    // A GBK character takes at most two bytes per UTF-16 unit.
    if (text.size() * 2 <= capacity) return text;
    QStringEncoder gbk("GBK");
    if (QByteArray(gbk.encode(text)).size() <= capacity) return text;
    qsizetype bytes = 0;
    qsizetype units = 0;
    // Whole characters are added while they fit: "ab许可" needs 6 bytes, so a capacity of 5 keeps
    // "ab许" at 4.
    while (units < text.size()) {
        const qsizetype width = text.at(units).isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
        const QByteArray encoded = gbk.encode(QStringView(text).mid(units, width));
        if (bytes + encoded.size() > capacity) break;
        bytes += encoded.size();
        units += width;
    }
    return text.left(units);
}

QString LicenseList::cutToUnits(const QString& text, int capacity) {
    if (text.size() <= capacity) return text;
    qsizetype units = capacity;
    // A cut between the halves of a surrogate pair drops the first half too, leaving one unit less
    // than the capacity.
    if (units > 0 && text.at(units - 1).isHighSurrogate()) --units;
    return text.left(units);
}

// Only A to Z are folded, other letters must match exactly; an empty part is found in every text.
bool LicenseList::containsIgnoringAsciiCase(QStringView text, QStringView part) {
    const qsizetype m = part.size();
    if (m == 0) return true;
    const qsizetype n = text.size();
    if (m > n) return false;
    const char16_t* t = text.utf16();
    const char16_t* p = part.utf16();
    const char16_t first = foldAscii(p[0]);
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (foldAscii(t[i]) != first) continue;
        qsizetype j = 1;
        while (j < m && foldAscii(t[i + j]) == foldAscii(p[j])) ++j;
        if (j == m) return true;
    }
    return false;
}
