#pragma once

#include <cstdint>

// The layout of a compound document (the container of .xls workbooks), as
// read by the workbook reader and written by the workbook writer.
namespace CompoundFileFormat {

inline constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr int kHeaderSize = 512;
inline constexpr int kHeaderDifatEntries = 109;
inline constexpr int kDirectoryEntrySize = 128;
inline constexpr int kMiniSectorSize = 64;
inline constexpr std::uint32_t kMiniStreamCutoff = 4096;
inline constexpr std::uint16_t kByteOrderMark = 0xFFFE;
inline constexpr std::uint16_t kVersion3 = 3;  // 512-byte sectors (shift 9)
inline constexpr std::uint16_t kVersion4 = 4;  // 4096-byte sectors (shift 12)
inline constexpr std::uint16_t kMinorVersion = 0x003E;

// Special sector numbers.
inline constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
inline constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
inline constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
inline constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

// Header field offsets.
namespace Header {
inline constexpr int kMinorVersion = 0x18;
inline constexpr int kMajorVersion = 0x1A;
inline constexpr int kByteOrder = 0x1C;
inline constexpr int kSectorShift = 0x1E;
inline constexpr int kMiniSectorShift = 0x20;
inline constexpr int kDirectorySectorCount = 0x28;  // 0 in version 3
inline constexpr int kFatSectorCount = 0x2C;
inline constexpr int kFirstDirectorySector = 0x30;
inline constexpr int kTransactionSignature = 0x34;
inline constexpr int kMiniStreamCutoff = 0x38;
inline constexpr int kFirstMiniFatSector = 0x3C;
inline constexpr int kMiniFatSectorCount = 0x40;
inline constexpr int kFirstDifatSector = 0x44;
inline constexpr int kDifatSectorCount = 0x48;
inline constexpr int kDifat = 0x4C;
}  // namespace Header

// Directory entry field offsets.
namespace Entry {
inline constexpr int kName = 0x00;        // 32 UTF-16LE code units, NUL-terminated
inline constexpr int kNameLength = 0x40;  // bytes, including the NUL
inline constexpr int kType = 0x42;
inline constexpr int kColour = 0x43;
inline constexpr int kLeftSibling = 0x44;
inline constexpr int kRightSibling = 0x48;
inline constexpr int kChild = 0x4C;
inline constexpr int kClsid = 0x50;
inline constexpr int kStateBits = 0x60;
inline constexpr int kCreationTime = 0x64;
inline constexpr int kModifiedTime = 0x6C;
inline constexpr int kStartSector = 0x74;
inline constexpr int kStreamSize = 0x78;  // 64-bit; version 3 readers use the low 32 bits
}  // namespace Entry

enum class EntryType : std::uint8_t { Unused = 0, Storage = 1, Stream = 2, Root = 5 };
enum class EntryColour : std::uint8_t { Red = 0, Black = 1 };

}  // namespace CompoundFileFormat
