/*
 * Writes compound files into memory and decodes them again with small helpers of its own, so the
 * writer is checked against the layout of the format and not against the project's reader.
 * fatSectors gathers the allocation table, fatEntry looks up one link in it, and streamOf follows
 * the chain of the single stream. The tests look at the header and directory fields, at the tables
 * for sizes around the 109 header entries, and at devices that run out of room.
 */
#include <QBuffer>
#include <QTest>
#include <QtEndian>

#include <cstring>

#include "exchange/workbook/CompoundFileFormat.h"
#include "exchange/workbook/CompoundFileWriter.h"
#include "exchange/workbook/WorkbookError.h"
#include "tests/support/FailingDevice.h"

using namespace CompoundFileFormat;

namespace {

// Works at unaligned offsets too, but does not check bounds: the four bytes must lie inside the
// array.
std::uint32_t u32(const QByteArray& bytes, qint64 at) {
    return qFromLittleEndian<std::uint32_t>(bytes.constData() + at);
}
std::uint16_t u16(const QByteArray& bytes, qint64 at) {
    return qFromLittleEndian<std::uint16_t>(bytes.constData() + at);
}
// The header fills the first 512 bytes, so sector 0 starts at 512 and sector 2 at 1536. The sector
// number is widened before the multiplication, which would otherwise wrap in 32 bits for large
// files.
qint64 sectorAt(std::uint32_t sector) { return 512 + qint64(sector) * 512; }

// Reads the FAT the way a reader does: the header's 109 entries, then the
// chain of DIFAT sectors.
QList<std::uint32_t> fatSectors(const QByteArray& file) {
    QList<std::uint32_t> sectors;
    // The count bounds both loops, so unused slots in the header or in the last DIFAT sector are
    // not taken for sectors. With 130 FAT sectors, 109 come from the header and 21 from the first
    // DIFAT sector.
    const std::uint32_t count = u32(file, Header::kFatSectorCount);
    for (int i = 0; i < kHeaderDifatEntries && std::uint32_t(sectors.size()) < count; ++i)
        sectors << u32(file, Header::kDifat + 4 * i);
    std::uint32_t difat = u32(file, Header::kFirstDifatSector);
    // With a count of zero the body does not run, so the end marker in the header's first DIFAT
    // field is never used as a sector number.
    for (std::uint32_t n = 0; n < u32(file, Header::kDifatSectorCount); ++n) {
        for (int i = 0; i < 127 && std::uint32_t(sectors.size()) < count; ++i)
            sectors << u32(file, sectorAt(difat) + 4 * i);
        // The last of the 128 slots links to the next DIFAT sector, which is why only 127 are read
        // as entries above.
        difat = u32(file, sectorAt(difat) + 4 * 127);
    }
    return sectors;
}

std::uint32_t fatEntry(const QByteArray& file, const QList<std::uint32_t>& fat,
                       std::uint32_t sector) {
    // Each FAT sector holds 128 entries of four bytes: sector 300 is entry 44 of the third FAT
    // sector. The sector must be below 128 times the size of the list.
    return u32(file, sectorAt(fat[sector / 128]) + 4 * (sector % 128));
}

// The stream of directory entry 1, following its chain.
QByteArray streamOf(const QByteArray& file) {
    const QList<std::uint32_t> fat = fatSectors(file);
    // The root is entry 0 of the first directory sector; the stream's entry follows directly after
    // it.
    const qint64 entry = sectorAt(u32(file, Header::kFirstDirectorySector)) + kDirectoryEntrySize;
    const std::uint32_t size = u32(file, entry + Entry::kStreamSize);
    QByteArray stream;
    for (std::uint32_t sector = u32(file, entry + Entry::kStartSector); sector != kEndOfChain;
         sector = fatEntry(file, fat, sector)) {
        // Stops on a marker where a sector number should be, and on a chain longer than the size
        // allows, so a loop ends here as well. The returned text then fails the caller's
        // comparison.
        if (sector > kMaxRegularSector || stream.size() > size) return "broken chain";
        stream += file.mid(sectorAt(sector), 512);
    }
    // The last sector is usually only partly used; its filling is cut off.
    return stream.left(size);
}

// The pieces are handed over as a list and come out as one continuous stream.
QByteArray written(const QList<QByteArray>& pieces) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CompoundFileWriter::write(buffer, QStringLiteral("Workbook"), pieces);
    return buffer.data();
}

// The term i / 511 makes sectors differ: i * 7 alone repeats every 256 bytes, but with it the
// second sector starts with 1 and the first with 0. Each byte is assigned, so the array needs no
// initial value.
QByteArray pattern(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 511) & 0xFF);
    return bytes;
}

}  // namespace

class CompoundFileWriterTest : public QObject {
    Q_OBJECT
private slots:
    void headerAndDirectory() {
        const QByteArray file = written({"abc", "def"});
        QCOMPARE(file.left(8), QByteArray(reinterpret_cast<const char*>(kSignature), 8));
        QCOMPARE(u16(file, Header::kMajorVersion), kVersion3);
        QCOMPARE(u16(file, Header::kMinorVersion), kMinorVersion);
        QCOMPARE(u16(file, Header::kByteOrder), kByteOrderMark);
        // Sector sizes are stored as powers of two: 9 for 512 bytes and 6 for mini sectors of 64.
        QCOMPARE(u16(file, Header::kSectorShift), 9);
        QCOMPARE(u16(file, Header::kMiniSectorShift), 6);
        QCOMPARE(u32(file, Header::kMiniStreamCutoff), kMiniStreamCutoff);
        // Six bytes would normally belong in the mini stream. The writer pads the stream to the
        // 4096-byte cut-off instead, so there are no mini sectors and no table for them.
        QCOMPARE(u32(file, Header::kFirstMiniFatSector), kEndOfChain);
        QCOMPARE(u32(file, Header::kMiniFatSectorCount), 0u);
        QCOMPARE(u32(file, Header::kFirstDifatSector), kEndOfChain);
        QCOMPARE(u32(file, Header::kDifatSectorCount), 0u);
        QCOMPARE(u32(file, Header::kFatSectorCount), 1u);
        QCOMPARE((file.size() - 512) % 512, 0);
        // Padded to the cut-off: 8 sectors of stream, directory, FAT.
        QCOMPARE(file.size(), 512 + 10 * 512);

        const qint64 dir = sectorAt(u32(file, Header::kFirstDirectorySector));
        // The stored length counts bytes and includes the closing null character: "Workbook" is 18
        // bytes, and 18 / 2 - 1 gives its 8 characters.
        const auto name = [&](int entry) {
            const qint64 at = dir + entry * kDirectoryEntrySize;
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(file.constData() + at),
                                      u16(file, at + Entry::kNameLength) / 2 - 1);
        };
        QCOMPARE(name(0), QStringLiteral("Root Entry"));
        QCOMPARE(quint8(file[dir + Entry::kType]), quint8(EntryType::Root));
        // The root's child is entry 1, the stream. As that is the only entry below the root, it
        // has no siblings and no child.
        QCOMPARE(u32(file, dir + Entry::kChild), 1u);
        QCOMPARE(u32(file, dir + Entry::kStartSector), kEndOfChain);
        QCOMPARE(name(1), QStringLiteral("Workbook"));
        const qint64 stream = dir + kDirectoryEntrySize;
        QCOMPARE(quint8(file[stream + Entry::kType]), quint8(EntryType::Stream));
        // The recorded size is the padded one, 4096 and not 6, because a smaller value would tell
        // a reader to look in the mini stream.
        QCOMPARE(u32(file, stream + Entry::kStreamSize), kMiniStreamCutoff);
        QCOMPARE(u32(file, stream + Entry::kLeftSibling), kNoStream);
        QCOMPARE(u32(file, stream + Entry::kRightSibling), kNoStream);
        QCOMPARE(u32(file, stream + Entry::kChild), kNoStream);
        // Unused entries: zeros but for the siblings and the child.
        for (int entry = 2; entry < 4; ++entry) {
            const qint64 at = dir + entry * kDirectoryEntrySize;
            for (int i = 0; i < kDirectoryEntrySize; ++i) {
                // Covers the three 32-bit links between the two offsets: all bits set means that
                // no entry is linked, whereas zero would point at the root.
                const bool link = i >= Entry::kLeftSibling && i < Entry::kClsid;
                QCOMPARE(quint8(file[at + i]), link ? 0xFF : 0x00);
            }
        }
        // The padding counts as part of the stream, so a reader gets zeros after the six bytes.
        QCOMPARE(streamOf(file), QByteArray("abcdef") + QByteArray(4096 - 6, '\0'));
    }

    void fatAndDifat_data() {
        QTest::addColumn<qint64>("size");
        QTest::newRow("one sector") << qint64(4096);
        // 70001 bytes fill 136 sectors and leave 369 bytes in one more.
        QTest::newRow("odd size") << qint64(70001);
        // 109 FAT sectors hold 13952 sectors: just below, at and beyond.
        QTest::newRow("109 FAT sectors") << qint64(13900) * 512;
        QTest::newRow("one DIFAT sector") << qint64(13960) * 512;
        // 239 * 128 stream sectors need at least 239 FAT sectors: 109 in the header, 127 in the
        // first DIFAT sector and 3 in a second.
        QTest::newRow("two DIFAT sectors") << qint64(109 + 127 + 3) * 128 * 512;
    }
    void fatAndDifat() {
        QFETCH(qint64, size);
        const QByteArray stream = pattern(size);
        // Split into pieces that do not fall on sector bounds.
        const QByteArray file = written({stream.left(1000), stream.mid(1000)});
        const CompoundFileWriter::Layout layout = CompoundFileWriter::layoutFor(size);
        QCOMPARE(file.size(), layout.fileSize());
        QCOMPARE(u32(file, Header::kFatSectorCount), layout.fatSectors);
        // The table has to cover each sector of the file, its own sectors included.
        QVERIFY(qint64(layout.fatSectors) * 128 >= layout.totalSectors());
        QCOMPARE(u32(file, Header::kDifatSectorCount), layout.difatSectors);
        // DIFAT sectors appear exactly when the header's 109 entries do not suffice.
        QCOMPARE(layout.difatSectors > 0, layout.fatSectors > 109);
        const QList<std::uint32_t> fat = fatSectors(file);
        QCOMPARE(std::uint32_t(fat.size()), layout.fatSectors);
        // The sectors of the table are marked in the table itself, so that they cannot be taken
        // for free or for data.
        for (std::uint32_t sector : fat) QCOMPARE(fatEntry(file, fat, sector), kFatSector);
        std::uint32_t difat = u32(file, Header::kFirstDifatSector);
        for (std::uint32_t n = 0; n < layout.difatSectors; ++n) {
            // DIFAT sectors have a mark of their own and are linked through their last slot, not
            // through the FAT. After the counted number of steps the link must be the end marker.
            QCOMPARE(fatEntry(file, fat, difat), kDifatSector);
            difat = u32(file, sectorAt(difat) + 4 * 127);
        }
        QCOMPARE(difat, kEndOfChain);
        // The directory is a single sector, so its chain ends at once.
        QCOMPARE(fatEntry(file, fat, layout.directorySector), kEndOfChain);
        // Entries past the last sector are free.
        const std::uint32_t entries = layout.fatSectors * 128;
        // Numbering starts at 0, so the total is the first number without a sector behind it.
        for (std::uint32_t s = layout.totalSectors(); s < entries; ++s)
            QCOMPARE(fatEntry(file, fat, s), kFreeSector);
        QVERIFY(streamOf(file) == stream);
    }

    void failingDevice_data() {
        QTest::addColumn<qint64>("capacity");
        // The capacities fall inside the header, at its end (512), inside the stream and at its
        // end (4608), around the end of the next sector (5120), and one byte short of the whole
        // file (5631).
        for (qint64 capacity : {0, 100, 512, 4000, 4608, 5119, 5120, 5631})
            QTest::newRow(qPrintable(QString::number(capacity))) << capacity;
    }
    void failingDevice() {
        QFETCH(qint64, capacity);
        FailingDevice device(capacity);
        device.open(QIODevice::WriteOnly);
        // 512 header + 8 stream sectors + directory + FAT = 5632 bytes.
        QVERIFY_THROWS_EXCEPTION(
            WorkbookError,
            CompoundFileWriter::write(device, QStringLiteral("Workbook"), {pattern(3000)}));
        // The counter-check: room for exactly the whole file is enough. The 3000 bytes are padded
        // to 4096, hence the eight stream sectors.
        FailingDevice roomy(5632);
        roomy.open(QIODevice::WriteOnly);
        CompoundFileWriter::write(roomy, QStringLiteral("Workbook"), {pattern(3000)});
        QCOMPARE(roomy.size(), 5632);
    }
};

QTEST_GUILESS_MAIN(CompoundFileWriterTest)
#include "compound_file_writer_test.moc"
