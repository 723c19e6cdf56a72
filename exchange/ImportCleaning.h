#pragma once

#include <QString>

// A value read from an import source: every ASCII space removed, then "NULL"
// in any letter case taken as empty.
QString CleanImportedText(const QString& text);

// A licence number or company name read from an import source: cleaned, and
// without its control characters, which no key may hold (a NUL would end the
// table's comparison of two numbers).
QString CleanImportedKey(const QString& text);

// The working mode of an imported record: a value naming both "批发" and
// "非法人" is "批发(非法人)"; any other value is cut before its first "(" and
// then before its first "（".
QString ImportedWorkingMode(const QString& cleaned);
