/*
 * Turns the scattered sectors of a compound document into contiguous streams. The constructor
 * checks the header, then loads the FAT, then follows the directory's chain through that FAT, so
 * these steps depend on their order. A lookup walks the entries directly below the root, and the
 * entry's size decides whether its bytes come from the mini stream or from regular sectors. Sector
 * numbers and sizes come from the file itself, so they are checked against the buffer or their
 * table, and a failed check ends the read through refuseWorkbook.
 */
#include "exchange/workbook/CompoundFileReader.h"

#include "exchange/workbook/CompoundFileFormat.h"
#include "exchange/workbook/WorkbookReadError.h"

#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace CF = CompoundFileFormat;

bool CompoundFileReader::hasSignature(const QByteArray& bytes) {
    return bytes.size() >= 8 && std::memcmp(bytes.constData(), CF::kSignature, 8) == 0;
}

// The reader keeps a reference to the caller's array, not a copy, so that array must outlive the
// reader and stay unchanged while it is in use.
CompoundFileReader::CompoundFileReader(const QByteArray& bytes) : bytes_(bytes) {
    if (bytes_.size() < CF::kHeaderSize || !hasSignature(bytes_))
        refuseWorkbook(QStringLiteral("not a compound document"));
    // Needs no bounds check of its own: the size test above guarantees 512 bytes, and the header
    // offsets used here lie well below that.
    const auto u16 = [this](int offset) {
        return qFromLittleEndian<std::uint16_t>(bytes_.constData() + offset);
    };
    if (u16(CF::Header::kByteOrder) != CF::kByteOrderMark)
        refuseWorkbook(QStringLiteral("compound document: byte order"));
    const std::uint16_t major = u16(CF::Header::kMajorVersion);
    const std::uint16_t shift = u16(CF::Header::kSectorShift);
    // Version and shift must agree, because the sector size chosen here scales the later sector
    // offsets and entry counts.
    if (major == CF::kVersion3 && shift == 9)
        sectorSize_ = 512;
    else if (major == CF::kVersion4 && shift == 12)
        sectorSize_ = 4096;
    else
        refuseWorkbook(
            QStringLiteral("compound document: version %1, sector shift %2").arg(major).arg(shift));
    if (u16(CF::Header::kMiniSectorShift) != 6)
        refuseWorkbook(QStringLiteral("compound document: mini sector shift"));
    // Taken from the file rather than assumed to be 4096; stream() and takeStream() compare
    // against it to decide where a stream's bytes lie.
    miniStreamCutoff_ = u32(CF::Header::kMiniStreamCutoff);
    // readDirectory follows its chain through fat_, so the table has to be filled first.
    readAllocationTable();
    readDirectory();
}

std::uint32_t CompoundFileReader::u32(qint64 offset) const {
    if (offset < 0 || offset + 4 > bytes_.size())
        refuseWorkbook(QStringLiteral("compound document: read past its end"));
    return qFromLittleEndian<std::uint32_t>(bytes_.constData() + offset);
}

// The header takes up one whole sector slot, so sector 3 of 512 bytes starts at (3 + 1) * 512 =
// 2048. The sum is done in 64 bits so that a large sector number cannot wrap. Just the start is
// checked here; how far a caller reads from it is checked separately.
qint64 CompoundFileReader::sectorOffset(std::uint32_t sector) const {
    const qint64 offset = (static_cast<qint64>(sector) + 1) * sectorSize_;
    if (sector > CF::kMaxRegularSector || offset >= bytes_.size())
        refuseWorkbook(QStringLiteral("compound document: sector %1 out of range").arg(sector));
    return offset;
}

void CompoundFileReader::readAllocationTable() {
    const std::uint32_t fatSectors = u32(CF::Header::kFatSectorCount);
    const qint64 sectorsInFile = bytes_.size() / sectorSize_;
    // Bounds the lists below by the file's own size, so a huge count in the header cannot ask for
    // a huge allocation.
    if (fatSectors > static_cast<std::uint64_t>(sectorsInFile))
        refuseWorkbook(QStringLiteral("compound document: FAT sector count"));

    // The FAT's own sectors: 109 in the header, the rest along the DIFAT chain.
    std::vector<std::uint32_t> fatSectorList;
    for (int i = 0; i < CF::kHeaderDifatEntries && fatSectorList.size() < fatSectors; ++i)
        fatSectorList.push_back(u32(CF::Header::kDifat + 4 * i));
    std::uint32_t difat = u32(CF::Header::kFirstDifatSector);
    // The last slot of a DIFAT sector links to the next one, which leaves 127 FAT sector numbers
    // in 512 bytes and 1023 in 4096.
    const int perDifatSector = sectorSize_ / 4 - 1;
    std::vector<bool> seenDifat(static_cast<std::size_t>(sectorsInFile), false);
    while (fatSectorList.size() < fatSectors) {
        if (difat == CF::kEndOfChain || difat == CF::kFreeSector)
            refuseWorkbook(QStringLiteral("compound document: DIFAT chain ends early"));
        const qint64 offset = sectorOffset(difat);
        // sectorOffset has already refused a sector beyond the file, so difat is a valid index
        // into seenDifat here.
        if (seenDifat[difat]) refuseWorkbook(QStringLiteral("compound document: DIFAT loop"));
        seenDifat[difat] = true;
        for (int i = 0; i < perDifatSector && fatSectorList.size() < fatSectors; ++i)
            fatSectorList.push_back(u32(offset + 4 * i));
        difat = u32(offset + 4 * perDifatSector);
    }

    fat_.reserve(fatSectorList.size() * (sectorSize_ / 4));
    // Appending in list order makes an index into fat_ equal to the sector number it describes:
    // with 128 entries per sector, entry 130 is the third one in the second FAT sector.
    for (std::uint32_t sector : fatSectorList) {
        const qint64 offset = sectorOffset(sector);
        if (offset + sectorSize_ > bytes_.size())
            refuseWorkbook(QStringLiteral("compound document: FAT sector past the end"));
        for (int i = 0; i < sectorSize_ / 4; ++i) fat_.push_back(u32(offset + 4 * i));
    }
}

// The first `wanted` sectors of the chain. The rest of the chain is walked
// too, so a loop or a sector outside the table is seen, but a chain longer
// than its stream needs (as some writers leave it) is no damage.
std::vector<std::uint32_t> CompoundFileReader::chain(std::uint32_t start,
                                                     const std::vector<std::uint32_t>& table,
                                                     std::uint64_t wanted) const {
    std::vector<std::uint32_t> sectors;
    std::vector<bool> seen(table.size(), false);
    // The end mark is tested before the bounds, as it is no index. Other special numbers, such as
    // a free sector, fall to the bounds test, which also guards the table[sector] step. A start
    // equal to the end mark gives an empty list.
    for (std::uint32_t sector = start; sector != CF::kEndOfChain; sector = table[sector]) {
        if (sector >= table.size())
            refuseWorkbook(QStringLiteral("compound document: chain leaves its table"));
        if (seen[sector]) refuseWorkbook(QStringLiteral("compound document: chain loops"));
        seen[sector] = true;
        if (sectors.size() < wanted) sectors.push_back(sector);
    }
    return sectors;
}

std::vector<std::uint32_t> CompoundFileReader::regularSectors(std::uint32_t start,
                                                              std::uint64_t size) const {
    // Tested before the rounding below, so the sum cannot wrap and readRegular never reserves more
    // than the file's size.
    if (size > static_cast<std::uint64_t>(bytes_.size()))
        refuseWorkbook(QStringLiteral("compound document: stream larger than the file"));
    const std::uint64_t needed = (size + sectorSize_ - 1) / sectorSize_;
    // The start sector of an empty stream is not followed, so it may hold any value.
    if (size == 0) return {};
    auto sectors = chain(start, fat_, needed);
    if (sectors.size() < needed)
        refuseWorkbook(QStringLiteral("compound document: stream chain too short"));
    std::uint64_t left = size;
    for (std::uint32_t sector : sectors) {
        // The last sector counts just for the bytes used: 1000 bytes need 512 and then 488. A file
        // that ends inside the padding of its last sector is therefore still accepted.
        const qint64 length = qint64(std::min<std::uint64_t>(sectorSize_, left));
        if (sectorOffset(sector) + length > bytes_.size())
            refuseWorkbook(QStringLiteral("compound document: stream past the end of the file"));
        left -= std::uint64_t(length);
    }
    return sectors;
}

QByteArray CompoundFileReader::readRegular(std::uint32_t start, std::uint64_t size) const {
    const auto sectors = regularSectors(start, size);
    QByteArray data;
    data.reserve(static_cast<qsizetype>(size));
    // data.size() is the number of bytes copied so far, so the last piece shrinks to what is left.
    for (std::uint32_t sector : sectors)
        data.append(bytes_.constData() + sectorOffset(sector),
                    std::min<qint64>(sectorSize_, static_cast<qint64>(size) - data.size()));
    return data;
}

// The mini stream and its table, read when a stream first needs them: a
// workbook whose own stream lies in regular sectors is read even when the
// small streams beside it (summaries, ...) are damaged.
void CompoundFileReader::loadMiniStream() const {
    if (miniStreamLoaded_) return;
    const Entry& root = entries_[0];
    // The root entry's start and size describe the mini stream itself, which lies in regular
    // sectors.
    if (root.size > 0) {
        miniStream_ = readRegular(root.start, root.size);
        const std::uint32_t firstMiniFat = u32(CF::Header::kFirstMiniFatSector);
        if (firstMiniFat != CF::kEndOfChain) {
            // The table's length comes from its whole chain, not from the count in the header.
            // Passing fat_.size() as the limit keeps the full chain, since a chain without a loop
            // cannot be longer than the table.
            const std::uint64_t miniFatBytes =
                static_cast<std::uint64_t>(chain(firstMiniFat, fat_, fat_.size()).size()) *
                sectorSize_;
            const QByteArray table = readRegular(firstMiniFat, miniFatBytes);
            miniFat_.resize(static_cast<std::size_t>(table.size() / 4));
            for (std::size_t i = 0; i < miniFat_.size(); ++i)
                miniFat_[i] = qFromLittleEndian<std::uint32_t>(table.constData() + 4 * i);
        }
    }
    // Set last: if a read above is refused, the flag stays false and a later call starts again
    // instead of using a half-filled table.
    miniStreamLoaded_ = true;
}

// Mini sectors are 64 bytes and count from the start of the mini stream, with no slot for a
// header. A stream of 100 bytes starting at mini sector 5 takes (100 + 63) / 64 = 2 of them, the
// first at offset 320.
QByteArray CompoundFileReader::readMini(std::uint32_t start, std::uint64_t size) const {
    loadMiniStream();
    const std::uint64_t needed = (size + CF::kMiniSectorSize - 1) / CF::kMiniSectorSize;
    if (size == 0) return QByteArray();
    const auto sectors = chain(start, miniFat_, needed);
    if (sectors.size() < needed)
        refuseWorkbook(QStringLiteral("compound document: mini stream chain too short"));
    QByteArray data;
    data.reserve(static_cast<qsizetype>(size));
    for (std::uint32_t sector : sectors) {
        const qint64 offset = static_cast<qint64>(sector) * CF::kMiniSectorSize;
        const qint64 length =
            std::min<qint64>(CF::kMiniSectorSize, static_cast<qint64>(size) - data.size());
        // The mini table can have more entries than the mini stream has sectors, so passing the
        // check in chain() is not enough.
        if (offset + length > miniStream_.size())
            refuseWorkbook(QStringLiteral("compound document: mini sector out of range"));
        data.append(miniStream_.constData() + offset, length);
    }
    return data;
}

void CompoundFileReader::readDirectory() {
    const std::uint32_t first = u32(CF::Header::kFirstDirectorySector);
    const auto sectors = chain(first, fat_, fat_.size());
    if (sectors.empty()) refuseWorkbook(QStringLiteral("compound document: no directory"));
    const int perSector = sectorSize_ / CF::kDirectoryEntrySize;
    // Unused entries are stored too, because the child and sibling links are indexes into entries_
    // and would shift if one were left out.
    for (std::uint32_t sector : sectors) {
        const qint64 base = sectorOffset(sector);
        if (base + sectorSize_ > bytes_.size())
            refuseWorkbook(QStringLiteral("compound document: directory past the end"));
        for (int i = 0; i < perSector; ++i) {
            const char* raw = bytes_.constData() + base + i * CF::kDirectoryEntrySize;
            Entry entry;
            const int nameBytes = qFromLittleEndian<std::uint16_t>(raw + CF::Entry::kNameLength);
            // The stored length is in bytes and includes the NUL: 18 gives 18 / 2 - 1 = 8
            // characters. A stored 0 gives -1 and becomes 0, and the upper limit keeps the read
            // inside the 64-byte name field.
            const int nameUnits = std::clamp(nameBytes / 2 - 1, 0, 31);
            entry.name = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw), nameUnits);
            entry.type = static_cast<std::uint8_t>(raw[CF::Entry::kType]);
            entry.left = qFromLittleEndian<std::uint32_t>(raw + CF::Entry::kLeftSibling);
            entry.right = qFromLittleEndian<std::uint32_t>(raw + CF::Entry::kRightSibling);
            entry.child = qFromLittleEndian<std::uint32_t>(raw + CF::Entry::kChild);
            entry.start = qFromLittleEndian<std::uint32_t>(raw + CF::Entry::kStartSector);
            entry.size = qFromLittleEndian<std::uint64_t>(raw + CF::Entry::kStreamSize);
            if (sectorSize_ == 512) entry.size &= 0xFFFFFFFFu;  // version 3 keeps 32 bits
            entries_.push_back(entry);
        }
    }
    if (entries_[0].type != static_cast<std::uint8_t>(CF::EntryType::Root))
        refuseWorkbook(QStringLiteral("compound document: no root entry"));
}

// Walks the sibling tree with its own stack, so a very deep tree cannot exhaust the call stack.
// The children of the entries found are not followed, which keeps the result to the level directly
// below the root.
std::vector<std::uint32_t> CompoundFileReader::rootChildren() const {
    std::vector<std::uint32_t> found;
    std::vector<bool> seen(entries_.size(), false);
    std::vector<std::uint32_t> pending{entries_[0].child};
    while (!pending.empty()) {
        const std::uint32_t id = pending.back();
        pending.pop_back();
        if (id == CF::kNoStream) continue;
        // Entry 0 is the root, which cannot be its own descendant.
        if (id >= entries_.size() || id == 0)
            refuseWorkbook(QStringLiteral("compound document: directory entry out of range"));
        if (seen[id]) refuseWorkbook(QStringLiteral("compound document: directory loops"));
        seen[id] = true;
        found.push_back(id);
        pending.push_back(entries_[id].right);
        pending.push_back(entries_[id].left);
    }
    return found;
}

QStringList CompoundFileReader::rootEntryNames() const {
    QStringList names;
    for (std::uint32_t id : rootChildren()) names << entries_[id].name;
    return names;
}

// Compares names along the whole walk instead of relying on the tree being sorted. A storage with
// the wanted name is passed over. The pointer leads into entries_ and is valid only as long as the
// reader.
const CompoundFileReader::Entry* CompoundFileReader::find(const QString& name) const {
    for (std::uint32_t id : rootChildren()) {
        const Entry& entry = entries_[id];
        if (entry.type == static_cast<std::uint8_t>(CF::EntryType::Stream) &&
            entry.name.compare(name, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

std::optional<QByteArray> CompoundFileReader::stream(const QString& name) const {
    const Entry* entry = find(name);
    if (!entry) return std::nullopt;
    // An empty stream comes back as an empty array, which callers can tell from the nullopt of a
    // missing one.
    if (entry->size < miniStreamCutoff_) return readMini(entry->start, entry->size);
    return readRegular(entry->start, entry->size);
}

// Taking the document by value lets a caller move its array in, so the stream can be built in that
// same buffer. If the array is still shared, data() below first makes a copy of it.
std::optional<QByteArray> CompoundFileReader::takeStream(QByteArray document,
                                                         const QStringList& names,
                                                         QStringList* rootNames) {
    std::vector<std::uint32_t> sectors;
    std::uint64_t size = 0;
    int sectorSize = 0;
    {
        const CompoundFileReader file(document);
        const Entry* entry = nullptr;
        // The order of names is the order of preference, whatever order the directory has.
        for (const QString& name : names)
            if ((entry = file.find(name))) break;
        if (!entry) {
            if (rootNames) *rootNames = file.rootEntryNames();
            return std::nullopt;
        }
        if (entry->size < file.miniStreamCutoff_) return file.readMini(entry->start, entry->size);
        sectors = file.regularSectors(entry->start, entry->size);
        // Out of file order, moving one sector forward could overwrite another that is still to be
        // read, so such a stream is copied out.
        if (!std::is_sorted(sectors.begin(), sectors.end()))
            return file.readRegular(entry->start, entry->size);
        // Kept outside the block because the reader and its entries end with it, before the bytes
        // they refer to are changed.
        size = entry->size;
        sectorSize = file.sectorSize_;
    }
    // In file order each sector moves towards the front, over sectors
    // already moved or not part of the stream.
    char* data = document.data();
    qint64 done = 0;
    // Sectors 0, 1 and 4 of 512 bytes move from 512, 1024 and 2560 to 0, 512 and 1024. The numbers
    // rise without repeats, so the n-th sector's source lies at least one sector beyond its
    // target, and no unread sector is overwritten.
    for (std::uint32_t sector : sectors) {
        const qint64 length = std::min<qint64>(sectorSize, static_cast<qint64>(size) - done);
        std::memmove(data + done, data + (static_cast<qint64>(sector) + 1) * sectorSize,
                     std::size_t(length));
        done += length;
    }
    document.truncate(static_cast<qsizetype>(size));
    return document;
}
