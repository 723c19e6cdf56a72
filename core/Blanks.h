#pragma once

#include <QString>

// Removes leading and trailing blanks: the space and the control characters
// (everything up to U+0020). A full-width space is text, not a blank.
inline QString TrimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 0x20) ++first;
    while (last > first && text.at(last - 1).unicode() <= 0x20) --last;
    return text.mid(first, last - first);
}

// Removes every C0 control character (U+0000 to U+001F) wherever it stands.
inline QString RemoveControlCharacters(const QString& text) {
    QString kept = text;
    kept.removeIf([](QChar c) { return c.unicode() < 0x20; });
    return kept;
}
