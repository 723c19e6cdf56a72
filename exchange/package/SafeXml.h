#pragma once

#include <QString>
#include <QtGlobal>

#include <libxml/xmlreader.h>

#include <functional>
#include <memory>

#include "core/Failure.h"

// A document that cannot be read: unreadable, not well-formed, in bytes
// invalid for its encoding, or refused (a document type declaration).
class SafeXmlError : public Failure {
public:
    using Failure::Failure;
};

// The one way the system reads outside XML: libxml2's streaming reader over
// the system's own reads, with the network off, external entities refused,
// entities never substituted, document type declarations refused and
// libxml2's size limits in force. The declaration or a byte-order mark
// names the encoding (UTF-8 without either); "GB2312" is read as GBK, as
// the files that declare it are written. libxml2's messages are collected,
// never printed.
class SafeXmlReader {
public:
    // Fills buffer with up to size bytes; returns the count, 0 at the end, or
    // -1 when the source cannot be read.
    using Source = std::function<int(char* buffer, int size)>;

    SafeXmlReader(Source source, const QString& documentName, std::function<void()> keepAlive = {});
    ~SafeXmlReader();
    SafeXmlReader(const SafeXmlReader&) = delete;
    SafeXmlReader& operator=(const SafeXmlReader&) = delete;

    // Sets libxml2 up for the readers; on the main thread before any reader
    // runs on another (every reader calls it too).
    static void prepareLibrary();

    // A file's bytes, read in large blocks; SafeXmlError when it cannot be
    // opened.
    static Source openFileSource(const QString& path);
    // A reader over a file; SafeXmlError when it cannot be opened.
    static std::unique_ptr<SafeXmlReader> openFile(const QString& path,
                                                   std::function<void()> keepAlive = {});

    // Moves to the next node; false at the end of the document. SafeXmlError
    // for anything that is not a well-formed document.
    bool read();
    // Moves past the current node and its subtree.
    bool skip();

    int nodeType() const { return xmlTextReaderNodeType(reader_); }
    int depth() const { return xmlTextReaderDepth(reader_); }
    bool isEmptyElement() const { return xmlTextReaderIsEmptyElement(reader_) == 1; }
    // Names come from the reader's dictionary: equal names are the same
    // pointer as intern() gives for them.
    const xmlChar* name() const { return xmlTextReaderConstName(reader_); }
    const xmlChar* value() const { return xmlTextReaderConstValue(reader_); }
    const xmlChar* intern(const char* text) const {
        return xmlTextReaderConstString(reader_, reinterpret_cast<const xmlChar*>(text));
    }
    int lineNumber() const { return xmlTextReaderGetParserLineNumber(reader_); }
    // The current node with its subtree, or nullptr; valid until the reader
    // moves on.
    xmlNodePtr expand() { return xmlTextReaderExpand(reader_); }

    // The messages libxml2 reported so far.
    const QString& messages() const { return messages_; }
    [[noreturn]] void fail(const QString& reason) const;

private:
    bool check(int result);
    static void collect(void* self, xmlErrorPtr error);
    static void collectGeneric(void* self, const char* format, ...);
    void restoreHandlers();
    static int readSource(void* self, char* buffer, int size);

    Source source_;
    QString documentName_;
    std::function<void()> keepAlive_;
    qint64 bytesRead_ = 0;
    qint64 lastKeepAlive_ = 0;
    bool sourceFailed_ = false;
    bool errorReported_ = false;
    QString messages_;
    xmlTextReaderPtr reader_ = nullptr;
    xmlStructuredErrorFunc previousHandler_ = nullptr;
    void* previousContext_ = nullptr;
    xmlGenericErrorFunc previousGenericHandler_ = nullptr;
    void* previousGenericContext_ = nullptr;
};
