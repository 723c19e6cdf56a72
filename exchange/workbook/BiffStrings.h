#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The data of a record and the CONTINUE records after it, read as one. Plain
// bytes run on across the record boundaries; the characters of a string
// that cross one continue with a fresh option byte (compressed or UTF-16).
class ContinuedRecord {
public:
    void addPart(const unsigned char* data, std::size_t length);

    bool atEnd() const;
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    void skip(std::uint64_t length);
    // Appends count characters, starting compressed (Latin-1) or not.
    void characters(std::uint32_t count, bool wide, std::u16string& out);
    // An XLUnicodeRichExtendedString (SST entries, BIFF8 cell strings):
    // character count, option byte, runs and phonetic sizes, characters,
    // then the runs and phonetic data skipped.
    void unicodeString(std::u16string& out);

private:
    struct Part {
        const unsigned char* data;
        std::size_t length;
    };
    std::size_t available() const;
    void nextPartIfDone();

    std::vector<Part> parts_;
    std::size_t part_ = 0;
    std::size_t offset_ = 0;
};
