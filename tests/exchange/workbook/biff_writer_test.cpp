/*
 * Tests the binary workbook stream that BiffWriter produces, at three levels: the order and fields
 * of its records, the strict layout of its shared string table, and the rows that xlrd reads back
 * from a saved file. The small helpers cut the joined stream into records and rebuild the strings
 * from the SST and its CONTINUE records, noting where each string starts. Most tests follow the
 * same path: add rows, join the stream, decode it, then compare with the input. Limits and failing
 * devices are checked through WorkbookError instead.
 */
#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "exchange/workbook/BiffWriter.h"
#include "exchange/workbook/WorkbookError.h"
#include "tests/support/FailingDevice.h"
#include "tests/support/WorkbookReaders.h"

namespace {

struct Record {
    std::uint16_t type;
    // Counted from the start of the joined stream, so it can be compared directly with the
    // absolute positions stored in BOUNDSHEET and EXTSST.
    qint64 offset;  // of its header in the stream
    QByteArray data;
};

// Does no bounds check: the caller must know that two bytes exist at this position. The bytes are
// read as little endian whatever the host's byte order.
std::uint16_t u16(const QByteArray& bytes, qint64 at) {
    return qFromLittleEndian<std::uint16_t>(bytes.constData() + at);
}
std::uint32_t u32(const QByteArray& bytes, qint64 at) {
    return qFromLittleEndian<std::uint32_t>(bytes.constData() + at);
}

QByteArray joined(const QList<QByteArray>& pieces) {
    QByteArray all;
    for (const QByteArray& piece : pieces) all += piece;
    return all;
}

// Walks the stream by its four-byte headers, type then payload size, and stops when fewer than
// four bytes are left. A payload cut off by the end of the stream comes back shorter than its
// header says, since mid() clamps.
QList<Record> records(const QByteArray& stream) {
    QList<Record> list;
    for (qint64 at = 0; at + 4 <= stream.size();) {
        const std::uint16_t size = u16(stream, at + 2);
        list << Record{u16(stream, at), at, stream.mid(at + 4, size)};
        at += 4 + size;
    }
    return list;
}

// Decodes the string table strictly: a string's count and flags never end a
// record, its first character is in the same record, a record going on with
// a string begins with the flag byte, and a surrogate pair stays whole.
struct StringTable {
    // In table order, so a cell's string index can be used on this list directly.
    QStringList strings;
    QList<qint64> starts;     // stream offset of each string's count
    QList<int> startRecords;  // index among SST and CONTINUE records
    // Empty when decoding went well. Failures are carried as text because a QVERIFY inside a
    // helper would return from the helper only, so each test checks this field itself.
    QString fault;
};

StringTable decodeSst(const QList<Record>& all) {
    StringTable table;
    qsizetype first = -1;
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i].type == BiffWriter::kSst) first = i;
    if (first < 0) return {{}, {}, {}, QStringLiteral("no SST")};
    QList<Record> parts{all[first]};
    // Only the unbroken run of CONTINUE records right after the SST belongs to the table; the
    // first record of another type ends it.
    for (qsizetype i = first + 1; i < all.size() && all[i].type == BiffWriter::kContinue; ++i)
        parts << all[i];
    for (const Record& part : parts)
        if (part.data.size() > BiffWriter::kMaxRecordData)
            table.fault = QStringLiteral("record too long");
    // The payload opens with two four-byte counts, all uses and then distinct strings, so the
    // first string starts at byte 8.
    const std::uint32_t unique = u32(parts[0].data, 4);
    int part = 0;
    qint64 at = 8;
    for (std::uint32_t n = 0; n < unique && table.fault.isEmpty(); ++n) {
        // The previous string ended exactly at the end of its record. The next one starts at byte
        // 0 of the following record with its own header, and no extra flag byte comes before it.
        if (at == parts[part].data.size()) {
            ++part;
            at = 0;
        }
        const QByteArray* data = &parts[part].data;
        // Four bytes are the least a string may start with: two for its count, one for its flags
        // and one for a single-byte first character. Two-byte characters need five, which the room
        // check below catches.
        if (data->size() - at < 4) {
            table.fault = QStringLiteral("string %1: header at the end of a record").arg(n);
            break;
        }
        // Adds the record's own four-byte header, since the position counts within the payload but
        // EXTSST points into the stream.
        table.starts << parts[part].offset + 4 + at;
        table.startRecords << part;
        int remaining = u16(*data, at);
        bool wide = (*data)[at + 2] & 1;
        at += 3;
        QString text;
        while (remaining > 0) {
            const int charSize = wide ? 2 : 1;
            // Counted in whole characters, so an odd byte left at the end of a record gives no
            // room for a two-byte character.
            const qint64 room = (data->size() - at) / charSize;
            if (room == 0 && text.isEmpty()) {
                table.fault = QStringLiteral("string %1: no first character").arg(n);
                break;
            }
            const qint64 take = std::min<qint64>(room, remaining);
            for (qint64 i = 0; i < take; ++i)
                text += wide ? QChar(u16(*data, at + 2 * i)) : QChar(uchar((*data)[at + i]));
            at += take * charSize;
            remaining -= int(take);
            if (remaining == 0) break;
            // The string goes on in the next record, so the last character taken must not be the
            // first half of a pair. The text can't be empty here, because no room with no text has
            // already left the loop.
            if (text.back().isHighSurrogate()) table.fault = QStringLiteral("pair split");
            if (++part >= parts.size()) {
                table.fault = QStringLiteral("string %1 runs past the table").arg(n);
                break;
            }
            data = &parts[part].data;
            // The width is read afresh in each continuing record, so one string may change between
            // one and two bytes per character at a record boundary. Its characters then start at
            // byte 1.
            wide = (*data)[0] & 1;
            at = 1;
        }
        table.strings << text;
    }
    return table;
}

// Cycles through the alphabet from the seed, so different seeds below 26 give different texts,
// which keeps them apart in a table that stores repeats once.
QString letters(int size, char seed) {
    QString text;
    for (int i = 0; i < size; ++i) text += QChar(u'a' + (seed + i) % 26);
    return text;
}

}  // namespace

class BiffWriterTest : public QObject {
    Q_OBJECT
private slots:
    void structure() {
        BiffWriter writer;
        const QStringList titles = {"名称", "", "Date"};
        writer.addRow(titles);
        for (int r = 1; r <= 40; ++r)
            writer.addRow(QStringList{QStringLiteral("企业%1").arg(r % 7), {}, "2007-03-30", "否"});
        const QByteArray stream = joined(writer.stream());
        const QList<Record> all = records(stream);

        QList<std::uint16_t> types;
        for (const Record& r : all) types << r.type;
        // Points at the record under test. Each step advances it before comparing, so a missing,
        // extra or misplaced record fails at the point where the order breaks.
        qsizetype i = 0;
        QCOMPARE(types[i], BiffWriter::kBof);
        QCOMPARE(u16(all[i].data, 0), 0x0600);
        QCOMPARE(u16(all[i].data, 2), 0x0005);
        QCOMPARE(types[++i], BiffWriter::kCodepage);
        QCOMPARE(u16(all[i].data, 0), 1200);
        QCOMPARE(types[++i], BiffWriter::kWindow1);
        for (int f = 0; f < BiffWriter::kFontCount; ++f) {
            QCOMPARE(types[++i], BiffWriter::kFont);
            QCOMPARE(u16(all[i].data, 0), 240);
            QCOMPARE(uchar(all[i].data[12]), 134);
            QCOMPARE(uchar(all[i].data[14]), 2);  // characters
            QCOMPARE(uchar(all[i].data[15]), 1);  // two bytes each
            QCOMPARE(QString(QChar(u16(all[i].data, 16))) + QChar(u16(all[i].data, 18)),
                     QStringLiteral("宋体"));
        }
        // The first 15 XF records are style formats and the last is the cell format. The parent
        // sits in the upper 12 bits of the flags: 0xFFF for a style, and 0, the first style, for
        // the cell format.
        for (int x = 0; x < 16; ++x) {
            QCOMPARE(types[++i], BiffWriter::kXf);
            QCOMPARE(all[i].data.size(), 20);
            const std::uint16_t flags = u16(all[i].data, 4);
            QCOMPARE(bool(flags & 0x0004), x < 15);    // style XF
            QCOMPARE(flags >> 4, x < 15 ? 0xFFF : 0);  // parent
        }
        QCOMPARE(types[++i], BiffWriter::kStyle);
        QCOMPARE(types[++i], BiffWriter::kBoundsheet);
        const Record boundsheet = all[i];
        QCOMPARE(types[++i], BiffWriter::kSst);
        while (types[i + 1] == BiffWriter::kContinue) ++i;
        QCOMPARE(types[++i], BiffWriter::kExtsst);
        const Record extsst = all[i];
        QCOMPARE(types[++i], BiffWriter::kEof);

        // The sheet begins where BOUNDSHEET says.
        QCOMPARE(types[++i], BiffWriter::kBof);
        QCOMPARE(all[i].offset, qint64(u32(boundsheet.data, 0)));
        QCOMPARE(u16(all[i].data, 2), 0x0010);
        QCOMPARE(u16(boundsheet.data, 4), 0);
        QCOMPARE(QString::fromLatin1(boundsheet.data.mid(8)), QStringLiteral("Sheet1"));
        QCOMPARE(types[++i], BiffWriter::kDimensions);
        QCOMPARE(all[i].data.size(), 14);
        QCOMPARE(u32(all[i].data, 0), 0u);
        // One past the last row: the title row and 40 others occupy rows 0 to 40. The column bound
        // below is likewise one past column 3.
        QCOMPARE(u32(all[i].data, 4), 41u);
        QCOMPARE(u16(all[i].data, 8), 0);
        QCOMPARE(u16(all[i].data, 10), 4);

        // Blocks of 32 ROW records, each followed by its cells.
        const StringTable table = decodeSst(all);
        QVERIFY2(table.fault.isEmpty(), qPrintable(table.fault));
        QStringList cells;
        QList<int> rowRecords;
        int row = -1;
        // Advances on each test, so the loop leaves the index on the first record that is neither
        // a row nor a cell, and the WINDOW2 check below must not advance again.
        while (types[++i] == BiffWriter::kRow || types[i] == BiffWriter::kLabelSst) {
            if (types[i] == BiffWriter::kRow) {
                QCOMPARE(all[i].data.size(), 16);
                QVERIFY(int(u16(all[i].data, 0)) > row);
                row = u16(all[i].data, 0);
                rowRecords << row;
                continue;
            }
            QCOMPARE(all[i].data.size(), 10);
            QCOMPARE(u16(all[i].data, 4), BiffWriter::kCellXf);
            // Holds the highest ROW number so far, so this demands that a cell's ROW record comes
            // before the cell.
            QVERIFY(int(u16(all[i].data, 0)) <= row);
            cells << QStringLiteral("%1,%2:%3")
                         .arg(u16(all[i].data, 0))
                         .arg(u16(all[i].data, 2))
                         .arg(table.strings.value(u32(all[i].data, 6)));
        }
        QCOMPARE(rowRecords.size(), 41);
        // Empty texts get no cell record: the title row has two filled cells of three, and each
        // later row three of four.
        QCOMPARE(cells.size(), 2 + 40 * 3);
        QCOMPARE(cells.first(), QStringLiteral("0,0:名称"));
        QCOMPARE(cells[1], QStringLiteral("0,2:Date"));
        QCOMPARE(cells.last(), QStringLiteral("40,3:否"));
        QCOMPARE(types[i], BiffWriter::kWindow2);
        QCOMPARE(types[++i], BiffWriter::kEof);
        QCOMPARE(i, all.size() - 1);

        // Repeated texts are stored once; the counts say so.
        const Record sst = all[types.indexOf(BiffWriter::kSst)];
        QCOMPARE(u32(sst.data, 0), 2u + 40 * 3);
        QCOMPARE(qsizetype(u32(sst.data, 4)), table.strings.size());
        // Two titles, seven company names because the number is taken modulo 7, then the date and
        // the last column's text: 11 distinct strings.
        QCOMPARE(table.strings.size(), 2 + 7 + 2);
        // EXTSST: buckets of 8 strings point at their first string.
        QCOMPARE(u16(extsst.data, 0), 8);
        // 11 strings in buckets of 8 need two buckets, each of 8 bytes after the two-byte bucket
        // size.
        QCOMPARE(extsst.data.size(), 2 + 8 * 2);
        QCOMPARE(qint64(u32(extsst.data, 2)), table.starts[0]);
        // The string's position within its record, header included: 4 bytes of header and 8 of
        // counts.
        QCOMPARE(u16(extsst.data, 6), 12);
        QCOMPARE(qint64(u32(extsst.data, 10)), table.starts[8]);
    }

    void stringFlags() {
        BiffWriter writer;
        writer.addRow(QStringList{"abc", "café", "中", "😀x"});
        const StringTable table = decodeSst(records(joined(writer.stream())));
        QCOMPARE(table.strings, (QStringList{"abc", "café", "中", "😀x"}));
        // The offsets come from the first call, so this relies on stream() giving the same bytes
        // when called again.
        const QByteArray stream = joined(writer.stream());
        QCOMPARE(uchar(stream[table.starts[1] + 2]), 0);  // every character at most U+00FF
        QCOMPARE(uchar(stream[table.starts[2] + 2]), 1);
        QCOMPARE(u16(stream, table.starts[3]), 3);  // UTF-16 units
    }

    // The first string fills the SST record but for `left` bytes.
    void continueRecords_data() {
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("next");
        QTest::addColumn<int>("nextRecord");  // 0: the SST, 1: the first CONTINUE
        QTest::newRow("1 byte left") << 1 << letters(20, 3) << 1;
        QTest::newRow("2 bytes left") << 2 << letters(20, 4) << 1;
        QTest::newRow("4 bytes left, one byte each") << 4 << letters(20, 5) << 0;
        QTest::newRow("4 bytes left, two bytes each") << 4 << QStringLiteral("企业名称") << 1;
        QTest::newRow("5 bytes left, two bytes each") << 5 << QStringLiteral("企业名称") << 0;
        QTest::newRow("6 bytes left, pair first") << 6 << QStringLiteral("😀企业") << 1;
        QTest::newRow("8 bytes left, pair across") << 8 << QStringLiteral("中😀企业") << 0;
        QTest::newRow("exactly full") << 0 << letters(30, 6) << 1;
    }
    void continueRecords() {
        QFETCH(int, left);
        QFETCH(QString, next);
        QFETCH(int, nextRecord);
        BiffWriter writer;
        // Takes off the 8 bytes of counts and the filler's own 3-byte header. The filler is plain
        // Latin at one byte per character, so exactly the wanted number of bytes stays free.
        const QString filler = letters(BiffWriter::kMaxRecordData - 8 - 3 - left, 1);
        // Long strings to go on over several records, then the one after.
        const QString wide = QString(9000, QChar(u'药'));
        const QStringList row = {filler, next, wide, letters(20000, 2), "end"};
        writer.addRow(row);
        const QByteArray stream = joined(writer.stream());
        const StringTable table = decodeSst(records(stream));
        QVERIFY2(table.fault.isEmpty(), qPrintable(table.fault));
        // Holds only because the five texts differ and the table keeps them in the order they were
        // added.
        QCOMPARE(table.strings, row);
        QCOMPARE(table.startRecords[1], nextRecord);

        QTemporaryDir dir;
        QFile file(dir.filePath("split.xls"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        writer.write(file);
        file.close();
        const SheetRead read = readWithXlrd(file.fileName());
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.rows, QList<QStringList>{row});
        QVERIFY(read.notText.isEmpty());
    }

    // Texts of every kind and length, placed wherever they fall: the strict
    // decoder and xlrd read each one back.
    void randomTexts() {
        // A fixed seed, so each run builds the same texts and a failure can be repeated.
        QRandomGenerator random(65535);
        // The first eight entries must stay at or below U+00FF: Latin texts pick from those alone
        // and the others from the whole list.
        const QList<char16_t> alphabet = {u'a',      u'Z',      u'0',      u' ',  u'\r', u'\n',
                                          u'\u00e9', u'\u00ff', u'\u0100', u'药', u'店', u'\uffee'};
        BiffWriter writer;
        QList<QStringList> rows;
        for (int r = 0; r < 120; ++r) {
            QStringList row;
            for (int c = 0; c < 18; ++c) {
                // About one text in eight may reach 8999 units, enough to cross records; the
                // others stay below 40. Zero is possible and gives an empty cell.
                const int length = int(random.bounded(random.bounded(8) == 0 ? 9000 : 40));
                const bool latin = random.bounded(2) == 0;
                QString text;
                while (text.size() < length) {
                    if (!latin && random.bounded(10) == 0) {
                        // Adds two UTF-16 units at once, so a text can end one unit longer than
                        // the chosen length.
                        text += QStringLiteral("😀");
                        continue;
                    }
                    const int pick = int(random.bounded(latin ? 8 : alphabet.size()));
                    text += QChar(alphabet[pick]);
                }
                row << text;
            }
            // The writer gets the full row, but the expected copy then loses its trailing empty
            // cells, since nothing in the file records them.
            writer.addRow(row);
            while (!row.isEmpty() && row.last().isEmpty()) row.removeLast();
            rows << row;
        }
        QTemporaryDir dir;
        QFile file(dir.filePath("random.xls"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QList<QByteArray> stream = writer.stream();
        const StringTable table = decodeSst(records(joined(stream)));
        QVERIFY2(table.fault.isEmpty(), qPrintable(table.fault));
        writer.write(file);
        file.close();
        const SheetRead read = readWithXlrd(file.fileName());
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.rows.size(), rows.size());
        for (int r = 0; r < rows.size(); ++r) QCOMPARE(read.rows[r], rows[r]);
    }

    void limits() {
        BiffWriter writer;
        QVERIFY_THROWS_EXCEPTION(WorkbookError,
                                 writer.addRow(QStringList{QString(32768, QChar(u'a'))}));
        writer.addRow(QStringList{QString(32767, QChar(u'a'))});
        QVERIFY_THROWS_EXCEPTION(WorkbookError, writer.addRow(QStringList(257, "x")));
        // Starts at 1 because one row was accepted above. The two rejected rows must not have been
        // counted, or this loop would throw before reaching the limit. Empty rows count towards it
        // too.
        for (int r = 1; r < BiffWriter::kMaxRows; ++r) writer.addRow(QStringList{});
        QVERIFY_THROWS_EXCEPTION(WorkbookError, writer.addRow(QStringList{"one too many"}));
    }

    void failingDevice_data() {
        QTest::addColumn<qint64>("capacity");
        for (qint64 capacity : {0, 511, 2000, 9000, 20000})
            QTest::newRow(qPrintable(QString::number(capacity))) << capacity;
    }
    void failingDevice() {
        QFETCH(qint64, capacity);
        BiffWriter writer;
        for (int r = 0; r < 100; ++r) writer.addRow(QStringList{letters(200, char(r)), "是"});
        FailingDevice device(capacity);
        device.open(QIODevice::WriteOnly);
        // Passes only if write() throws WorkbookError; returning normally from a device that ran
        // out of space fails the case.
        QVERIFY_THROWS_EXCEPTION(WorkbookError, writer.write(device));
    }
};

// The tests need no GUI application. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(BiffWriterTest)
#include "biff_writer_test.moc"
