#pragma once

#include <cstddef>

// A streaming XML parser fed piece by piece. Elements are reported by local
// name, so any namespace (transitional or strict) matches. Network access
// and entity substitution are off and a document type declaration is
// refused. Errors raise a WorkbookReadError from feed() or finish().
class SaxParser {
public:
    struct Attribute {
        const char* localName;
        const char* uri;  // null without a namespace
        const char* value;
        std::size_t length;
    };

    // Sets libxml2 up; on the main thread before any parser runs on another
    // (every parser calls it too).
    static void prepareLibrary();

    SaxParser();
    virtual ~SaxParser();
    SaxParser(const SaxParser&) = delete;
    SaxParser& operator=(const SaxParser&) = delete;

    void feed(const char* data, std::size_t length);
    void finish();

protected:
    virtual void startElement(const char* localName, const Attribute* attributes, int count) = 0;
    virtual void endElement(const char* localName) = 0;
    virtual void characters(const char* text, std::size_t length) = 0;
    // Stops the parse; feed() then raises a WorkbookReadError with the reason.
    void fail(const char* reason);

private:
    struct Callbacks;
    void* context_ = nullptr;
    const char* failure_ = nullptr;
    void check(int status);
};
