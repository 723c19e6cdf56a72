#include "reporting/UploadDocument.h"

#include <QDir>
#include <QFileDevice>
#include <QIODevice>

#include "core/Failure.h"
#include "core/StrictGbk.h"

namespace {

constexpr qsizetype kBufferBytes = qsizetype(1) << 20;

const char* const kElements[UploadDocument::FieldCount] = {"ID",
                                                           "CORP_NAME",
                                                           "REG_ADDRESS",
                                                           "CORPORATION",
                                                           "PRINCIPAL",
                                                           "QUALITY_PRINCIPAL",
                                                           "WORKING_MODE",
                                                           "WORKING_SCOPE",
                                                           "STOREHOUSE_ADDRESS",
                                                           "LICENSE_NUM",
                                                           "MONITOR_ORG_NAME",
                                                           "LICENSE_DATE",
                                                           "LICENSE_START_DATE",
                                                           "LICENSE_END_DATE",
                                                           "IS_LOGOUT",
                                                           "LOGOUT_DATE",
                                                           "GSP_NUM",
                                                           "GSP_DATE",
                                                           "GSP_END_DATE"};

void appendReference(QByteArray& out, char32_t c) {
    out += "&#x";
    out += QByteArray::number(uint(c), 16).toUpper();
    out += ';';
}

// Characters XML 1.0 allows besides tab, LF and CR.
bool xmlAllows(char32_t c) {
    return (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
}

void appendEscaped(QByteArray& out, QStringView text, bool attribute) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            switch (c) {
                case '&':
                    out += "&amp;";
                    continue;
                case '<':
                    out += "&lt;";
                    continue;
                case '>':
                    out += "&gt;";
                    continue;
                case '\r':
                    out += "&#13;";
                    continue;
                case '"':
                    if (attribute)
                        out += "&quot;";
                    else
                        out += '"';
                    continue;
                case '\t':
                case '\n':
                    // An attribute value's tab or line break would read back as a space.
                    if (attribute)
                        appendReference(out, c);
                    else
                        out += char(c);
                    continue;
                default:
                    out += xmlAllows(c) ? char(c) : '?';
                    continue;
            }
        }
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            appendReference(out, QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode()));
            ++i;
            continue;
        }
        if (!xmlAllows(c)) {
            out += '?';
            continue;
        }
        const QByteArrayView bytes = StrictGbk::bytesOf(c);
        if (bytes.isEmpty())
            appendReference(out, c);
        else
            out.append(bytes);
    }
}

}  // namespace

const char* UploadDocument::elementName(int field) { return kElements[field]; }

UploadDocument::UploadDocument(QIODevice& device, const QString& zoneCode, Fields fields)
    : device_(device), fields_(fields) {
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
    buffer_ += "<corp>";
    for (int field = 0; field < FieldCount; ++field) {
        if (field == LOGOUT_DATE && fields_ == Fields::WithoutLogoutDate) continue;
        const char* name = kElements[field];
        const QString& value = record[size_t(field)];
        if (value.isEmpty() && field != ID) {
            buffer_ += '<';
            buffer_ += name;
            buffer_ += "/>";
            continue;
        }
        buffer_ += '<';
        buffer_ += name;
        buffer_ += '>';
        if (field == ID) buffer_ += "A_";
        appendText(buffer_, value);
        buffer_ += "</";
        buffer_ += name;
        buffer_ += '>';
    }
    buffer_ += "</corp>";
    flushIfFull();
}

void UploadDocument::finish() {
    buffer_ += "</data>";
    writeOut();
}

void UploadDocument::flushIfFull() {
    if (buffer_.size() >= kBufferBytes) writeOut();
}

void UploadDocument::writeOut() {
    if (device_.write(buffer_) != buffer_.size()) {
        const auto* file = qobject_cast<QFileDevice*>(&device_);
        const QString name = file ? QDir::toNativeSeparators(file->fileName()) : QString();
        throw Failure(QStringLiteral("无法保存上报文件 %1：%2").arg(name, device_.errorString()));
    }
    buffer_.resize(0);  // keeps the room
}
