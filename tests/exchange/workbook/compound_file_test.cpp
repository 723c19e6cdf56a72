/*
 * Builds compound files in memory, whole or deliberately damaged, and checks that the reader
 * returns exact streams or refuses the file. CompoundBuilder lays out the container and reports
 * where its parts lie, so that a test can overwrite a single link or header field.
 * CompoundFileReader is used directly for stream contents, and through refused() for damage, where
 * the expected outcome is a WorkbookReadError. One test goes through the whole workbook reader to
 * see which of two streams it prefers.
 */
#include "exchange/workbook/CompoundFileReader.h"
#include "exchange/workbook/WorkbookReadError.h"
#include "exchange/workbook/WorkbookReader.h"

#include "tests/support/WorkbookBytes.h"

#include <QTest>
#include <QtEndian>

using namespace WorkbookBytes;

namespace {

// The term i / 251 shifts the sequence as it goes on. Without it the bytes would repeat every 256
// and sectors of 512 would be identical; with it byte 512 is 2 while byte 0 is 0, so sectors read
// in the wrong order show up.
QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Overwrites four bytes in place, in the little-endian order of the format. The offset is not
// checked and must leave four bytes inside the array.
void patch32(QByteArray& bytes, qint64 offset, std::uint32_t value) {
    qToLittleEndian<std::uint32_t>(value, bytes.data() + offset);
}

// Damage may be noticed while the container is opened or only when the stream is read, so both
// happen inside the try. Any other exception escapes and fails the test. A stream that is merely
// missing does not throw and counts as not refused.
bool refused(const QByteArray& bytes, const QString& stream = QStringLiteral("Data")) {
    try {
        const CompoundFileReader reader(bytes);
        reader.stream(stream);
        return false;
    } catch (const WorkbookReadError&) {
        return true;
    }
}

// Makes a workbook whose one sheet has the given text in the first cell. Every version other than
// 8 takes the BIFF5 string, which goes through Latin-1, so such text must not need other
// characters.
QByteArray textWorkbook(int version, const QString& text) {
    BiffWorkbook workbook;
    workbook.version = version;
    const QByteArray string =
        version == 8 ? biff8String(text, false) : biff5String(text.toLatin1());
    workbook.sheets << BiffSheet{
        QStringLiteral("Sheet1"), {}, 0, 0x0010, record(0x0204, u16(0) + u16(0) + u16(0) + string)};
    return workbook.build();
}

}  // namespace

class CompoundFileTest : public QObject {
    Q_OBJECT

private slots:
    void readsStreams_data();
    void readsStreams();
    void difatChain();
    void workbookBeforeBook_data();
    void workbookBeforeBook();
    void damagedContainers_data();
    void damagedContainers();
    void truncatedFiles_data();
    void truncatedFiles();
};

void CompoundFileTest::readsStreams_data() {
    QTest::addColumn<int>("sectorSize");
    QTest::addColumn<int>("size");
    // The sizes sit on both sides of two limits: 64 fills one mini sector and 100 needs a second,
    // while 4095 is the last size kept in the mini stream and 4096 the first outside it.
    for (int sectorSize : {512, 4096})
        for (int size : {1, 64, 100, 4095, 4096, 5000, 100000})
            QTest::addRow("%d-byte sectors, %d bytes", sectorSize, size) << sectorSize << size;
}

// Streams below 4096 bytes live in the mini stream, larger ones in sectors.
void CompoundFileTest::readsStreams() {
    QFETCH(int, sectorSize);
    QFETCH(int, size);
    CompoundBuilder builder(sectorSize);
    // A second stream, always small enough for the mini stream, shows whether chains or start
    // sectors get mixed up between streams.
    builder.addStream(QStringLiteral("Other"), pattern(300));
    builder.addStream(QStringLiteral("Data"), pattern(size));
    const QByteArray file = builder.build();
    const CompoundFileReader reader(file);
    QCOMPARE(reader.rootEntryNames(), QStringList({"Other", "Data"}));
    // Lookup ignores case: "data" finds the stream stored as "Data".
    QCOMPARE(reader.stream(QStringLiteral("data")), std::optional<QByteArray>(pattern(size)));
    QCOMPARE(reader.stream(QStringLiteral("Other")), std::optional<QByteArray>(pattern(300)));
    // An absent stream gives an empty optional and no exception.
    QVERIFY(!reader.stream(QStringLiteral("Missing")));
}

// More than 109 FAT sectors: the rest are listed in DIFAT sectors.
void CompoundFileTest::difatChain() {
    // 8 MiB are 16384 sectors of 512 bytes. One FAT sector describes 128 of them, so the data
    // alone needs 128 FAT sectors, more than the 109 listed in the header.
    const QByteArray big = pattern(8 * 1024 * 1024);
    CompoundBuilder builder(512);
    builder.addStream(QStringLiteral("Data"), big);
    const QByteArray file = builder.build();
    QVERIFY(qFromLittleEndian<std::uint32_t>(file.constData() + 0x48) >= 1);  // DIFAT sectors
    const CompoundFileReader reader(file);
    QVERIFY(reader.stream(QStringLiteral("Data")) == big);

    // A DIFAT chain that points at itself is refused.
    QByteArray looped = file;
    const std::uint32_t firstDifat = qFromLittleEndian<std::uint32_t>(file.constData() + 0x44);
    // Sector n starts at (n + 1) * 512 because the header fills the first 512 bytes. The last of a
    // DIFAT sector's 128 entries, at offset 508, is the link to the next one.
    const qint64 lastEntry = (static_cast<qint64>(firstDifat) + 1) * 512 + 508;
    patch32(looped, 0x48, 5);  // claims more DIFAT sectors than there are
    // Four more DIFAT sectors would list 127 * 4 = 508 more FAT sectors. The FAT count is raised
    // to match, as otherwise the reader could have all the entries it needs before it comes to the
    // looping link.
    patch32(looped, 0x2C, qFromLittleEndian<std::uint32_t>(file.constData() + 0x2C) + 127 * 4);
    patch32(looped, lastEntry, firstDifat);
    QVERIFY(refused(looped));
}

// The expected text names the stream that was read. "Book" is listed first where both exist, so
// taking simply the first stream would fail.
void CompoundFileTest::workbookBeforeBook_data() {
    QTest::addColumn<QStringList>("streams");
    QTest::addColumn<QString>("text");
    QTest::newRow("both") << QStringList({"Book", "Workbook"}) << "BIFF8";
    QTest::newRow("Workbook only") << QStringList({"Workbook"}) << "BIFF8";
    QTest::newRow("Book only") << QStringList({"Book"}) << "BIFF5";
    QTest::newRow("names in other case") << QStringList({"BOOK", "WORKBOOK"}) << "BIFF8";
}

void CompoundFileTest::workbookBeforeBook() {
    QFETCH(QStringList, streams);
    QFETCH(QString, text);
    CompoundBuilder builder;
    // Each stream holds its own version as text. The name is compared without case so that "BOOK"
    // gets the older workbook too.
    for (const QString& name : streams)
        builder.addStream(name, name.compare(QLatin1String("Book"), Qt::CaseInsensitive) == 0
                                    ? textWorkbook(5, QStringLiteral("BIFF5"))
                                    : textWorkbook(8, QStringLiteral("BIFF8")));
    const WorkbookReadResult result = readFirstWorksheetFromBytes(builder.build());
    QCOMPARE(result.status, WorkbookReadResult::Ok);
    QCOMPARE(result.sheet.text(0, 0), text);
}

void CompoundFileTest::damagedContainers_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("size");
    // Each kind of damage is tried on a stream in the mini stream and on one in regular sectors,
    // since the two follow different allocation tables.
    for (int size : {1000, 10000}) {
        const char* where = size < 4096 ? "mini" : "regular";
        for (const char* damage :
             {"loop", "out of range", "free", "chain too short", "size past the file",
              "directory loop", "child out of range", "sector shift", "byte order", "no root"})
            QTest::addRow("%s, %s stream", damage, where) << QString::fromLatin1(damage) << size;
    }
}

void CompoundFileTest::damagedContainers() {
    QFETCH(QString, damage);
    QFETCH(int, size);
    CompoundBuilder builder;
    builder.addStream(QStringLiteral("Data"), pattern(size));
    QByteArray file = builder.build();
    // The untouched file must be readable, or the refusal at the end would prove nothing about the
    // damage.
    QVERIFY(!refused(file));
    const bool mini = size < 4096;
    const std::uint32_t first = builder.firstSector(QStringLiteral("Data"));
    // Points at the table entry of the stream's second sector, so the reader takes one good step
    // before it meets the damage. This relies on the builder placing a stream's sectors one after
    // another.
    const qint64 entry =
        mini ? builder.miniFatEntryOffset(first + 1) : builder.fatEntryOffset(first + 1);
    // Entry 0 is the root and the only stream comes next, as entry 1.
    const qint64 dataEntry = builder.directoryEntryOffset(1);
    // For a loop the second sector links back to the first. A chain that is too short ends at the
    // second: 1000 bytes need 16 mini sectors of 64, but two hold only 128. The oversized length
    // for the small stream is 4000, still under 4096, so the stream stays in the mini stream
    // instead of being looked up in the regular sectors.
    if (damage == QLatin1String("loop"))
        patch32(file, entry, first);
    else if (damage == QLatin1String("out of range"))
        patch32(file, entry, 0x00FFFFF0);
    else if (damage == QLatin1String("free"))
        patch32(file, entry, 0xFFFFFFFF);
    else if (damage == QLatin1String("chain too short"))
        patch32(file, entry, 0xFFFFFFFE);
    else if (damage == QLatin1String("size past the file"))
        patch32(file, dataEntry + 0x78, mini ? 4000 : 0x7FFFFFFF);
    else if (damage == QLatin1String("directory loop"))
        patch32(file, dataEntry + 0x48, 1);  // its own right sibling
    else if (damage == QLatin1String("child out of range"))
        patch32(file, builder.directoryEntryOffset(0) + 0x4C, 1000);
    else if (damage == QLatin1String("sector shift"))
        file[0x1E] = 10;
    else if (damage == QLatin1String("byte order"))
        file[0x1C] = 0;
    else if (damage == QLatin1String("no root"))
        file[builder.directoryEntryOffset(0) + 0x42] = 1;
    QVERIFY(refused(file));
}

void CompoundFileTest::truncatedFiles_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("keep");
    // The cuts fall inside the header, right after it at 512, and at points in the sectors; -1
    // stands for dropping just the last byte.
    for (int size : {1000, 10000})
        for (int keep : {0, 8, 511, 512, 1024, 2000, 5000, -1})
            QTest::addRow("%d-byte stream, cut at %d", size, keep) << size << keep;
}

void CompoundFileTest::truncatedFiles() {
    QFETCH(int, size);
    QFETCH(int, keep);
    CompoundBuilder builder;
    builder.addStream(QStringLiteral("Data"), pattern(size));
    const QByteArray file = builder.build();
    const qsizetype cut = keep < 0 ? file.size() - 1 : keep;
    // A small file may end before the cut. Then left() would return it whole, and a readable file
    // would be reported as wrongly accepted.
    if (cut >= file.size()) QSKIP("the file is shorter");
    QVERIFY(refused(file.left(cut)));
}

QTEST_GUILESS_MAIN(CompoundFileTest)
#include "compound_file_test.moc"
