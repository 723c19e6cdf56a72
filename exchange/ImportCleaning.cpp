/*
 * Strips imported texts to what an import record may hold; the order of the steps decides the
 * result.
 */
#include "exchange/ImportCleaning.h"

#include "core/Blanks.h"
#include "core/Share.h"
#include "exchange/Merge.h"

QString CleanImportedText(const QString& text) {
    return NullToEmpty(TShare::instance().StripSpaces(text));
}

QString CleanImportedKey(const QString& text) {
    return NullToEmpty(RemoveControlCharacters(TShare::instance().StripSpaces(text)));
}

QString ImportedWorkingMode(const QString& cleaned) {
    // Tested before the cuts, which would shorten "批发(非法人)" to "批发". Any other value loses its
    // bracketed part.
    if (cleaned.contains(QStringLiteral("批发")) && cleaned.contains(QStringLiteral("非法人")))
        return QStringLiteral("批发(非法人)");
    QString mode = cleaned;
    const qsizetype ascii = mode.indexOf(QLatin1Char('('));
    if (ascii >= 0) mode.truncate(ascii);
    const qsizetype wide = mode.indexOf(QChar(u'（'));
    if (wide >= 0) mode.truncate(wide);
    return mode;
}
