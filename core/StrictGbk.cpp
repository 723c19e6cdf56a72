/*
 * Converts between Unicode and strict GBK with two lookup tables, one for each direction. They are
 * built once, on first use, by asking Qt's GBK codec about each candidate character and keeping
 * only the pairs that survive the way there and back. Encoding with append() and decoding with
 * decode() then read the tables alone, so both directions agree on what counts as GBK. What
 * happens to a character without a form is left to the caller's substitute function.
 */
#include "core/StrictGbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <memory>

namespace {

bool isLead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
bool isTrail(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }
bool isPrivateUse(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// For every BMP character its strict GBK bytes (length 0 when it has none),
// and for every byte pair the character it decodes to (0 when none).
struct Tables {
    struct Form {
        unsigned char length = 0;
        char bytes[2] = {};
    };
    std::array<Form, 0x10000> forms{};
    std::array<char16_t, 0x10000> decoded{};

    Tables() {
        // Stateless, so each character is converted on its own and an earlier error cannot affect
        // the next one.
        QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
        QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
        for (char32_t c = 0; c < 0x80; ++c) {
            forms[c].length = 1;
            forms[c].bytes[0] = char(c);
        }
        for (char32_t c = 0x80; c < 0x10000; ++c) {
            if ((c >= 0xD800 && c <= 0xDFFF) || isPrivateUse(c)) continue;
            const char16_t unit = char16_t(c);
            // Errors show as a one-byte substitute or a replacement character.
            const QByteArray bytes = encoder.encode(QStringView(&unit, 1));
            // Drops characters the codec leaves out and those it writes as a single byte, the euro
            // sign among them.
            if (bytes.size() != 2) continue;
            const auto lead = static_cast<unsigned char>(bytes[0]);
            const auto trail = static_cast<unsigned char>(bytes[1]);
            if (!isLead(lead) || !isTrail(trail)) continue;
            const QString back = decoder.decode(bytes);
            // Keeps a pair only when it decodes to the very same character, so a codec's
            // approximate match never enters the tables.
            if (back.size() != 1 || back[0].unicode() != unit) continue;
            forms[c].length = 2;
            forms[c].bytes[0] = bytes[0];
            forms[c].bytes[1] = bytes[1];
            // The two bytes form the index: lead 0xB0 and trail 0xA1 give 0xB0A1. Slots never
            // filled stay 0, which decode() reads as "no such pair".
            decoded[(lead << 8) | trail] = unit;
        }
    }
};

const Tables& tables() {
    // Kept on the heap because the tables take some 320 KB, too much to put on a stack lightly.
    // C++ makes the first initialisation of a local static happen once even with several threads.
    static const auto instance = std::make_unique<Tables>();
    return *instance;
}

}  // namespace

namespace StrictGbk {

QByteArrayView bytesOf(char32_t character) {
    if (character >= 0x10000) return {};
    const auto& form = tables().forms[character];
    // The view points into the static tables, so it needs no copy and does not depend on the
    // argument.
    return QByteArrayView(form.bytes, form.length);
}

void append(QByteArray& out, QStringView text, const Substitute& substitute) {
    const auto& forms = tables().forms;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A valid pair is joined and skips the table, which ends at U+FFFF, so substitute() is
        // called once for it and not once per half. A lone surrogate has length 0 in the table and
        // is substituted too.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            ++i;
        } else if (c < 0x80) {
            out.append(char(c));
            continue;
        } else if (forms[c].length) {
            out.append(forms[c].bytes, forms[c].length);
            continue;
        }
        substitute(out, c);
    }
}

QByteArray encodeWithQuestionMarks(QStringView text) {
    QByteArray out;
    // Enough for any text: a unit gives at most two bytes, and "?" takes one.
    out.reserve(text.size() * 2);
    append(out, text, [](QByteArray& bytes, char32_t) { bytes.append('?'); });
    return out;
}

QString decode(QByteArrayView bytes) {
    const auto& decoded = tables().decoded;
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            text.append(QChar(byte));
            continue;
        }
        if (isLead(byte) && i + 1 < bytes.size()) {
            const auto trail = static_cast<unsigned char>(bytes[i + 1]);
            // Needs no trail check, since only valid pairs have an entry.
            if (const char16_t c = decoded[(byte << 8) | trail]) {
                text.append(QChar(c));
                ++i;
                continue;
            }
        }
        // Only the current byte is given up; the next is read afresh. So 0x81 0x20 gives U+FFFD
        // and then a space, and a lead byte at the very end gives U+FFFD.
        text.append(QChar::ReplacementCharacter);
    }
    return text;
}

}  // namespace StrictGbk
