/*
 * Writes a single stream as a version 3 compound document, front to back and without seeking.
 * layoutFor first settles how many sectors each part takes, and the header, directory, FAT and
 * DIFAT are derived from that Layout. The order of output in write must therefore match the sector
 * numbers: header, stream, directory, FAT, DIFAT. The stream is padded to at least the mini stream
 * cutoff, so no mini stream or mini FAT is needed.
 */
#include "exchange/workbook/CompoundFileWriter.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include "exchange/workbook/CompoundFileFormat.h"
#include "exchange/workbook/WorkbookError.h"

namespace CompoundFileWriter {

namespace {

using namespace CompoundFileFormat;

constexpr std::uint32_t kEntriesPerSector = kSectorSize / 4;
// One slot of each DIFAT sector is kept for the link to the next.
constexpr std::uint32_t kFatEntriesPerDifatSector = kEntriesPerSector - 1;
// The stream's index in the directory, which the root entry names as its child.
constexpr std::uint32_t kStreamEntry = 1;
// Version 3 readers take only the low 32 bits of a stream's size.
constexpr qint64 kLargestStream = 0x7FFFFFFF - 64 * 1024 * 1024;

void put16(char* at, std::uint16_t value) { qToLittleEndian(value, at); }
void put32(char* at, std::uint32_t value) { qToLittleEndian(value, at); }

// Rounds up, for bytes per sector as well as for table entries per sector: 129 entries at 128 per
// sector give 2, and 0 gives 0.
std::uint32_t sectorsFor(qint64 bytes, qint64 per) {
    return std::uint32_t((bytes + per - 1) / per);
}

class SectorOutput {
public:
    explicit SectorOutput(QIODevice& device) : device_(device) {}

    // A device may accept fewer bytes than offered, so the rest is offered again; a result of 0
    // counts as failure, or the loop would not end.
    void write(const char* data, qint64 size) {
        while (size > 0) {
            const qint64 written = device_.write(data, size);
            if (written <= 0)
                throw WorkbookError(QStringLiteral("写入失败：%1").arg(device_.errorString()));
            data += written;
            size -= written;
        }
    }
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }
    void zeros(qint64 size) {
        static const char kZeros[kSectorSize] = {};
        while (size > 0) {
            const qint64 part = std::min<qint64>(size, kSectorSize);
            write(kZeros, part);
            size -= part;
        }
    }

private:
    QIODevice& device_;
};

// The sector numbers of the FAT, in order.
std::uint32_t fatSector(const Layout& layout, std::uint32_t index) {
    return layout.directorySector + 1 + index;
}
// DIFAT sectors follow the last FAT sector, so with none of them this is the first number past the
// FAT, which fatEntry relies on.
std::uint32_t difatSector(const Layout& layout, std::uint32_t index) {
    return layout.directorySector + 1 + layout.fatSectors + index;
}

QByteArray header(const Layout& layout) {
    QByteArray bytes(kHeaderSize, '\0');
    char* h = bytes.data();
    std::memcpy(h, kSignature, sizeof kSignature);
    put16(h + Header::kMinorVersion, kMinorVersion);
    put16(h + Header::kMajorVersion, kVersion3);
    put16(h + Header::kByteOrder, kByteOrderMark);
    put16(h + Header::kSectorShift, 9);
    put16(h + Header::kMiniSectorShift, 6);
    put32(h + Header::kDirectorySectorCount, 0);
    put32(h + Header::kFatSectorCount, layout.fatSectors);
    put32(h + Header::kFirstDirectorySector, layout.directorySector);
    put32(h + Header::kTransactionSignature, 0);
    put32(h + Header::kMiniStreamCutoff, kMiniStreamCutoff);
    // An end mark with a count of 0 declares that there is no mini FAT.
    put32(h + Header::kFirstMiniFatSector, kEndOfChain);
    put32(h + Header::kMiniFatSectorCount, 0);
    put32(h + Header::kFirstDifatSector,
          layout.difatSectors ? difatSector(layout, 0) : kEndOfChain);
    put32(h + Header::kDifatSectorCount, layout.difatSectors);
    for (std::uint32_t i = 0; i < std::uint32_t(kHeaderDifatEntries); ++i)
        put32(h + Header::kDifat + 4 * i,
              i < layout.fatSectors ? fatSector(layout, i) : kFreeSector);
    return bytes;
}

// Expects a zeroed entry: the name's closing NUL, the class id, the times and the upper half of
// the 64-bit size are not written here.
void putEntry(char* e, const QString& name, EntryType type, std::uint32_t child,
              std::uint32_t start, std::uint32_t size) {
    // The name field holds 32 code units, one of them the NUL. The length below counts bytes with
    // that NUL, so "Root Entry" is stored as 2 * (10 + 1) = 22.
    const QString shortName = name.left(31);
    for (int i = 0; i < shortName.size(); ++i)
        put16(e + Entry::kName + 2 * i, shortName.at(i).unicode());
    put16(e + Entry::kNameLength, std::uint16_t(2 * (shortName.size() + 1)));
    e[Entry::kType] = char(type);
    e[Entry::kColour] = char(EntryColour::Black);
    put32(e + Entry::kLeftSibling, kNoStream);
    put32(e + Entry::kRightSibling, kNoStream);
    put32(e + Entry::kChild, child);
    put32(e + Entry::kStartSector, start);
    put32(e + Entry::kStreamSize, size);
}

QByteArray directory(const Layout& layout, const QString& streamName) {
    QByteArray bytes(kSectorSize, '\0');
    putEntry(bytes.data(), QStringLiteral("Root Entry"), EntryType::Root, kStreamEntry, kEndOfChain,
             0);
    putEntry(bytes.data() + kDirectoryEntrySize, streamName, EntryType::Stream, kNoStream, 0,
             layout.streamSize);
    // The unused entries: zeros but for the siblings and the child.
    for (int entry = 2; entry < kSectorSize / kDirectoryEntrySize; ++entry) {
        char* e = bytes.data() + entry * kDirectoryEntrySize;
        put32(e + Entry::kLeftSibling, kNoStream);
        put32(e + Entry::kRightSibling, kNoStream);
        put32(e + Entry::kChild, kNoStream);
    }
    return bytes;
}

// Each test relies on the ones before it. With 8 stream sectors and one FAT sector, sectors 0 to 6
// point to the next, 7 ends the stream, 8 is the directory's one-sector chain, 9 is the FAT, and
// later entries are free.
std::uint32_t fatEntry(const Layout& layout, std::uint32_t sector) {
    if (sector < layout.streamSectors)
        return sector + 1 == layout.streamSectors ? kEndOfChain : sector + 1;
    if (sector == layout.directorySector) return kEndOfChain;
    if (sector < difatSector(layout, 0)) return kFatSector;
    if (sector < layout.totalSectors()) return kDifatSector;
    return kFreeSector;
}

// The buffer is reused because each pass overwrites all its entries; those past the last sector of
// the file come out as free.
void writeFat(SectorOutput& out, const Layout& layout) {
    QByteArray bytes(kSectorSize, '\0');
    for (std::uint32_t fat = 0; fat < layout.fatSectors; ++fat) {
        for (std::uint32_t i = 0; i < kEntriesPerSector; ++i)
            put32(bytes.data() + 4 * i, fatEntry(layout, fat * kEntriesPerSector + i));
        out.write(bytes);
    }
}

void writeDifat(SectorOutput& out, const Layout& layout) {
    QByteArray bytes(kSectorSize, '\0');
    for (std::uint32_t difat = 0; difat < layout.difatSectors; ++difat) {
        for (std::uint32_t i = 0; i < kFatEntriesPerDifatSector; ++i) {
            // The header lists the first 109 FAT sectors, so with 127 per sector the first DIFAT
            // sector starts at FAT sector 109 and the second at 236.
            const std::uint32_t fat = kHeaderDifatEntries + difat * kFatEntriesPerDifatSector + i;
            put32(bytes.data() + 4 * i,
                  fat < layout.fatSectors ? fatSector(layout, fat) : kFreeSector);
        }
        const bool last = difat + 1 == layout.difatSectors;
        put32(bytes.data() + 4 * kFatEntriesPerDifatSector,
              last ? kEndOfChain : difatSector(layout, difat + 1));
        out.write(bytes);
    }
}

}  // namespace

Layout layoutFor(qint64 streamBytes) {
    Layout layout;
    // A short stream is recorded with the padded size, so a reader gets 4096 bytes, zeros at the
    // end, for a stream of 1000.
    layout.streamSize = std::uint32_t(std::max<qint64>(streamBytes, kMiniStreamCutoff));
    layout.streamSectors = sectorsFor(layout.streamSize, kSectorSize);
    layout.directorySector = layout.streamSectors;
    // The FAT covers every sector, its own and the DIFAT's among them.
    for (;;) {
        // Adding FAT sectors can itself call for another one: 127 stream sectors and the directory
        // fill one FAT sector of 128 entries exactly, but that FAT sector makes 129, so two are
        // needed. The counts never shrink between passes, so the loop settles.
        const std::uint32_t fat = sectorsFor(layout.totalSectors(), kEntriesPerSector);
        const std::uint32_t difat =
            fat > std::uint32_t(kHeaderDifatEntries)
                ? sectorsFor(fat - kHeaderDifatEntries, kFatEntriesPerDifatSector)
                : 0;
        if (fat == layout.fatSectors && difat == layout.difatSectors) return layout;
        layout.fatSectors = std::max(fat, layout.fatSectors);
        layout.difatSectors = std::max(difat, layout.difatSectors);
    }
}

void write(QIODevice& device, const QString& streamName, const QList<QByteArray>& pieces) {
    qint64 size = 0;
    for (const QByteArray& piece : pieces) size += piece.size();
    // Checked before layoutFor narrows the size to 32 bits.
    if (size > kLargestStream) throw WorkbookError(QStringLiteral("工作簿太大：%1 字节").arg(size));
    const Layout layout = layoutFor(size);

    SectorOutput out(device);
    out.write(header(layout));
    for (const QByteArray& piece : pieces) out.write(piece);
    // Fills up to the sector boundary and the minimum size in one step: 5000 bytes take 10
    // sectors, so 120 zeros follow. Without them the directory would not start at its sector.
    out.zeros(qint64(layout.streamSectors) * kSectorSize - size);
    out.write(directory(layout, streamName));
    writeFat(out, layout);
    writeDifat(out, layout);
}

}  // namespace CompoundFileWriter
