/*
 * Turns an entry's raw name bytes into text, trying UTF-8 before GBK, and judges the resulting
 * path by its characters alone, without touching the disk.
 */
#include "exchange/package/ZipEntryName.h"

#include <QList>
#include <QStringDecoder>

namespace ZipEntryName {

QString decode(const QByteArray& raw, bool utf8Flag) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString name = utf8.decode(raw);
    // With the flag set, the UTF-8 result stands even when some bytes did not decode.
    if (utf8Flag || !utf8.hasError()) return name;
    QStringDecoder gbk("GBK", QStringConverter::Flag::Stateless);
    return gbk.decode(raw);
}

QString withSlashes(const QString& name) {
    QString result = name;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

bool isUnsafe(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) return true;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).unicode() < 0x80 &&
        name.at(0).isLetter())
        return true;
    // Whole components are compared: "a/../b" is refused, "a..b" passes.
    for (const QStringView part : QStringView(name).split(QLatin1Char('/')))
        if (part == QLatin1String("..")) return true;
    return false;
}

}  // namespace ZipEntryName
