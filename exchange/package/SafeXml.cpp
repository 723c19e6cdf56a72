/*
 * Turns outside XML into a stream of nodes, or ends it with a SafeXmlError. Bytes flow from a
 * Source through readSource into libxml2, and each read() or skip() passes through check, which
 * joins libxml2's result with two flags set in the callbacks: sourceFailed_ by readSource,
 * errorReported_ by the error handlers. The flags are not reset, so a reader that has failed keeps
 * failing. Each reader replaces the current libxml2 error handlers and puts the earlier ones back
 * when it ends, so readers that overlap on one thread must end in reverse order.
 */
#include "exchange/package/SafeXml.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr qint64 kKeepAliveBytes = 1024 * 1024;

xmlParserInputPtr refuseEveryEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// Reads a file in large blocks, so the parser's small requests cost no
// system call each.
class FileSource {
public:
    explicit FileSource(int fd) : fd_(fd), buffer_(256 * 1024) {}
    ~FileSource() { close(fd_); }

    // Refills the buffer only when it is used up, so a call may return less than was asked: with a
    // full block of 262144 bytes and requests of 4000, the 66th call gets the remaining 2144. A 0
    // tells the parser that the file has ended.
    int operator()(char* out, int size) {
        if (begin_ == end_) {
            ssize_t got;
            do got = ::read(fd_, buffer_.data(), buffer_.size());
            while (got < 0 && errno == EINTR);
            if (got <= 0) return got < 0 ? -1 : 0;
            begin_ = 0;
            end_ = size_t(got);
        }
        const size_t count = std::min(end_ - begin_, size_t(size));
        std::memcpy(out, buffer_.data() + begin_, count);
        begin_ += count;
        return int(count);
    }

private:
    int fd_;
    std::vector<char> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
};

}  // namespace

void SafeXmlReader::prepareLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        // The loader is process-wide, so external entities are refused for other uses of libxml2
        // in the program too.
        xmlSetExternalEntityLoader(refuseEveryEntity);
        xmlAddEncodingAlias("GBK", "GB2312");
    });
}

SafeXmlReader::SafeXmlReader(Source source, const QString& documentName,
                             std::function<void()> keepAlive)
    : source_(std::move(source)), documentName_(documentName), keepAlive_(std::move(keepAlive)) {
    prepareLibrary();
    previousHandler_ = xmlStructuredError;
    previousContext_ = xmlStructuredErrorContext;
    previousGenericHandler_ = xmlGenericError;
    previousGenericContext_ = xmlGenericErrorContext;
    xmlSetStructuredErrorFunc(this, &SafeXmlReader::collect);
    xmlSetGenericErrorFunc(this, &SafeXmlReader::collectGeneric);
    const QByteArray url = documentName_.toUtf8();
    reader_ = xmlReaderForIO(&SafeXmlReader::readSource, nullptr, this, url.constData(), nullptr,
                             XML_PARSE_NONET);
    if (!reader_) {
        // The destructor does not run when the constructor throws, so the handlers are put back
        // here.
        restoreHandlers();
        fail(QStringLiteral("XML 读取器无法创建"));
    }
    xmlTextReaderSetStructuredErrorHandler(reader_, &SafeXmlReader::collect, this);
}

SafeXmlReader::~SafeXmlReader() {
    // Freed while the handlers still point at this object, so a message reported on the way is
    // collected too.
    if (reader_) xmlFreeTextReader(reader_);
    restoreHandlers();
}

void SafeXmlReader::restoreHandlers() {
    xmlSetStructuredErrorFunc(previousContext_, previousHandler_);
    xmlSetGenericErrorFunc(previousGenericContext_, previousGenericHandler_);
}

SafeXmlReader::Source SafeXmlReader::openFileSource(const QString& path) {
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || path.isEmpty()) {
        if (fd >= 0) close(fd);
        throw SafeXmlError(QStringLiteral("无法打开文件：") + path);
    }
    // Copies of the std::function share one FileSource, which keeps a single read position and
    // closes the descriptor once, when the last copy goes.
    auto source = std::make_shared<FileSource>(fd);
    return [source](char* buffer, int size) { return (*source)(buffer, size); };
}

std::unique_ptr<SafeXmlReader> SafeXmlReader::openFile(const QString& path,
                                                       std::function<void()> keepAlive) {
    return std::make_unique<SafeXmlReader>(openFileSource(path), path, std::move(keepAlive));
}

bool SafeXmlReader::read() { return check(xmlTextReaderRead(reader_)); }

bool SafeXmlReader::skip() { return check(xmlTextReaderNext(reader_)); }

bool SafeXmlReader::check(int result) {
    // The flags count even when libxml2 returned a node. The source comes first, because a failed
    // read would otherwise be reported as malformed XML.
    if (result < 0 || errorReported_ || sourceFailed_)
        fail(sourceFailed_ ? QStringLiteral("文件读取失败") : QStringLiteral("XML 格式不正确"));
    if (result == 0) return false;
    if (nodeType() == XML_READER_TYPE_DOCUMENT_TYPE)
        fail(QStringLiteral("不接受文档类型声明（DOCTYPE）"));
    return true;
}

void SafeXmlReader::fail(const QString& reason) const {
    QString text = documentName_ + QStringLiteral("：") + reason;
    if (!messages_.isEmpty()) text += QStringLiteral("\n") + messages_.trimmed();
    throw SafeXmlError(text);
}

void SafeXmlReader::collect(void* self, xmlErrorPtr error) {
    auto* reader = static_cast<SafeXmlReader*>(self);
    if (!error) return;
    // Warnings are collected as messages but do not make the document fail.
    if (error->level >= XML_ERR_ERROR) reader->errorReported_ = true;
    // The length is tested before the message is added, so the text can pass 4096 by one message.
    if (reader->messages_.size() < 4096)
        reader->messages_ += QStringLiteral("第 %1 行：%2")
                                 .arg(error->line)
                                 .arg(QString::fromUtf8(error->message ? error->message : ""));
}

// Some conditions (a conversion failing in the middle of the input) reach
// only the generic channel: every message there is an error.
void SafeXmlReader::collectGeneric(void* self, const char* format, ...) {
    auto* reader = static_cast<SafeXmlReader*>(self);
    reader->errorReported_ = true;
    if (reader->messages_.size() >= 4096) return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    reader->messages_ += QString::fromUtf8(text);
}

int SafeXmlReader::readSource(void* self, char* buffer, int size) {
    auto* reader = static_cast<SafeXmlReader*>(self);
    const int got = reader->source_(buffer, size);
    if (got < 0) {
        reader->sourceFailed_ = true;
        return -1;
    }
    reader->bytesRead_ += got;
    if (reader->keepAlive_ && reader->bytesRead_ - reader->lastKeepAlive_ >= kKeepAliveBytes) {
        reader->lastKeepAlive_ = reader->bytesRead_;
        reader->keepAlive_();
    }
    return got;
}
