#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>

// GBK as a strict GBK reader understands it: one byte for ASCII, two bytes
// (lead 0x81..0xFE, trail 0x40..0xFE except 0x7F) for the rest. The code page
// that Qt and iconv call "GBK" also writes the euro sign as 0x80, private-use
// characters as user-defined byte pairs, and drops some invisible characters:
// none of those come back from a strict reader, so they have no GBK form here.
namespace StrictGbk {

// The GBK bytes of a character (1 or 2), or empty when it has no strict form.
// Characters beyond U+FFFF and lone surrogates have none.
QByteArrayView bytesOf(char32_t character);
inline bool hasGbkForm(char32_t character) { return !bytesOf(character).isEmpty(); }

// Appends the GBK bytes of text to out; for each character without a GBK
// form, substitute(out, character) appends what is written instead.
using Substitute = std::function<void(QByteArray& out, char32_t character)>;
void append(QByteArray& out, QStringView text, const Substitute& substitute);

// Every character without a GBK form becomes "?".
QByteArray encodeWithQuestionMarks(QStringView text);

// Strict decoding; a byte sequence that is not strict GBK becomes U+FFFD.
QString decode(QByteArrayView bytes);

}  // namespace StrictGbk
