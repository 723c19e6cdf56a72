/*
 * Turns the UTF-8 bytes of a batch of rows into UTF-16 text, leaving each record with a pointer to
 * its text and the offset where each field ends. decode() goes through rows and fields in order
 * and hands each non-empty field to decodeUtf8(), whose returned end is where the next field
 * starts writing.
 */
#include "licence/LicenseListDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

char16_t* LicenseList::decodeUtf8(const char* text, qsizetype size, char16_t* out) {
    auto in = reinterpret_cast<const unsigned char*>(text);
    const auto end = in + size;
    while (in < end) {
        // Runs of ASCII eight bytes at a time.
        if (end - in >= 8) {
            // One set high bit among the eight bytes sends decoding to the single-byte steps
            // below; memcpy permits the read at any alignment.
            quint64 word;
            std::memcpy(&word, in, 8);
            if (!(word & 0x8080808080808080ULL)) {
                for (int k = 0; k < 8; ++k) out[k] = in[k];
                in += 8;
                out += 8;
                continue;
            }
        }
        const unsigned c = *in;
        if (c < 0x80) {
            *out++ = char16_t(c);
            ++in;
            continue;
        }
        const qsizetype left = end - in;
        if (c >= 0xE0 && c < 0xF0 && left >= 3 && continuation(in[1]) && continuation(in[2])) {
            // E4 B8 AD gives 0x4000 | 0xE00 | 0x2D = U+4E2D. Overlong forms and surrogate values
            // fail the next test and end up as malformed bytes.
            const unsigned point = ((c & 0x0F) << 12) | ((in[1] & 0x3Fu) << 6) | (in[2] & 0x3Fu);
            if (point >= 0x800 && (point < 0xD800 || point > 0xDFFF)) {
                *out++ = char16_t(point);
                in += 3;
                continue;
            }
        } else if (c >= 0xC2 && c < 0xE0 && left >= 2 && continuation(in[1])) {
            *out++ = char16_t(((c & 0x1F) << 6) | (in[1] & 0x3Fu));
            in += 2;
            continue;
        } else if (c >= 0xF0 && c < 0xF5 && left >= 4 && continuation(in[1]) &&
                   continuation(in[2]) && continuation(in[3])) {
            // F0 9F 98 80 gives U+1F600, written as the pair D83D DE00.
            const unsigned point = ((c & 0x07) << 18) | ((in[1] & 0x3Fu) << 12) |
                                   ((in[2] & 0x3Fu) << 6) | (in[3] & 0x3Fu);
            if (point >= 0x10000 && point <= 0x10FFFF) {
                *out++ = char16_t(0xD800 + ((point - 0x10000) >> 10));
                *out++ = char16_t(0xDC00 + ((point - 0x10000) & 0x3FF));
                in += 4;
                continue;
            }
        }
        *out++ = char16_t(0xFFFD);  // a malformed byte
        // Decoding resumes at the very next byte, so E4 followed by "A" gives U+FFFD and then "A".
        ++in;
    }
    return out;
}

void LicenseList::decode(Batch& batch) {
    // A UTF-8 byte never makes more than one UTF-16 unit; the block kept
    // has the size the texts need.
    const auto scratch = std::make_unique_for_overwrite<char16_t[]>(batch.bytes.size() + 1);
    std::vector<size_t> starts(batch.records.size());
    char16_t* out = scratch.get();
    // The ends count through the whole batch, so this carries over from row to row.
    quint32 from = 0;
    size_t end = 0;
    for (size_t row = 0; row < batch.records.size(); ++row) {
        Record& record = batch.records[row];
        const char16_t* const start = out;
        starts[row] = size_t(start - scratch.get());
        for (int field = 0; field < StoredFieldCount; ++field) {
            const quint32 to = batch.ends[end++];
            if (to > from) out = decodeUtf8(batch.bytes.data() + from, qsizetype(to - from), out);
            from = to;
            // Counted in units from the record's own start. Byte ends 2, 2, 5 for "ab", NULL and
            // one three-byte character become 2, 2, 3.
            record.end[size_t(field)] = quint32(out - start);
        }
    }
    const size_t units = size_t(out - scratch.get());
    batch.text = std::make_unique_for_overwrite<char16_t[]>(std::max<size_t>(units, 1));
    std::copy_n(scratch.get(), units, batch.text.get());
    for (size_t row = 0; row < batch.records.size(); ++row)
        batch.records[row].text = batch.text.get() + starts[row];
    // Swapping with an empty vector gives the memory back, which clear() would not.
    std::vector<char>().swap(batch.bytes);
    std::vector<quint32>().swap(batch.ends);
}
