#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

// A streaming XML parser fed piece by piece. Elements are reported by local
// name, so any namespace (transitional or strict) matches. Network access
// and entity substitution are off and a document type declaration is
// refused. Errors raise a WorkbookReadError from feed() or finish(); what a
// handler raises stops the parse and is raised again from there, so it never
// crosses libxml2.
class SaxParser {
public:
    struct Attribute {
        const char* localName;
        const char* uri;    // null without a namespace
        const char* value;  // character references replaced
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
    std::exception_ptr raised_;
    // Every attribute of the element being started, and the values that
    // needed an ampersand put back, reused from element to element.
    std::vector<Attribute> attributes_;
    std::vector<std::string> decodedValues_;
    void check(int status);
};
