/*
 * Searches the engine's text for fixed phrases to choose a reason, then builds the operator's
 * message around it. An unknown text gives an empty reason, and message leaves that line out.
 */
#include "core/DatabaseReason.h"

#include <QStringList>

namespace DatabaseReason {

QString reasonFor(const QString& engineText) {
    // Lowering the text makes the match ignore case; the first group that matches decides.
    const QString text = engineText.toLower();
    if (text.contains(QLatin1String("database is locked")) ||
        text.contains(QLatin1String("table is locked")) ||
        text.contains(QLatin1String("schema is locked")))
        return QStringLiteral("数据库被其他程序锁定");
    if (text.contains(QLatin1String("disk is full")) ||
        text.contains(QLatin1String("no space left")))
        return QStringLiteral("磁盘空间不足");
    if (text.contains(QLatin1String("readonly database")) ||
        text.contains(QLatin1String("read-only")) || text.contains(QLatin1String("read only")))
        return QStringLiteral("数据库文件只读");
    return {};
}

QString message(const QString& headline, const QString& engineText) {
    QStringList lines{headline};
    // "attempt to write a readonly database" gives three lines: headline, reason, engine text.
    const QString reason = reasonFor(engineText);
    if (!reason.isEmpty()) lines << reason;
    if (!engineText.trimmed().isEmpty()) lines << engineText.trimmed();
    return lines.join(QLatin1Char('\n'));
}

}  // namespace DatabaseReason
