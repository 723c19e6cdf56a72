#pragma once

#include <QString>

// SQLite converts UTF-16 to UTF-8 by taking a broken surrogate together with
// the unit after it, so the character that follows would be lost. A text is
// stored with each broken surrogate as U+FFFD; a text without one is returned
// as it is, without a copy.
QString storableText(const QString& text);
