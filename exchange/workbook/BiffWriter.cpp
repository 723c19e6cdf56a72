#include "exchange/workbook/BiffWriter.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

#include "exchange/workbook/CompoundFileWriter.h"
#include "exchange/workbook/WorkbookError.h"

namespace {

constexpr int kRowsPerBlock = 32;
constexpr std::uint32_t kBucketStep = 8;
constexpr std::uint32_t kMaxBuckets = 128;
constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kUtf16Codepage = 1200;
constexpr std::uint16_t kSongTiHeight = 240;  // twips: 12 points
constexpr std::uint8_t kGb2312Charset = 134;
// Only strings up to this length are looked up for a repeat: the short
// ones (dates, names of authorities, 是/否) are where repeats are.
constexpr int kSharedStringLength = 64;

// Little-endian building of record data.
class Bytes {
public:
    explicit Bytes(QByteArray& out) : out_(out) {}
    Bytes& u8(std::uint8_t v) {
        out_.append(char(v));
        return *this;
    }
    Bytes& u16(std::uint16_t v) {
        char b[2];
        qToLittleEndian(v, b);
        out_.append(b, 2);
        return *this;
    }
    Bytes& u32(std::uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        out_.append(b, 4);
        return *this;
    }
    Bytes& raw(const char* data, qsizetype size) {
        out_.append(data, size);
        return *this;
    }

private:
    QByteArray& out_;
};

void put16(QByteArray& bytes, qsizetype at, std::uint16_t v) {
    qToLittleEndian(v, bytes.data() + at);
}
void put32(QByteArray& bytes, qsizetype at, std::uint32_t v) {
    qToLittleEndian(v, bytes.data() + at);
}

// Appends a whole record.
void record(QByteArray& out, std::uint16_t type, const QByteArray& data) {
    Bytes(out).u16(type).u16(std::uint16_t(data.size())).raw(data.constData(), data.size());
}

bool isWide(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; });
}

// A short string with a one-byte length (FONT, BOUNDSHEET).
void shortString(QByteArray& data, QStringView text) {
    const bool wide = isWide(text);
    Bytes(data).u8(std::uint8_t(text.size())).u8(wide ? 1 : 0);
    for (QChar c : text) {
        if (wide)
            Bytes(data).u16(c.unicode());
        else
            Bytes(data).u8(std::uint8_t(c.unicode()));
    }
}

QByteArray bof(std::uint16_t substream) {
    QByteArray data;
    // Version, substream, build, year, file history, lowest version.
    Bytes(data).u16(kBiff8).u16(substream).u16(0x0DBB).u16(0x07CC).u32(0).u32(0x06);
    return data;
}

QByteArray font() {
    QByteArray data;
    // Height, attributes, colour (automatic), weight, escapement, underline,
    // family, character set, reserved, then the name.
    Bytes(data)
        .u16(kSongTiHeight)
        .u16(0)
        .u16(0x7FFF)
        .u16(400)
        .u16(0)
        .u8(0)
        .u8(0)
        .u8(kGb2312Charset);
    Bytes(data).u8(0);
    shortString(data, u"宋体");
    return data;
}

QByteArray xf(std::uint16_t font, bool style) {
    QByteArray data;
    // Font, number format 0 (General), then: a style XF is locked and has no
    // parent (0xFFF); a cell XF is locked and takes everything from style 0.
    Bytes(data).u16(font).u16(0).u16(style ? 0xFFF5 : 0x0001);
    // Alignment (bottom), rotation, indent, attributes taken from the parent
    // (style XFs: all but the number format, font and alignment set aside).
    Bytes(data).u8(0x20).u8(0).u8(0).u8(style ? 0xF4 : 0x00);
    // No borders; pattern colours: system foreground and background.
    Bytes(data).u32(0).u32(0).u16(0x20C0);
    return data;
}

}  // namespace

BiffWriter::BiffWriter(QString sheetName) : sheetName_(std::move(sheetName)) {
    Bytes(sst_).u16(kSst).u16(0).u32(0).u32(0);
    recordStart_ = 0;
    recordData_ = 8;
}

void BiffWriter::addRow(std::span<const QString> cells) {
    if (finished_) throw WorkbookError(QStringLiteral("工作簿已写完"));
    if (rows_ >= kMaxRows) throw WorkbookError(QStringLiteral("工作表最多 %1 行").arg(kMaxRows));
    if (cells.size() > size_t(kMaxColumns))
        throw WorkbookError(QStringLiteral("工作表最多 %1 列").arg(kMaxColumns));
    std::vector<Cell> row;
    for (size_t column = 0; column < cells.size(); ++column) {
        const QString& text = cells[column];
        if (text.isEmpty()) continue;
        if (text.size() > kMaxTextUnits)
            throw WorkbookError(QStringLiteral("单元格最多 %1 个字符").arg(kMaxTextUnits));
        row.push_back({std::uint16_t(column), addString(text)});
    }
    if (!row.empty()) {
        if (firstRow_ < 0) firstRow_ = rows_;
        lastRow_ = rows_;
        firstColumn_ = std::min<int>(firstColumn_, row.front().column);
        lastColumn_ = std::max<int>(lastColumn_, row.back().column);
    }
    block_.push_back(std::move(row));
    ++rows_;
    if (int(block_.size()) == kRowsPerBlock) flushBlock();
}

std::uint32_t BiffWriter::addString(const QString& text) {
    ++totalStrings_;
    const bool shared = text.size() <= kSharedStringLength;
    if (shared) {
        const auto known = known_.constFind(text);
        if (known != known_.cend()) return *known;
    }
    const bool wide = isWide(text);
    const int charSize = wide ? 2 : 1;
    // The count and flags stay in one record with the first character, both
    // halves of a surrogate pair included.
    const int first = wide && text.front().isHighSurrogate() ? 2 * charSize : charSize;
    if (kMaxRecordData - recordData_ < 3 + first) startContinue();

    const std::uint32_t index = uniqueStrings_++;
    if (index % kBucketStep == 0)
        buckets_.push_back({std::uint32_t(sst_.size()), std::uint16_t(sst_.size() - recordStart_)});
    Bytes(sst_).u16(std::uint16_t(text.size())).u8(wide ? 1 : 0);
    recordData_ += 3;
    appendChars(text, wide);
    if (shared) known_.insert(text, index);
    return index;
}

void BiffWriter::appendChars(QStringView text, bool wide) {
    const int charSize = wide ? 2 : 1;
    for (;;) {
        qsizetype n = std::min<qsizetype>((kMaxRecordData - recordData_) / charSize, text.size());
        if (n < text.size() && n > 0 && text[n - 1].isHighSurrogate()) --n;
        if (wide) {
            const qsizetype at = sst_.size();
            sst_.resize(at + 2 * n);
            qToLittleEndian<char16_t>(text.utf16(), n, sst_.data() + at);
        } else {
            const qsizetype at = sst_.size();
            sst_.resize(at + n);
            char* out = sst_.data() + at;
            for (qsizetype i = 0; i < n; ++i) out[i] = char(text[i].unicode());
        }
        recordData_ += int(n * charSize);
        text = text.mid(n);
        if (text.isEmpty()) return;
        // A string going on in a CONTINUE record repeats its flags first.
        startContinue();
        Bytes(sst_).u8(wide ? 1 : 0);
        recordData_ += 1;
    }
}

void BiffWriter::closeRecord() { put16(sst_, recordStart_ + 2, std::uint16_t(recordData_)); }

void BiffWriter::startContinue() {
    closeRecord();
    recordStart_ = sst_.size();
    Bytes(sst_).u16(kContinue).u16(0);
    recordData_ = 0;
}

void BiffWriter::flushBlock() {
    Bytes body(sheetBody_);
    for (size_t i = 0; i < block_.size(); ++i) {
        const std::vector<Cell>& cells = block_[i];
        if (cells.empty()) continue;
        // Row, first column, last column + 1, default height, reserved,
        // flags (bit 8 always set) with the row's XF.
        body.u16(kRow).u16(16).u16(std::uint16_t(blockFirstRow_ + int(i)));
        body.u16(cells.front().column).u16(std::uint16_t(cells.back().column + 1));
        body.u16(0x00FF).u16(0).u16(0).u32(0x0100 | (std::uint32_t(kCellXf) << 16));
    }
    for (size_t i = 0; i < block_.size(); ++i)
        for (const Cell& cell : block_[i])
            body.u16(kLabelSst)
                .u16(10)
                .u16(std::uint16_t(blockFirstRow_ + int(i)))
                .u16(cell.column)
                .u16(kCellXf)
                .u32(cell.string);
    blockFirstRow_ += int(block_.size());
    block_.clear();
}

void BiffWriter::finish() {
    if (finished_) return;
    finished_ = true;
    flushBlock();
    closeRecord();
    put32(sst_, 4, totalStrings_);
    put32(sst_, 8, uniqueStrings_);
    known_ = {};
}

QByteArray BiffWriter::globals(std::uint32_t sheetOffset) const {
    QByteArray out;
    record(out, kBof, bof(0x0005));
    QByteArray data;
    Bytes(data).u16(kUtf16Codepage);
    record(out, kCodepage, data);

    data.clear();
    // Position and size of the window, flags, active sheet, first sheet tab,
    // selected sheets, width of the tab bar.
    Bytes(data)
        .u16(0x0168)
        .u16(0x001E)
        .u16(0x3A5C)
        .u16(0x23BE)
        .u16(0x0038)
        .u16(0)
        .u16(0)
        .u16(1)
        .u16(0x0258);
    record(out, kWindow1, data);

    const QByteArray fontData = font();
    for (int i = 0; i < kFontCount; ++i) record(out, kFont, fontData);
    // Style XFs 0 to 14 (1 and 2 use font 1, 3 and 4 font 2, as Excel has
    // them), then the cell XF.
    for (int i = 0; i < kStyleXfCount; ++i)
        record(out, kXf, xf(i == 1 || i == 2 ? 1 : i == 3 || i == 4 ? 2 : 0, true));
    record(out, kXf, xf(0, false));

    data.clear();
    // Built-in style "Normal" on XF 0.
    Bytes(data).u16(0x8000).u8(0).u8(0xFF);
    record(out, kStyle, data);

    data.clear();
    // Position of the sheet's BOF, visible worksheet, name.
    Bytes(data).u32(sheetOffset).u16(0);
    shortString(data, sheetName_);
    record(out, kBoundsheet, data);
    return out;
}

QByteArray BiffWriter::extsst(std::uint32_t sstOffset) const {
    // The buckets kept are every step-th string; a bucket of the table holds
    // a multiple of them, so that there are at most 128.
    const std::uint32_t recorded = std::uint32_t(buckets_.size());
    const std::uint32_t every =
        std::max<std::uint32_t>(1, (recorded + kMaxBuckets - 1) / kMaxBuckets);
    QByteArray data;
    Bytes bytes(data);
    bytes.u16(std::uint16_t(kBucketStep * every));
    for (std::uint32_t i = 0; i < recorded; i += every)
        bytes.u32(sstOffset + buckets_[i].offset).u16(buckets_[i].recordOffset).u16(0);
    QByteArray out;
    record(out, kExtsst, data);
    return out;
}

QByteArray BiffWriter::sheetHead() const {
    QByteArray out;
    record(out, kBof, bof(0x0010));
    QByteArray data;
    // First row, last row + 1 (32 bits), first column, last column + 1.
    const bool empty = lastRow_ < 0;
    Bytes(data)
        .u32(empty ? 0 : std::uint32_t(firstRow_))
        .u32(empty ? 0 : std::uint32_t(lastRow_ + 1))
        .u16(empty ? 0 : std::uint16_t(firstColumn_))
        .u16(empty ? 0 : std::uint16_t(lastColumn_ + 1))
        .u16(0);
    record(out, kDimensions, data);
    return out;
}

QByteArray BiffWriter::sheetTail() const {
    QByteArray out;
    QByteArray data;
    // Grid lines, headers, zeros, outline symbols shown; automatic grid
    // colour; the sheet selected and shown; top-left cell A1; grid colour.
    Bytes(data).u16(0x06B6).u16(0).u16(0).u32(0x40).u16(0).u16(0).u32(0);
    record(out, kWindow2, data);
    record(out, kEof, {});
    return out;
}

QList<QByteArray> BiffWriter::stream() {
    finish();
    const std::uint32_t globalsSize = std::uint32_t(globals(0).size());
    QByteArray tail = extsst(globalsSize);
    record(tail, kEof, {});
    const std::uint32_t sheetOffset = globalsSize + std::uint32_t(sst_.size() + tail.size());
    return {globals(sheetOffset), sst_, tail, sheetHead(), sheetBody_, sheetTail()};
}

void BiffWriter::write(QIODevice& device) {
    CompoundFileWriter::write(device, QStringLiteral("Workbook"), stream());
}
