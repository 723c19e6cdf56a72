/*
 * Builds Excel files byte by byte: BIFF records in a compound file for .xls, and zipped XML parts
 * for .xlsx. The small helpers yield little-endian fields, record() frames them,
 * BiffWorkbook::build() joins the records into one stream, and xlsFile() hands that stream to a
 * CompoundBuilder. On a CompoundBuilder the addStream() calls come first, then build(); the
 * methods that return sectors and offsets read the lists build() leaves behind.
 */
#include "WorkbookBytes.h"

#include "exchange/workbook/CompoundFileFormat.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>

#include <zip.h>

#include <cstring>
#include <stdexcept>

namespace WorkbookBytes {

namespace CF = CompoundFileFormat;

QByteArray u8(int value) { return QByteArray(1, static_cast<char>(value)); }

QByteArray u16(int value) {
    char bytes[2];
    qToLittleEndian<std::uint16_t>(static_cast<std::uint16_t>(value), bytes);
    return QByteArray(bytes, 2);
}

QByteArray u32(std::uint32_t value) {
    char bytes[4];
    qToLittleEndian<std::uint32_t>(value, bytes);
    return QByteArray(bytes, 4);
}

QByteArray f64(double value) {
    std::uint64_t bits;
    // Copying the bits is the defined way to see a double as an integer; a pointer cast would
    // break the aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    char bytes[8];
    qToLittleEndian<std::uint64_t>(bits, bytes);
    return QByteArray(bytes, 8);
}

QByteArray utf16(const QString& text) {
    QByteArray bytes;
    // A QChar is one UTF-16 unit, so a character outside the basic plane becomes two units, and
    // QString::size() counts it as two as well.
    for (QChar c : text) bytes += u16(c.unicode());
    return bytes;
}

// Narrow text takes one byte per character, so it must fit in Latin-1; anything above 0xFF needs
// the wide form.
static QByteArray characters(const QString& text, bool wide) {
    return wide ? utf16(text) : text.toLatin1();
}

// The length counts the data without the four header bytes, so an empty record of type 0x000A is
// 0A 00 00 00. The field has 16 bits: data beyond 65535 bytes does not fit.
QByteArray record(std::uint16_t type, const QByteArray& data) {
    return u16(type) + u16(static_cast<int>(data.size())) + data;
}

// The length counts UTF-16 units, not bytes, and the flag byte tells the width: "Hi" in wide form
// is 02 00 01 48 00 69 00.
QByteArray biff8String(const QString& text, bool wide) {
    return u16(static_cast<int>(text.size())) + u8(wide ? 1 : 0) + characters(text, wide);
}

// The length has a single byte here, so the text may have at most 255 units.
QByteArray biff8ShortString(const QString& text, bool wide) {
    return u8(static_cast<int>(text.size())) + u8(wide ? 1 : 0) + characters(text, wide);
}

// There is no flag byte in this form. The caller passes text already encoded in a code page, and
// the length counts its bytes.
QByteArray biff5String(const QByteArray& bytes) {
    return u16(static_cast<int>(bytes.size())) + bytes;
}

QByteArray biff5ShortString(const QByteArray& bytes) {
    return u8(static_cast<int>(bytes.size())) + bytes;
}

QByteArray number(int row, int column, double value, int xf) {
    return record(0x0203, u16(row) + u16(column) + u16(xf) + f64(value));
}

// The value is passed already encoded as RK, whose two low bits are flags: the integer 5 is 5 * 4
// + 2 = 22.
QByteArray rk(int row, int column, std::uint32_t rkValue, int xf) {
    return record(0x027E, u16(row) + u16(column) + u16(xf) + u32(rkValue));
}

QByteArray labelSst(int row, int column, std::uint32_t index, int xf) {
    return record(0x00FD, u16(row) + u16(column) + u16(xf) + u32(index));
}

// Each sheet's record in the globals holds the stream offset of that sheet's BOF. The names are
// therefore encoded first, as the size of all the globals must be known before the first of those
// records can be written.
QByteArray BiffWorkbook::build() const {
    const int bofVersion = version == 8 ? 0x0600 : 0x0500;
    const auto bof = [&](int type) {
        return record(0x0809, u16(bofVersion) + u16(type) + u32(0) + u32(0));
    };
    const QByteArray eof = record(0x000A, {});
    QList<QByteArray> boundSheets;
    for (const BiffSheet& sheet : sheets) {
        const QByteArray name =
            version == 8
                ? biff8ShortString(sheet.name, true)
                : biff5ShortString(sheet.rawName.isEmpty() ? sheet.name.toLatin1() : sheet.rawName);
        boundSheets << name;
    }
    qsizetype globalsSize = bof(5).size() + globals.size() + afterSheets.size() + eof.size();
    // Must agree with the record built below: 4 header bytes, 6 for offset, state and kind, then
    // the name. "Sheet1" in version 8 takes 14 bytes as a name, so its record has 24.
    for (const QByteArray& name : boundSheets) globalsSize += 4 + 6 + name.size();
    QByteArray sheetBytes;
    QByteArray boundSheetRecords;
    for (int i = 0; i < sheets.size(); ++i) {
        // sheetBytes holds only the earlier sheets here, so the sum points at this sheet's BOF.
        // With a single "Sheet1" in version 8 and no extra globals it is 16 + 4 + 24 = 44.
        const std::uint32_t offset = static_cast<std::uint32_t>(globalsSize + sheetBytes.size());
        boundSheetRecords +=
            record(0x0085, u32(offset) + u8(0) + u8(sheets[i].kind) + boundSheets[i]);
        sheetBytes += bof(sheets[i].bofType) + sheets[i].records + eof;
    }
    return bof(5) + globals + boundSheetRecords + afterSheets + eof + sheetBytes;
}

void CompoundBuilder::addStream(const QString& name, const QByteArray& data) {
    streams_ << qMakePair(name, data);
}

// Content goes first: large streams, the mini stream, the mini FAT and the directory. The FAT and
// DIFAT follow, since they describe all the sectors before them and themselves. Sector numbers
// start at 0 behind the header.
QByteArray CompoundBuilder::build() {
    const int perSector = sectorSize_ / 4;
    // Sector contents in order; the FAT is filled in afterwards.
    QList<QByteArray> sectors;
    std::vector<std::uint32_t> fat;
    // Appends the data as consecutive sectors, the last padded with zeros, and returns the first
    // one's number. After each append sectors.size() is the number of the next sector, which is
    // what the FAT entry must hold; the last entry is then turned into the end mark. As the first
    // chain, 1000 bytes in 512-byte sectors give sectors 0 and 1 and the entries 1 and end. Empty
    // data takes no sector.
    const auto addChain = [&](const QByteArray& data) -> std::uint32_t {
        if (data.isEmpty()) return CF::kEndOfChain;
        const std::uint32_t first = static_cast<std::uint32_t>(sectors.size());
        for (qsizetype at = 0; at < data.size(); at += sectorSize_) {
            QByteArray sector = data.mid(at, sectorSize_);
            sector.append(QByteArray(sectorSize_ - sector.size(), '\0'));
            sectors << sector;
            fat.push_back(static_cast<std::uint32_t>(sectors.size()));
        }
        fat.back() = CF::kEndOfChain;
        return first;
    };

    QByteArray miniStream;
    std::vector<std::uint32_t> miniFat;
    firstSectors_.assign(streams_.size(), CF::kEndOfChain);
    for (int i = 0; i < streams_.size(); ++i) {
        const QByteArray& data = streams_[i].second;
        // Smaller streams share the mini stream in pieces of 64 bytes. The limit has to agree with
        // the cutoff in the header, by which a reader decides where to look. An empty stream keeps
        // the end mark as its start.
        if (data.size() >= 4096 || data.isEmpty()) continue;
        // Counted in pieces, not sectors: after a first stream of 100 bytes, padded to 128, the
        // next one starts at 2.
        firstSectors_[i] = static_cast<std::uint32_t>(miniStream.size() / 64);
        for (qsizetype at = 0; at < data.size(); at += 64) {
            QByteArray piece = data.mid(at, 64);
            piece.append(QByteArray(64 - piece.size(), '\0'));
            miniStream += piece;
            miniFat.push_back(static_cast<std::uint32_t>(miniStream.size() / 64));
        }
        miniFat.back() = CF::kEndOfChain;
    }
    for (int i = 0; i < streams_.size(); ++i)
        if (streams_[i].second.size() >= 4096) firstSectors_[i] = addChain(streams_[i].second);
    // The mini stream is itself stored as an ordinary chain; the root entry below gives its start
    // and size.
    const std::uint32_t miniStreamStart = addChain(miniStream);
    QByteArray miniFatBytes;
    for (std::uint32_t entry : miniFat) miniFatBytes += u32(entry);
    const std::uint32_t miniFatStart = addChain(miniFatBytes);
    // The chain is remembered for the count in the header and for miniFatEntryOffset().
    miniFatSectors_.clear();
    for (std::uint32_t s = miniFatStart; s != CF::kEndOfChain; s = fat[s])
        miniFatSectors_.push_back(s);

    // Directory: root, then one entry per stream, chained as right siblings.
    QByteArray directory;
    const auto entry = [&](const QString& name, int type, std::uint32_t right, std::uint32_t child,
                           std::uint32_t start, std::uint64_t size) {
        QByteArray e(CF::kDirectoryEntrySize, '\0');
        const QByteArray nameBytes = utf16(name) + u16(0);
        e.replace(0, nameBytes.size(), nameBytes);
        // The name length is in bytes and includes the closing zero: "Root Entry" gives 22. The
        // name field has 64 bytes, so a name may have at most 31 units.
        e.replace(CF::Entry::kNameLength, 2, u16(static_cast<int>(nameBytes.size())));
        e[CF::Entry::kType] = static_cast<char>(type);
        e[CF::Entry::kColour] = 1;
        e.replace(CF::Entry::kLeftSibling, 4, u32(CF::kNoStream));
        e.replace(CF::Entry::kRightSibling, 4, u32(right));
        e.replace(CF::Entry::kChild, 4, u32(child));
        e.replace(CF::Entry::kStartSector, 4, u32(start));
        e.replace(CF::Entry::kStreamSize, 8, u32(size & 0xFFFFFFFF) + u32(size >> 32));
        directory += e;
    };
    // Type 5 is the root and 2 a stream. The root is entry 0 and stream i is entry i + 1, so its
    // right sibling is i + 2 and the last has none. Streams stay in the order they were added.
    entry(QStringLiteral("Root Entry"), 5, CF::kNoStream, streams_.isEmpty() ? CF::kNoStream : 1,
          miniStreamStart, static_cast<std::uint64_t>(miniStream.size()));
    for (int i = 0; i < streams_.size(); ++i)
        entry(streams_[i].first, 2, i + 1 < streams_.size() ? i + 2 : CF::kNoStream, CF::kNoStream,
              firstSectors_[i], static_cast<std::uint64_t>(streams_[i].second.size()));
    while (directory.size() % sectorSize_) directory += QByteArray(CF::kDirectoryEntrySize, '\0');
    const std::uint32_t directoryStart = addChain(directory);
    directorySectors_.clear();
    for (std::uint32_t s = directoryStart; s != CF::kEndOfChain; s = fat[s])
        directorySectors_.push_back(s);

    // The FAT describes itself and the DIFAT sectors too: grow until stable.
    std::size_t fatCount = 0, difatCount = 0;
    // More FAT sectors raise the total they must cover. With 128 content sectors of 512 bytes, the
    // first pass asks for 1 FAT sector, the second sees 129 sectors and asks for 2, and the third
    // sees 130, still 2, and stops.
    for (;;) {
        const std::size_t total = sectors.size() + fatCount + difatCount;
        const std::size_t neededFat = (total + perSector - 1) / perSector;
        // The header lists the first 109 FAT sectors. A DIFAT sector lists perSector - 1 more,
        // since its last slot links to the next: with 512-byte sectors, 237 FAT sectors leave 128
        // over, which takes 2.
        const std::size_t neededDifat =
            neededFat > 109 ? (neededFat - 109 + perSector - 2) / (perSector - 1) : 0;
        if (neededFat == fatCount && neededDifat == difatCount) break;
        fatCount = neededFat;
        difatCount = neededDifat;
    }
    const std::uint32_t fatStart = static_cast<std::uint32_t>(sectors.size());
    const std::uint32_t difatStart = fatStart + static_cast<std::uint32_t>(fatCount);
    fatSectors_.clear();
    for (std::size_t i = 0; i < fatCount; ++i) {
        fatSectors_.push_back(fatStart + static_cast<std::uint32_t>(i));
        // The tables' own sectors get special marks, so that they look neither free nor like part
        // of a chain.
        fat.push_back(CF::kFatSector);
    }
    for (std::size_t i = 0; i < difatCount; ++i) fat.push_back(CF::kDifatSector);
    // Fills up the last FAT sector: its remaining entries stand for sectors past the end of the
    // file.
    fat.resize(fatCount * perSector, CF::kFreeSector);
    for (std::size_t i = 0; i < fatCount; ++i) {
        QByteArray sector;
        for (int k = 0; k < perSector; ++k) sector += u32(fat[i * perSector + k]);
        sectors << sector;
    }
    for (std::size_t d = 0; d < difatCount; ++d) {
        QByteArray sector;
        for (int k = 0; k < perSector - 1; ++k) {
            // Position in the whole list of FAT sectors. With 512-byte sectors the first DIFAT
            // sector continues at 109 and the second at 109 + 127 = 236.
            const std::size_t index = 109 + d * (perSector - 1) + k;
            sector += u32(index < fatCount ? fatStart + static_cast<std::uint32_t>(index)
                                           : CF::kFreeSector);
        }
        sector += u32(d + 1 < difatCount ? difatStart + static_cast<std::uint32_t>(d) + 1
                                         : CF::kEndOfChain);
        sectors << sector;
    }

    QByteArray header(CF::kHeaderSize, '\0');
    header.replace(0, 8, QByteArray(reinterpret_cast<const char*>(CF::kSignature), 8));
    header.replace(CF::Header::kMinorVersion, 2, u16(CF::kMinorVersion));
    // The sector size must be 512 or 4096: anything but 512 is declared as version 4 with a shift
    // of 12, and 2 to the power of 12 is 4096.
    header.replace(CF::Header::kMajorVersion, 2, u16(sectorSize_ == 512 ? 3 : 4));
    header.replace(CF::Header::kByteOrder, 2, u16(CF::kByteOrderMark));
    header.replace(CF::Header::kSectorShift, 2, u16(sectorSize_ == 512 ? 9 : 12));
    header.replace(CF::Header::kMiniSectorShift, 2, u16(6));
    // Version 3 files must leave this count at zero; only version 4 fills it.
    header.replace(
        CF::Header::kDirectorySectorCount, 4,
        u32(sectorSize_ == 512 ? 0 : static_cast<std::uint32_t>(directorySectors_.size())));
    header.replace(CF::Header::kFatSectorCount, 4, u32(static_cast<std::uint32_t>(fatCount)));
    header.replace(CF::Header::kFirstDirectorySector, 4, u32(directoryStart));
    header.replace(CF::Header::kMiniStreamCutoff, 4, u32(CF::kMiniStreamCutoff));
    header.replace(CF::Header::kFirstMiniFatSector, 4, u32(miniFatStart));
    header.replace(CF::Header::kMiniFatSectorCount, 4,
                   u32(static_cast<std::uint32_t>(miniFatSectors_.size())));
    header.replace(CF::Header::kFirstDifatSector, 4,
                   u32(difatCount ? difatStart : CF::kEndOfChain));
    header.replace(CF::Header::kDifatSectorCount, 4, u32(static_cast<std::uint32_t>(difatCount)));
    for (int i = 0; i < 109; ++i)
        header.replace(
            CF::Header::kDifat + 4 * i, 4,
            u32(static_cast<std::size_t>(i) < fatCount ? fatStart + i : CF::kFreeSector));
    // The header fills a whole sector in the larger size too, so sector n starts at (n + 1) *
    // sectorSize_ either way. The offset methods below depend on it.
    if (sectorSize_ > CF::kHeaderSize)
        header.append(QByteArray(sectorSize_ - CF::kHeaderSize, '\0'));

    QByteArray file = header;
    for (const QByteArray& sector : sectors) file += sector;
    return file;
}

// Valid after build(). For a stream under 4096 bytes the number counts 64-byte pieces of the mini
// stream, otherwise it is a sector of the file; for an empty stream it is the end mark. An unknown
// name throws.
std::uint32_t CompoundBuilder::firstSector(const QString& name) const {
    for (int i = 0; i < streams_.size(); ++i)
        if (streams_[i].first == name) return firstSectors_[i];
    throw std::invalid_argument("no such stream");
}

// Position in the built file of the FAT entry for a sector; the + 1 skips the header. With
// 512-byte sectors, sector 200 is entry 72 of the second FAT sector, 288 bytes into it.
qint64 CompoundBuilder::fatEntryOffset(std::uint32_t sector) const {
    const int perSector = sectorSize_ / 4;
    return static_cast<qint64>(fatSectors_.at(sector / perSector) + 1) * sectorSize_ +
           4 * (sector % perSector);
}

// The same reckoning in the mini FAT, so the argument counts 64-byte pieces, as firstSector()
// returns for small streams.
qint64 CompoundBuilder::miniFatEntryOffset(std::uint32_t miniSector) const {
    const int perSector = sectorSize_ / 4;
    return static_cast<qint64>(miniFatSectors_.at(miniSector / perSector) + 1) * sectorSize_ +
           4 * (miniSector % perSector);
}

// Entry 0 is the root and the streams follow from 1 in the order they were added.
qint64 CompoundBuilder::directoryEntryOffset(int entry) const {
    const int perSector = sectorSize_ / CF::kDirectoryEntrySize;
    return static_cast<qint64>(directorySectors_.at(entry / perSector) + 1) * sectorSize_ +
           CF::kDirectoryEntrySize * (entry % perSector);
}

// Writes the shared strings as one SST record, followed by CONTINUE records wherever 8224 data
// bytes are not enough. Duplicates are not merged, so the total and the unique count at the start
// are equal.
QByteArray sstRecords(const QStringList& strings) {
    constexpr qsizetype kMaxData = 8224;
    QList<QByteArray> records{u32(static_cast<std::uint32_t>(strings.size())) +
                              u32(static_cast<std::uint32_t>(strings.size()))};
    for (const QString& text : strings) {
        bool wide = false;
        for (QChar c : text) wide = wide || c.unicode() > 0xFF;
        // The length and flag of a string must not be split. The new record starts without a flag
        // byte, because no characters are being continued.
        if (records.last().size() + 3 > kMaxData) records << QByteArray();
        records.last() += u16(static_cast<int>(text.size())) + u8(wide ? 1 : 0);
        const int width = wide ? 2 : 1;
        qsizetype done = 0;
        while (done < text.size()) {
            // Room is counted in characters, so a wide character is not cut in half; an odd byte
            // left at the end stays unused.
            qsizetype room = (kMaxData - records.last().size()) / width;
            // A record that continues characters must open with the flag again, which leaves 8223
            // bytes. A single narrow string of 9000 characters puts 8213 behind the 11 bytes
            // already in the first record and 787 in the second.
            if (room == 0) {
                records << u8(wide ? 1 : 0);
                room = (kMaxData - 1) / width;
            }
            const QString piece = text.mid(done, room);
            records.last() += characters(piece, wide);
            done += piece.size();
        }
    }
    QByteArray bytes = record(0x00FC, records.first());
    for (qsizetype i = 1; i < records.size(); ++i) bytes += record(0x003C, records[i]);
    return bytes;
}

QByteArray xlsWithTextRows(const QList<QStringList>& rows) {
    QStringList strings;
    QByteArray cells;
    for (int row = 0; row < rows.size(); ++row)
        for (int column = 0; column < rows[row].size(); ++column) {
            // The size before the append is the index the text is about to get, so each cell has
            // an entry of its own, even for repeated text.
            cells += labelSst(row, column, static_cast<std::uint32_t>(strings.size()));
            strings << rows[row][column];
        }
    return xlsWithCells(cells, {}, sstRecords(strings));
}

QByteArray xlsFile(const BiffWorkbook& workbook) {
    CompoundBuilder builder;
    // The stream's name depends on the version: readers look for "Workbook" in BIFF8 files and for
    // "Book" in older ones.
    builder.addStream(workbook.version == 8 ? QStringLiteral("Workbook") : QStringLiteral("Book"),
                      workbook.build());
    return builder.build();
}

QByteArray xlsWithCells(const QByteArray& cellRecords, const QByteArray& globals,
                        const QByteArray& afterSheets) {
    BiffWorkbook workbook;
    workbook.globals = globals;
    workbook.afterSheets = afterSheets;
    // 0x0010 is the substream type of a worksheet.
    workbook.sheets << BiffSheet{QStringLiteral("Sheet1"), {}, 0, 0x0010, cellRecords};
    return xlsFile(workbook);
}

QByteArray zipArchive(const QList<QPair<QString, QByteArray>>& parts) {
    QTemporaryDir dir;
    const QByteArray path = (dir.path() + QStringLiteral("/package.zip")).toLocal8Bit();
    int error = 0;
    zip_t* archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip_open");
    for (const auto& part : parts) {
        // libzip does not copy the buffer and reads it only in zip_close, so the parts must stay
        // alive until then. The final 0 leaves the memory with the caller.
        zip_source_t* source =
            zip_source_buffer(archive, part.second.constData(), part.second.size(), 0);
        zip_file_add(archive, part.first.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    }
    // The archive reaches the disk only here, so it can be read back only afterwards.
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
    QFile file(QString::fromLocal8Bit(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The strict flag changes the main and the office relationship namespaces, but not the package
// one, which both variants share. Names, types and XML are inserted as given, so a sheet name
// containing & must arrive already escaped.
QByteArray xlsxPackage(const QList<XlsxSheet>& sheets, const QByteArray& sharedStrings,
                       const QByteArray& styles, const QByteArray& workbookPr, bool strict) {
    const QByteArray mainNs = strict ? "http://purl.oclc.org/ooxml/spreadsheetml/main"
                                     : "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray relNs =
        strict ? "http://purl.oclc.org/ooxml/officeDocument/relationships"
               : "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray packageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
    QList<QPair<QString, QByteArray>> parts;
    parts << qMakePair(
        QStringLiteral("[Content_Types].xml"),
        QByteArray("<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/"
                   "package/2006/content-types\"/>"));
    parts << qMakePair(QStringLiteral("_rels/.rels"),
                       "<?xml version=\"1.0\"?><Relationships xmlns=\"" + packageRelNs +
                           "\"><Relationship Id=\"rId1\" Type=\"" + relNs +
                           "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    QByteArray workbook = "<?xml version=\"1.0\"?><workbook xmlns=\"" + mainNs + "\" xmlns:r=\"" +
                          relNs + "\">" + workbookPr + "<sheets>";
    QByteArray relationships =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"" + packageRelNs + "\">";
    for (int i = 0; i < sheets.size(); ++i) {
        // Sheets count from rId10, which keeps them clear of rId1 and rId2, used below for the
        // shared strings and styles.
        const QByteArray id = "rId" + QByteArray::number(i + 10);
        workbook += "<sheet name=\"" + sheets[i].name.toUtf8() + "\" sheetId=\"" +
                    QByteArray::number(i + 1) + "\" r:id=\"" + id + "\"/>";
        // Targets are relative to the workbook's folder, so xl/worksheets/sheet1.xml becomes
        // worksheets/sheet1.xml; a path outside xl/ is left as it is.
        QByteArray target = sheets[i].part.toUtf8();
        if (target.startsWith("xl/")) target = target.mid(3);
        relationships += "<Relationship Id=\"" + id + "\" Type=\"" + relNs + "/" +
                         sheets[i].type.toUtf8() + "\" Target=\"" + target + "\"/>";
        parts << qMakePair(sheets[i].part, sheets[i].xml);
    }
    workbook += "</sheets></workbook>";
    // Empty shared strings or styles leave out both the part and its relationship, giving a
    // package without them.
    if (!sharedStrings.isEmpty()) {
        relationships += "<Relationship Id=\"rId1\" Type=\"" + relNs +
                         "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        parts << qMakePair(QStringLiteral("xl/sharedStrings.xml"), sharedStrings);
    }
    if (!styles.isEmpty()) {
        relationships +=
            "<Relationship Id=\"rId2\" Type=\"" + relNs + "/styles\" Target=\"styles.xml\"/>";
        parts << qMakePair(QStringLiteral("xl/styles.xml"), styles);
    }
    relationships += "</Relationships>";
    parts << qMakePair(QStringLiteral("xl/workbook.xml"), workbook);
    parts << qMakePair(QStringLiteral("xl/_rels/workbook.xml.rels"), relationships);
    return zipArchive(parts);
}

}  // namespace WorkbookBytes
