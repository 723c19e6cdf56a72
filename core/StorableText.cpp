/*
 * Replaces each surrogate that has no partner, so that a text can be stored without loss of its
 * neighbours. storableText() repeats the search from just after each repair until none is left.
 */
#include "core/StorableText.h"

namespace {

qsizetype firstBrokenSurrogate(const QString& text, qsizetype from) {
    const qsizetype size = text.size();
    for (qsizetype i = from; i < size; ++i) {
        const QChar unit = text.at(i);
        if (!unit.isSurrogate()) continue;
        // A proper pair is stepped over as a whole; otherwise its low half would be reported as
        // broken.
        if (unit.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate())
            ++i;
        else
            return i;
    }
    return -1;
}

}  // namespace

QString storableText(const QString& text) {
    qsizetype broken = firstBrokenSurrogate(text, 0);
    if (broken < 0) return text;
    QString mended = text;
    while (broken >= 0) {
        mended[broken] = QChar::ReplacementCharacter;
        broken = firstBrokenSurrogate(mended, broken + 1);
    }
    return mended;
}
