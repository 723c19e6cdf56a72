/*
 * Converts the text of workbook XML: appendUtf8 adds UTF-8 bytes to a UTF-16 string, and
 * decodeXmlEscapes then replaces _xHHHH_ sequences in such a string, in place. Both size the
 * string first and trim it to what was written.
 */
#include "exchange/workbook/XlsxText.h"

#include <cstdint>

void appendUtf8(std::u16string& out, const char* text, std::size_t length) {
    const std::size_t start = out.size();
    out.resize(start + length);  // never more units than bytes
    char16_t* to = out.data() + start;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + length;
    while (p < end) {
        std::uint32_t c = *p++;
        if (c >= 0x80) {
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            // Leaves the lead byte's own bits: for E2 82 AC `extra` is 2, the mask 0x0F gives 2,
            // and the two following bytes make it 0x20AC.
            c &= 0x3F >> extra;
            for (; extra > 0 && p < end; --extra) c = (c << 6) | (*p++ & 0x3F);
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            *to++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *to++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            *to++ = static_cast<char16_t>(c);
        }
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
}

namespace {

int hexDigit(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void decodeXmlEscapes(std::u16string& text) {
    if (text.find(u"_x") == std::u16string::npos) return;
    // `out` never passes `i`, so writing in place cannot overwrite unread text.
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
            int value = 0;
            bool hex = true;
            for (int k = 2; k < 6 && hex; ++k) {
                const int digit = hexDigit(text[i + k]);
                hex = digit >= 0;
                value = value * 16 + digit;
            }
            if (hex) {
                text[out++] = static_cast<char16_t>(value);
                // Skips the whole escape, so its result is not decoded again: "_x005F_x000D_"
                // becomes the literal "_x000D_".
                i += 7;
                continue;
            }
        }
        text[out++] = text[i++];
    }
    text.resize(out);
}
