/*
 * Reads numbers and strings from a chain of record parts through one position, part_ and offset_,
 * that only moves forward. Plain reads cross from part to part unnoticed, while characters()
 * handles the crossing itself because an option byte stands there. A read past the last part
 * refuses the workbook.
 */
#include "exchange/workbook/BiffStrings.h"

#include "exchange/workbook/WorkbookReadError.h"

#include <algorithm>

namespace {
[[noreturn]] void runsPast() { refuseWorkbook(QStringLiteral("string runs past its record")); }
}  // namespace

// Keeps only the pointer, so the bytes must outlive this object.
void ContinuedRecord::addPart(const unsigned char* data, std::size_t length) {
    parts_.push_back({data, length});
}

std::size_t ContinuedRecord::available() const {
    return part_ < parts_.size() ? parts_[part_].length - offset_ : 0;
}

// Called before a read, not after one: a position resting at a part's end is how characters() sees
// that an option byte comes next. The loop also passes over empty parts.
void ContinuedRecord::nextPartIfDone() {
    while (part_ < parts_.size() && offset_ == parts_[part_].length) {
        ++part_;
        offset_ = 0;
    }
}

bool ContinuedRecord::atEnd() const {
    for (std::size_t i = part_; i < parts_.size(); ++i)
        if ((i == part_ ? parts_[i].length - offset_ : parts_[i].length) > 0) return false;
    return true;
}

std::uint8_t ContinuedRecord::u8() {
    nextPartIfDone();
    if (available() == 0) runsPast();
    return parts_[part_].data[offset_++];
}

std::uint16_t ContinuedRecord::u16() {
    // The low byte is read in its own statement because C++ does not fix the order of two u8()
    // calls within one expression.
    const std::uint16_t low = u8();
    return static_cast<std::uint16_t>(low | (u8() << 8));
}

std::uint32_t ContinuedRecord::u32() {
    const std::uint32_t low = u16();
    return low | (static_cast<std::uint32_t>(u16()) << 16);
}

void ContinuedRecord::skip(std::uint64_t length) {
    while (length > 0) {
        nextPartIfDone();
        const std::size_t step = std::min<std::uint64_t>(available(), length);
        if (step == 0) runsPast();
        offset_ += step;
        length -= step;
    }
}

void ContinuedRecord::characters(std::uint32_t count, bool wide, std::u16string& out) {
    while (count > 0) {
        // The characters go on in the next record, which starts with their
        // option byte. A lone byte left before the boundary is no character
        // (some writers leave half of one there): it is passed over.
        if (available() == 0 || (wide && available() == 1)) {
            if (part_ + 1 >= parts_.size()) runsPast();
            ++part_;
            offset_ = 0;
            wide = (u8() & 0x01) != 0;
            continue;
        }
        const unsigned char* data = parts_[part_].data + offset_;
        const std::size_t width = wide ? 2 : 1;
        // With 5 bytes left, wide text takes 2 characters; the odd byte is passed over in the next
        // round, and the new option byte sets the width of the rest.
        const std::size_t step = std::min<std::size_t>(count, available() / width);
        if (wide) {
            for (std::size_t i = 0; i < step; ++i)
                out.push_back(static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
        } else {
            for (std::size_t i = 0; i < step; ++i) out.push_back(static_cast<char16_t>(data[i]));
        }
        offset_ += step * width;
        count -= static_cast<std::uint32_t>(step);
    }
}

void ContinuedRecord::unicodeString(std::u16string& out) {
    const std::uint16_t count = u16();
    const std::uint8_t options = u8();
    const std::uint16_t runs = (options & 0x08) ? u16() : 0;
    const std::uint32_t phoneticSize = (options & 0x04) ? u32() : 0;
    characters(count, (options & 0x01) != 0, out);
    // Each formatting run takes 4 bytes. Skipping them and the phonetic data leaves the position
    // at the next string.
    skip(4ull * runs);
    skip(phoneticSize);
}
