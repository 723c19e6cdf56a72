/*
 * Reads a BIFF5 or BIFF8 workbook stream and hands the cells of its first worksheet to a
 * WorksheetBuilder. The globals come first: they give the code page, date mode, number formats,
 * shared strings and sheet offsets that the cell records refer to. The sheets are then tried in
 * the order they are listed until one proves to be a worksheet, and its name is returned.
 * RecordStream cuts the bytes into Record views, and ContinuedRecord joins data that is spread
 * over CONTINUE records. Damage to the record structure ends the read through refuseWorkbook,
 * while an unreadable FORMAT record is passed over.
 */
#include "exchange/workbook/BiffReader.h"

#include "exchange/workbook/BiffRecords.h"
#include "exchange/workbook/BiffStrings.h"
#include "exchange/workbook/CellText.h"
#include "exchange/workbook/WorkbookReadError.h"
#include "exchange/workbook/WorksheetBuilder.h"

#include <QHash>
#include <QStringDecoder>
#include <QtEndian>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace R = BiffRecord;

// A view of one record: data points into the stream's bytes and owns nothing, so a Record must not
// outlive the stream. The getters take offsets from the start of the payload, after the four
// header bytes, and refuse the workbook when a field would run past length.
struct Record {
    std::uint16_t type = 0;
    const unsigned char* data = nullptr;
    std::uint16_t length = 0;
    qsizetype offset = 0;  // of the record's header in the stream

    std::uint16_t u16(int at) const {
        if (at + 2 > length) refuseWorkbook(QStringLiteral("record %1 too short").arg(type, 0, 16));
        return qFromLittleEndian<std::uint16_t>(data + at);
    }
    std::uint32_t u32(int at) const {
        if (at + 4 > length) refuseWorkbook(QStringLiteral("record %1 too short").arg(type, 0, 16));
        return qFromLittleEndian<std::uint32_t>(data + at);
    }
    std::uint8_t u8(int at) const {
        if (at + 1 > length) refuseWorkbook(QStringLiteral("record %1 too short").arg(type, 0, 16));
        return data[at];
    }
    double f64(int at) const {
        const std::uint64_t bits = qFromLittleEndian<std::uint64_t>(data + checked(at, 8));
        double value;
        // The bits are copied because the value may lie unaligned in the stream, where a double
        // must not be read through a cast pointer.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Returns the offset it was given, so that the check can stand inside the pointer arithmetic
    // it guards. In a record of 13 bytes, checked(8, 6) refuses, since 8 + 6 is 14.
    int checked(int at, int size) const {
        if (at + size > length)
            refuseWorkbook(QStringLiteral("record %1 too short").arg(type, 0, 16));
        return at;
    }
};

// Walks the records of a stream from a given offset.
class RecordStream {
public:
    explicit RecordStream(const QByteArray& stream) : stream_(stream) {}

    void seek(qsizetype offset) {
        if (offset < 0 || offset >= stream_.size())
            refuseWorkbook(QStringLiteral("sheet offset outside the stream"));
        next_ = offset;
    }
    // The header is two little-endian 16-bit numbers, type and payload length. Both the header and
    // the payload are checked against the stream before a Record is handed out. A record at 100
    // with length 10 leaves next_ at 114.
    Record next() {
        if (next_ + 4 > stream_.size())
            refuseWorkbook(QStringLiteral("the stream ends before its EOF record"));
        const auto* base = reinterpret_cast<const unsigned char*>(stream_.constData());
        Record record;
        record.offset = next_;
        record.type = qFromLittleEndian<std::uint16_t>(base + next_);
        record.length = qFromLittleEndian<std::uint16_t>(base + next_ + 2);
        if (next_ + 4 + record.length > stream_.size())
            refuseWorkbook(QStringLiteral("a record runs past its stream"));
        record.data = base + next_ + 4;
        next_ += 4 + record.length;
        return record;
    }
    std::uint16_t peekType() const {
        // Unlike next(), looking past the end is no error here: 0xFFFF matches no CONTINUE, so
        // withContinues simply stops at the last record.
        if (next_ + 4 > stream_.size()) return 0xFFFF;
        return qFromLittleEndian<std::uint16_t>(stream_.constData() + next_);
    }
    // The record with the CONTINUE records that follow it.
    ContinuedRecord withContinues(const Record& first) {
        // Call this directly after next() has returned first: the parts are taken from the current
        // position. They are consumed, so the caller's loop goes on with the record behind them.
        ContinuedRecord continued;
        continued.addPart(first.data, first.length);
        while (peekType() == R::kContinue) {
            const Record part = next();
            continued.addPart(part.data, part.length);
        }
        return continued;
    }

private:
    const QByteArray& stream_;
    qsizetype next_ = 0;
};

// One BOUNDSHEET record. Just one of the two names is filled, depending on the BIFF version;
// sheetName picks it by the same test.
struct SheetEntry {
    std::uint32_t offset;
    std::uint8_t kind;
    QByteArray rawName;       // BIFF5: in the code page
    std::u16string wideName;  // BIFF8
};

QStringDecoder decoderForCodePage(int codePage) {
    switch (codePage) {
        // 0 is also the starting value of codePage_, so a workbook without a CODEPAGE record is
        // read as GBK.
        case 0:
        case 936:
            return QStringDecoder("GBK");
        case 1252:
            return QStringDecoder("windows-1252");
        case 10000:
        case 32768:
            return QStringDecoder("macintosh");
        default: {
            // Other numbers are tried as a Windows code page, 1251 as "windows-1251". Whether the
            // name is known depends on the Qt build, hence the fallback to GBK.
            QStringDecoder decoder(
                QByteArray("windows-" + QByteArray::number(codePage)).constData());
            if (decoder.isValid()) return decoder;
            return QStringDecoder("GBK");
        }
    }
}

// Holds the state of one read. The lists only grow and the stream position is not reset, so an
// object serves for a single call of read(). The stream, the builder and the callback are held by
// reference and must outlive it.
class BiffWorkbook {
public:
    BiffWorkbook(const QByteArray& stream, WorksheetBuilder& builder, const KeepAlive& keepAlive)
        : records_(stream), builder_(builder), keepAlive_(keepAlive) {}

    QString read() {
        readGlobals();
        for (const SheetEntry& sheet : sheets_) {
            // The listed kind rules out charts and macro sheets without a seek. Dialog sheets
            // share the kind of worksheets, so readSheet has to tell them apart from the sheet's
            // own records.
            if (sheet.kind != BiffSheetKind::kWorksheetOrDialog) continue;
            if (readSheet(sheet.offset)) return sheetName(sheet);
        }
        throw WorkbookReadError{WorkbookReadError::NoWorksheet, QStringLiteral("no worksheet")};
    }

private:
    void readGlobals() {
        const Record bof = records_.next();
        // The oldest versions have BOF record ids of their own and are told apart before the
        // version field is read, so that they get their own reason.
        if (bof.type == R::kBofBiff2 || bof.type == R::kBofBiff3 || bof.type == R::kBofBiff4)
            refuseWorkbook(kOldBiffReason);
        if (bof.type != R::kBof) refuseWorkbook(QStringLiteral("no BOF record"));
        const std::uint16_t version = bof.u16(0);
        if (version == BiffBof::kBiff8)
            biff8_ = true;
        else if (version == BiffBof::kBiff5)
            biff8_ = false;
        else
            refuseWorkbook(QStringLiteral("BIFF version %1 is not read").arg(version, 0, 16));
        if (bof.u16(2) != BiffBof::kWorkbookGlobals)
            refuseWorkbook(QStringLiteral("no workbook globals"));

        // Formats are only collected here and resolved at EOF, so the result does not depend on
        // whether XF, FORMAT or CODEPAGE records come first.
        std::vector<std::uint16_t> xfFormats;
        QHash<int, QString> formatCodes;
        QHash<int, QByteArray> rawFormatCodes;
        for (int count = 0;; ++count) {
            // Runs at the first record and then once every 4096 records (0xFFF is 4095).
            if ((count & 0xFFF) == 0) keepAlive();
            const Record record = records_.next();
            switch (record.type) {
                case R::kEof:
                    finishFormats(xfFormats, formatCodes, rawFormatCodes);
                    return;
                // No break follows here or in the next case: refuseWorkbook does not return.
                case R::kFilePass:
                    refuseWorkbook(QStringLiteral("the workbook is password-protected"));
                case R::kBof:
                    refuseWorkbook(QStringLiteral("BOF inside the workbook globals"));
                case R::kCodePage:
                    codePage_ = record.u16(0);
                    break;
                case R::kDateMode:
                    builder_.setDates1904(record.u16(0) == 1);
                    break;
                case R::kXf:
                    // The position in this list is the XF index that cell records carry, so every
                    // XF record must be added, in stream order, even if its format is unknown.
                    xfFormats.push_back(record.u16(2));
                    break;
                case R::kFormat:
                    readFormat(record, formatCodes, rawFormatCodes);
                    break;
                case R::kBoundSheet:
                    sheets_.push_back(boundSheet(record));
                    break;
                case R::kSst:
                    // BIFF8 alone has its shared table read. The table often exceeds one record,
                    // so its CONTINUE records are joined before parsing.
                    if (biff8_) readSharedStrings(records_.withContinues(record));
                    break;
                default:
                    break;
            }
        }
    }

    // A FORMAT record that cannot be read is passed over, as if it were not
    // there: its cells show as numbers, and the rest of the workbook reads.
    void readFormat(const Record& record, QHash<int, QString>& codes,
                    QHash<int, QByteArray>& rawCodes) {
        // The CONTINUE records are taken before the try block, so a bad format code leaves the
        // stream at the next record. A stream that breaks off here still fails the whole read.
        ContinuedRecord data = records_.withContinues(record);
        try {
            const int id = data.u16();
            if (biff8_) {
                codes.insert(id, biff8String(data));
            } else {
                // BIFF5 has an 8-bit length at byte 2 and the characters from byte 3. They stay
                // raw bytes until finishFormats, because the code page may not be known yet.
                const int length = record.u8(2);
                record.checked(3, length);
                rawCodes.insert(id,
                                QByteArray(reinterpret_cast<const char*>(record.data + 3), length));
            }
        } catch (const WorkbookReadError&) {
        }
    }

    // An XLUnicodeString; an empty one may lack its option byte.
    QString biff8String(ContinuedRecord& data) {
        // chars_ is shared by the string readers and must be emptied before each one, or the
        // previous text would remain in front.
        chars_.clear();
        readBiff8Characters(data);
        return QString::fromUtf16(chars_.data(), static_cast<qsizetype>(chars_.size()));
    }

    void readBiff8Characters(ContinuedRecord& data) {
        const std::uint16_t count = data.u16();
        // Returning before the option byte is what lets an empty string end right after its count.
        if (count == 0) return;
        const std::uint8_t options = data.u8();
        // Bit 0 of the options tells 16-bit characters from 8-bit ones. The count is in
        // characters, not bytes.
        data.characters(count, (options & 0x01) != 0, chars_);
    }

    // Both versions keep the sheet's offset at byte 0, its kind at byte 5 and the name's length at
    // byte 6. BIFF8 puts an option byte at 7, so its characters start at 8 instead of 7.
    SheetEntry boundSheet(const Record& record) {
        SheetEntry entry;
        entry.offset = record.u32(0);
        entry.kind = record.u8(5);
        const int length = record.u8(6);
        if (biff8_) {
            const bool wide = record.u8(7) & 0x01;
            // The length counts characters: a wide name of 5 takes 10 bytes, and checked must
            // cover them all before the loop reads through p. Each wide character is joined low
            // byte first, so 2D 4E gives 0x4E2D.
            const int bytes = wide ? 2 * length : length;
            const unsigned char* p = record.data + record.checked(8, bytes);
            for (int i = 0; i < length; ++i)
                entry.wideName.push_back(wide
                                             ? static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8))
                                             : static_cast<char16_t>(p[i]));
        } else {
            entry.rawName = QByteArray(
                reinterpret_cast<const char*>(record.data + record.checked(7, length)), length);
        }
        return entry;
    }

    QString sheetName(const SheetEntry& sheet) {
        if (biff8_)
            return QString::fromUtf16(sheet.wideName.data(),
                                      static_cast<qsizetype>(sheet.wideName.size()));
        return decode(sheet.rawName);
    }

    QString decode(const QByteArray& bytes) {
        // The decoder is made at the first call and kept, so a code page read later would have no
        // effect. That is why nothing is decoded before the globals reach their EOF.
        if (!decoder_) decoder_ = std::make_unique<QStringDecoder>(decoderForCodePage(codePage_));
        return decoder_->decode(bytes);
    }

    // Gives each XF its number shape once, so that a cell needs just a lookup by index. For BIFF8,
    // rawCodes is empty and codes is already filled.
    void finishFormats(const std::vector<std::uint16_t>& xfFormats, QHash<int, QString>& codes,
                       const QHash<int, QByteArray>& rawCodes) {
        for (auto it = rawCodes.begin(); it != rawCodes.end(); ++it)
            codes.insert(it.key(), decode(it.value()));
        xfShapes_.reserve(xfFormats.size());
        for (std::uint16_t format : xfFormats) {
            // A format code given in the file takes precedence over the built-in meaning of the
            // same id.
            const auto code = codes.constFind(format);
            xfShapes_.push_back(code != codes.constEnd() ? CellText::shapeOfFormatCode(*code)
                                                         : CellText::shapeOfBuiltInFormat(format));
        }
    }

    // Strings are read until the data ends: the counts in the record are
    // not trusted.
    void readSharedStrings(ContinuedRecord data) {
        // Steps over the two 32-bit counts at the head of the table.
        data.skip(8);
        while (!data.atEnd()) {
            chars_.clear();
            data.unicodeString(chars_);
            builder_.addString(chars_.data(), chars_.size());
        }
        // LABELSST indexes are passed to the builder unchanged, so the table's strings have to be
        // the first ones it receives. This count, taken before any cell string is added, is the
        // upper bound for those indexes.
        sharedStrings_ = builder_.stringCount();
    }

    NumberShape shapeOf(std::uint16_t xf) const {
        // An XF index outside the table does not refuse the workbook; the number is shown plain.
        return xf < xfShapes_.size() ? xfShapes_[xf] : NumberShape::Plain;
    }

    // Unpacks a 32-bit RK number. Bit 1 marks a 30-bit signed integer, otherwise the upper 30 bits
    // are the top of a double; bit 0 asks for division by 100. 4939 is 1234 * 4 + 3, so it gives
    // 1234 / 100 = 12.34, and 0x3FF00000 gives 1.0.
    static double rkValue(std::uint32_t rk) {
        double value;
        if (rk & 0x02) {
            // The cast to a signed type comes before the shift so that negative integers keep
            // their sign: 0xFFFFFFFE gives -1.
            value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
        } else {
            const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
            std::memcpy(&value, &bits, sizeof value);
        }
        return (rk & 0x01) ? value / 100 : value;
    }

    void check(bool added) {
        if (!added) refuseWorkbook(QStringLiteral("a cell outside the sheet's bounds"));
    }

    // A cell string of BIFF8 (XLUnicodeString) or BIFF5 (8-bit, code page).
    std::uint32_t cellString(const Record& record, int at, ContinuedRecord* continued = nullptr) {
        if (biff8_) {
            // Declared outside the if because continued may point to it until the string has been
            // read.
            ContinuedRecord local;
            if (!continued) {
                local.addPart(record.data, record.length);
                continued = &local;
            }
            // Skips the fields in front of the string: 6 bytes of row, column and XF in a LABEL,
            // none in a STRING.
            continued->skip(at);
            chars_.clear();
            readBiff8Characters(*continued);
            return builder_.addString(chars_.data(), chars_.size());
        }
        // BIFF5 has a 16-bit length and then the bytes. Only this record is read; continued is not
        // used.
        const int length = record.u16(at);
        const QString text = decode(QByteArray(
            reinterpret_cast<const char*>(record.data + record.checked(at + 2, length)), length));
        return builder_.addString(text);
    }

    // Reads the sheet at the offset; false when it is not a worksheet
    // (a chart, macro or dialog sheet).
    bool readSheet(std::uint32_t offset) {
        records_.seek(offset);
        const Record bof = records_.next();
        if (bof.type != R::kBof) refuseWorkbook(QStringLiteral("no BOF at the sheet's offset"));
        if (bof.u16(2) != BiffBof::kWorksheet) return false;
        // Remembers where this sheet's cells begin, so that they can be taken back if it turns out
        // to be a dialog.
        const std::size_t firstCell = builder_.cellCount();

        int nested = 0;  // BOF..EOF of embedded charts inside the sheet
        bool pendingString = false;
        std::uint32_t pendingRow = 0, pendingColumn = 0;
        for (int count = 0;; ++count) {
            if ((count & 0xFFF) == 0) keepAlive();
            const Record record = records_.next();
            // Everything inside an embedded substream is skipped, so a chart's cells do not mix
            // with the sheet's. Its BOF raises nested to 1 and its EOF brings it back to 0; only
            // an EOF met at 0 ends the sheet.
            if (nested > 0) {
                if (record.type == R::kBof) ++nested;
                if (record.type == R::kEof) --nested;
                continue;
            }
            // A formula's STRING follows it, with only these between.
            if (record.type != R::kString && record.type != R::kShrFmla &&
                record.type != R::kArray && record.type != R::kTable && record.type != R::kContinue)
                pendingString = false;
            switch (record.type) {
                case R::kEof:
                    return true;
                case R::kBof:
                    ++nested;
                    break;
                case R::kWsBool:
                    // The dialog flag may come after cells have been added. They are dropped
                    // before returning false, since read() goes on to the next sheet with the same
                    // builder.
                    if (record.u16(0) & kWsBoolDialog) {
                        builder_.dropCellsFrom(firstCell);
                        return false;
                    }
                    break;
                case R::kNumber:
                    // Cell records open alike: row at byte 0, column at 2, XF index at 4, and the
                    // value from 6. The MUL records differ, with one row and first column for a
                    // run of cells.
                    check(builder_.addNumberCell(record.u16(0), record.u16(2), record.f64(6),
                                                 shapeOf(record.u16(4))));
                    break;
                case R::kRk:
                    check(builder_.addNumberCell(record.u16(0), record.u16(2),
                                                 rkValue(record.u32(6)), shapeOf(record.u16(4))));
                    break;
                case R::kMulRk: {
                    const std::uint16_t row = record.u16(0);
                    const std::uint16_t first = record.u16(2);
                    // Row, first column and last column take 6 bytes together, and each cell takes
                    // 6 more: 2 for its XF and 4 for its RK. A length of 24 gives (24 - 6) / 6 = 3
                    // cells. The count comes from the length; the last column is not read.
                    const int cells = (record.length - 6) / 6;
                    for (int i = 0; i < cells; ++i)
                        check(builder_.addNumberCell(row, first + i, rkValue(record.u32(6 + 6 * i)),
                                                     shapeOf(record.u16(4 + 6 * i))));
                    break;
                }
                case R::kLabelSst: {
                    const std::uint32_t index = record.u32(6);
                    if (index >= sharedStrings_)
                        refuseWorkbook(QStringLiteral("string index %1 out of range").arg(index));
                    check(builder_.addStringCell(record.u16(0), record.u16(2), index));
                    break;
                }
                case R::kLabel:
                case R::kRString: {
                    const std::uint32_t string = cellString(record, 6);
                    check(builder_.addStringCell(record.u16(0), record.u16(2), string));
                    break;
                }
                case R::kBoolErr:
                    // Byte 7 tells whether byte 6 holds an error code or a boolean.
                    if (record.u8(7))
                        check(builder_.addErrorCell(record.u16(0), record.u16(2)));
                    else
                        check(builder_.addBooleanCell(record.u16(0), record.u16(2),
                                                      record.u8(6) != 0));
                    break;
                case R::kBlank:
                    check(builder_.addBlankCell(record.u16(0), record.u16(2)));
                    break;
                case R::kMulBlank: {
                    const std::uint16_t row = record.u16(0);
                    const std::uint16_t first = record.u16(2);
                    // As in MULRK, but each cell is just a 2-byte XF: a length of 12 gives (12 -
                    // 6) / 2 = 3 blanks.
                    const int cells = (record.length - 6) / 2;
                    for (int i = 0; i < cells; ++i) check(builder_.addBlankCell(row, first + i));
                    break;
                }
                case R::kFormula:
                case R::kFormulaBiff3:
                case R::kFormulaBiff4: {  // older ids some writers keep, laid out alike
                    const std::uint32_t row = record.u16(0);
                    const std::uint32_t column = record.u16(2);
                    const std::uint16_t xf = record.u16(4);
                    // The result takes bytes 6 to 13. 0xFFFF in its last two marks a result that
                    // is not a number, and byte 6 then tells its kind; read as a double, it would
                    // be a NaN.
                    if (record.u16(12) != 0xFFFF) {
                        check(builder_.addNumberCell(row, column, record.f64(6), shapeOf(xf)));
                        break;
                    }
                    switch (record.u8(6)) {
                        case 0:  // the text follows in a STRING record
                            // The position is kept because a STRING record carries none. The blank
                            // holds the cell's place in case no STRING follows.
                            pendingString = true;
                            pendingRow = row;
                            pendingColumn = column;
                            check(builder_.addBlankCell(row, column));
                            break;
                        case 1:
                            check(builder_.addBooleanCell(row, column, record.u8(8) != 0));
                            break;
                        case 2:
                            check(builder_.addErrorCell(row, column));
                            break;
                        default:  // an empty string
                            check(builder_.addBlankCell(row, column));
                            break;
                    }
                    break;
                }
                case R::kString:
                    // A STRING with no formula waiting for it is ignored, as it has no cell to go
                    // to.
                    if (pendingString) {
                        std::uint32_t string;
                        if (biff8_) {
                            // Long results run on into CONTINUE records, so these are joined
                            // before the text is read.
                            ContinuedRecord data = records_.withContinues(record);
                            string = cellString(record, 0, &data);
                        } else {
                            string = cellString(record, 0);
                        }
                        check(builder_.addStringCell(pendingRow, pendingColumn, string));
                        // Cleared so that a second STRING cannot write to the same cell again.
                        pendingString = false;
                    }
                    break;
                default:
                    break;
            }
        }
    }

    RecordStream records_;
    WorksheetBuilder& builder_;
    const KeepAlive& keepAlive_;
    bool biff8_ = true;
    int codePage_ = 0;
    std::unique_ptr<QStringDecoder> decoder_;
    std::vector<SheetEntry> sheets_;
    std::vector<NumberShape> xfShapes_;
    std::uint32_t sharedStrings_ = 0;
    // Scratch buffer reused to spare an allocation per string; its content holds only until the
    // next string is read.
    std::u16string chars_;

    void keepAlive() {
        // The callback is optional, and calling an empty std::function would throw.
        if (keepAlive_) keepAlive_();
    }
};

}  // namespace

// The stream has to stay unchanged during the call, since the records point into it. If the read
// fails by an exception, what was already added stays in the builder, so its content should be
// used only after a normal return.
QString readBiffFirstWorksheet(const QByteArray& stream, WorksheetBuilder& builder,
                               const KeepAlive& keepAlive) {
    return BiffWorkbook(stream, builder, keepAlive).read();
}
