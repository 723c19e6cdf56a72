/*
 * Writes the upload document as GBK text through a memory buffer. The constructor adds the head,
 * writeCorp appends one record and passes the buffer on once it is full, and finish() closes the
 * root element and writes the rest. One column table, fixed at compile time, gives the order of
 * the fields, their element names and the list columns they come from. All values go through one
 * escaping routine, which also deals with characters that GBK or XML cannot hold.
 */
#include "reporting/UploadDocument.h"

#include <QDir>
#include <QFileDevice>
#include <QIODevice>

#include "core/Failure.h"
#include "core/StrictGbk.h"

namespace {

constexpr qsizetype kBufferBytes = qsizetype(1) << 20;

// The document's fields: the table's columns before STATUS, then those of the
// cancellation, then those of the GSP certificate.
constexpr std::array<LicenseColumns::Column, UploadDocument::FieldCount> documentColumns() {
    using namespace LicenseColumns;
    // Filled at compile time, so more columns than FieldCount would stop the build instead of
    // writing past the end.
    std::array<Column, UploadDocument::FieldCount> columns{};
    size_t at = 0;
    for (int column = ID; column < STATUS; ++column) columns[at++] = Column(column);
    for (int column = IS_LOGOUT; column < Count; ++column) columns[at++] = Column(column);
    for (int column = GSP_NUM; column < IS_LOGOUT; ++column) columns[at++] = Column(column);
    return columns;
}

constexpr auto kColumns = documentColumns();
// These tie the document's own field numbers to the table's columns: a column added or moved on
// one side breaks the build, not the data.
static_assert(kColumns[UploadDocument::LICENSE_END_DATE] == LicenseColumns::LICENSE_END_DATE);
static_assert(kColumns[UploadDocument::IS_LOGOUT] == LicenseColumns::IS_LOGOUT);
static_assert(kColumns[UploadDocument::LOGOUT_DATE] == LicenseColumns::LOGOUT_DATE);
static_assert(kColumns[UploadDocument::GSP_NUM] == LicenseColumns::GSP_NUM);
static_assert(kColumns[UploadDocument::GSP_END_DATE] == LicenseColumns::GSP_END_DATE);

// Writes "&#xHEX;" at p and returns the end.
char* putReference(char* p, char32_t c) {
    static const char digits[] = "0123456789ABCDEF";
    *p++ = '&';
    *p++ = '#';
    *p++ = 'x';
    // Skips leading zero digits but keeps the last: a tab gives &#x9; and U+1F600, whose first
    // digit is found at shift 16, gives &#x1F600;. Starting at 20 allows six digits, enough for
    // U+10FFFF.
    int shift = 20;
    while (shift > 0 && !(c >> shift)) shift -= 4;
    for (; shift >= 0; shift -= 4) *p++ = digits[(c >> shift) & 0xF];
    *p++ = ';';
    return p;
}

char* put(char* p, const char* text) {
    while (*text) *p++ = *text++;
    return p;
}

// Characters XML 1.0 allows besides tab, LF and CR.
bool xmlAllows(char32_t c) {
    // The gaps shut out lone surrogates (D800 to DFFF) as well as FFFE and FFFF.
    return (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
}

// The longest form of one UTF-16 unit: the reference "&#xHHHH;" of a
// character without a GBK form (a pair's reference takes at most ten bytes
// for two units).
constexpr qsizetype kMostBytesPerUnit = 8;

// Grows the buffer to the worst case, writes through a bare pointer and cuts it back at the end,
// so nothing may resize out in between. The three characters A, & and tab reserve 24 bytes and use
// 11 in an attribute (1 + 5 + 5) or 7 in text (1 + 5 + 1).
void appendEscaped(QByteArray& out, QStringView text, bool attribute) {
    const qsizetype start = out.size();
    out.resize(start + text.size() * kMostBytesPerUnit);
    char* p = out.data() + start;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = text[i].unicode();
        if (c < 0x80) {
            switch (c) {
                case '&':
                    p = put(p, "&amp;");
                    break;
                case '<':
                    p = put(p, "&lt;");
                    break;
                case '>':
                    p = put(p, "&gt;");
                    break;
                case '\r':
                    // An XML parser turns a bare CR into a line feed, so it is kept as a
                    // reference.
                    p = put(p, "&#13;");
                    break;
                case '"':
                    p = attribute ? put(p, "&quot;") : put(p, "\"");
                    break;
                case '\t':
                case '\n':
                    // An attribute value's tab or line break would read back as a space.
                    if (attribute)
                        p = putReference(p, c);
                    else
                        *p++ = char(c);
                    break;
                default:
                    *p++ = xmlAllows(c) ? char(c) : '?';
                    break;
            }
            continue;
        }
        // Pairs must be joined before the XML test below, which would turn each half into a
        // question mark; a half without its partner does end that way.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            p = putReference(p, QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode()));
            ++i;
            continue;
        }
        if (!xmlAllows(c)) {
            *p++ = '?';
            continue;
        }
        const QByteArrayView bytes = StrictGbk::bytesOf(c);
        if (bytes.isEmpty()) {
            p = putReference(p, c);
        } else {
            *p++ = bytes[0];
            if (bytes.size() > 1) *p++ = bytes[1];
        }
    }
    out.resize(p - out.constData());
}

// "<NAME>", "</NAME>" and "<NAME/>" of every element.
struct Tags {
    // Built once, at the first record, so that writing a field only appends ready bytes.
    QByteArray open[UploadDocument::FieldCount];
    QByteArray close[UploadDocument::FieldCount];
    QByteArray empty[UploadDocument::FieldCount];
    Tags() {
        for (int field = 0; field < UploadDocument::FieldCount; ++field) {
            const QByteArray name = LicenseColumns::name(kColumns[size_t(field)]);
            open[field] = '<' + name + '>';
            close[field] = "</" + name + '>';
            empty[field] = '<' + name + "/>";
        }
    }
};

const Tags& tags() {
    static const Tags instance;
    return instance;
}

}  // namespace

QString UploadDocument::storedText(const QVariant& value) {
    if (value.isNull()) return {};
    // The fraction is cut off and large numbers get no exponent: 12.7 becomes "12". A null gives
    // an empty string, which writeCorp turns into an empty element.
    if (value.typeId() == QMetaType::Double) return QString::number(qint64(value.toDouble()));
    return value.toString();
}

LicenseColumns::Column UploadDocument::columnOf(int field) { return kColumns[size_t(field)]; }

const char* UploadDocument::elementName(int field) { return LicenseColumns::name(columnOf(field)); }

UploadDocument::UploadDocument(QIODevice& device, const QString& zoneCode, Fields fields)
    : device_(device), fields_(fields) {
    // The extra quarter takes the record that carries the buffer past its limit, usually without a
    // new allocation.
    buffer_.reserve(kBufferBytes + kBufferBytes / 4);
    buffer_ += "<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n<data ZoneCode=\"";
    appendAttribute(buffer_, zoneCode);
    buffer_ += "\">";
}

void UploadDocument::appendText(QByteArray& out, QStringView text) {
    appendEscaped(out, text, false);
}

void UploadDocument::appendAttribute(QByteArray& out, QStringView text) {
    appendEscaped(out, text, true);
}

void UploadDocument::writeCorp(const Record& record) {
    const Tags& tag = tags();
    buffer_ += "<corp>";
    for (int field = 0; field < FieldCount; ++field) {
        // Leaves the element out altogether, whereas an empty value still gives an empty element.
        if (field == LOGOUT_DATE && fields_ == Fields::WithoutLogoutDate) continue;
        const QString& value = record[size_t(field)];
        // The ID always gets both tags because of its prefix: 17 is written as A_17, and an empty
        // ID as A_ alone.
        if (value.isEmpty() && field != ID) {
            buffer_ += tag.empty[field];
            continue;
        }
        buffer_ += tag.open[field];
        if (field == ID) buffer_ += "A_";
        appendText(buffer_, value);
        buffer_ += tag.close[field];
    }
    buffer_ += "</corp>";
    // Tested only between records, so the buffer can pass the limit by up to one record.
    flushIfFull();
}

// Must be called after the last record: whatever is still below the buffer limit reaches the
// device only here.
void UploadDocument::finish() {
    buffer_ += "</data>";
    writeOut();
}

void UploadDocument::flushIfFull() {
    if (buffer_.size() >= kBufferBytes) writeOut();
}

void UploadDocument::writeOut() {
    // A short write counts as a failure just like -1; the message names the file only when the
    // device is one.
    if (device_.write(buffer_) != buffer_.size()) {
        const auto* file = qobject_cast<QFileDevice*>(&device_);
        const QString name = file ? QDir::toNativeSeparators(file->fileName()) : QString();
        throw Failure(QStringLiteral("无法保存上报文件 %1：%2").arg(name, device_.errorString()));
    }
    buffer_.resize(0);  // keeps the room
}
