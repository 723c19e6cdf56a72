/*
 * Writes a statement out as readable SQL by putting each value, as a literal, in the place of its
 * '?'.
 */
#include "exchange/StatementText.h"

QString SqlLiteral(const QVariant& value) {
    // A null text is not written as NULL but falls through to the quoted form ''.
    if (value.isNull() && value.typeId() != QMetaType::QString) return QStringLiteral("NULL");
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
            return QString::number(value.toLongLong());
        case QMetaType::Double:
            // 17 significant digits are enough to read back the same double.
            return QString::number(value.toDouble(), 'g', 17);
        default:
            break;
    }
    QString text = value.toString();
    // Quotes are doubled first, because the next two replacements insert quotes that must stay
    // single.
    text.replace(QLatin1Char('\''), QLatin1String("''"));
    text.replace(QLatin1Char('\r'), QLatin1String("'||char(13)||'"));
    text.replace(QLatin1Char('\n'), QLatin1String("'||char(10)||'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString StatementWithValues(const QString& sql, const QVariantList& values) {
    // The statements are constant texts: a '?' is always a placeholder.
    QString written;
    written.reserve(sql.size() + 32 * values.size());
    qsizetype next = 0;
    for (const QChar c : sql) {
        if (c == QLatin1Char('?') && next < values.size())
            written += SqlLiteral(values.at(next++));
        else
            written += c;
    }
    return written;
}
