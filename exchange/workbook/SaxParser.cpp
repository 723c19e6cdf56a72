/*
 * Drives libxml2's push parser in C style callbacks and turns them into the virtual handler calls
 * of a derived class. feed() creates the context with the first data and passes the bytes on,
 * libxml2 calls back into Callbacks, and these reach the object through the context's _private
 * pointer. No exception may unwind through libxml2's C frames, so failures are parked in failure_
 * and raised_ while the parse stops. check() turns them into exceptions once libxml2 has returned.
 * finish() must follow the last feed(), as a document cut short shows itself only there.
 */
#include "exchange/workbook/SaxParser.h"

#include "exchange/workbook/WorkbookReadError.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstring>
#include <string_view>
#include <utility>

namespace {

// libxml2, substituting no entities, hands an ampersand of an attribute value
// (written &amp; or as a character reference) over as "&#38;", and every other
// reference already replaced: the ampersands are put back.
constexpr std::string_view kAmpersand = "&#38;";

}  // namespace

struct SaxParser::Callbacks {
    static SaxParser* self(void* context) {
        // The context was created with null user data, in which case libxml2 passes the parser
        // context itself to the callbacks; hence the first cast.
        return static_cast<SaxParser*>(static_cast<xmlParserCtxtPtr>(context)->_private);
    }
    // Runs a handler; what it raises is kept for feed() and stops the parse.
    template <class Handler>
    static void guarded(SaxParser* parser, Handler&& handler) {
        // Callbacks that still arrive after a failure are dropped, so a derived class sees no
        // further elements or text once one has failed.
        if (parser->failure_) return;
        try {
            handler();
        } catch (...) {
            parser->raised_ = std::current_exception();
            parser->fail("a handler failed");
        }
    }
    static void start(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*, int,
                      const xmlChar**, int count, int, const xmlChar** raw) {
        SaxParser* parser = self(context);
        guarded(parser, [&] {
            // The attributes point into libxml2's buffers or decodedValues_, so a handler must
            // copy what it needs beyond the startElement() call.
            parser->attributes_.resize(static_cast<std::size_t>(count));
            // Sized first: a value's text must not move once pointed to.
            if (parser->decodedValues_.size() < static_cast<std::size_t>(count))
                parser->decodedValues_.resize(static_cast<std::size_t>(count));
            std::size_t decoded = 0;
            for (int i = 0; i < count; ++i) {
                // The value is not null-terminated in libxml2's buffer: its length comes from the
                // end pointer, and handlers have to use that length.
                const xmlChar** a = raw + 5 * i;  // localname, prefix, URI, value, end
                const char* value = reinterpret_cast<const char*>(a[3]);
                std::size_t length = static_cast<std::size_t>(a[4] - a[3]);
                const std::string_view text(value, length);
                if (text.find(kAmpersand) != std::string_view::npos) {
                    std::string& plain = parser->decodedValues_[decoded++];
                    plain.clear();
                    // One pass, with a replaced ampersand not looked at again: a value written
                    // &amp;#38; arrives as "&#38;#38;" and becomes "&#38;", not "&".
                    for (std::size_t at = 0; at < text.size();) {
                        if (text.substr(at, kAmpersand.size()) == kAmpersand) {
                            plain += '&';
                            at += kAmpersand.size();
                        } else {
                            plain += text[at++];
                        }
                    }
                    value = plain.c_str();
                    length = plain.size();
                }
                parser->attributes_[static_cast<std::size_t>(i)] = {
                    reinterpret_cast<const char*>(a[0]), reinterpret_cast<const char*>(a[2]), value,
                    length};
            }
            parser->startElement(reinterpret_cast<const char*>(localName),
                                 parser->attributes_.data(), count);
        });
    }
    static void end(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*) {
        SaxParser* parser = self(context);
        guarded(parser, [&] { parser->endElement(reinterpret_cast<const char*>(localName)); });
    }
    static void text(void* context, const xmlChar* text, int length) {
        SaxParser* parser = self(context);
        guarded(parser, [&] {
            parser->characters(reinterpret_cast<const char*>(text),
                               static_cast<std::size_t>(length));
        });
    }
    static void doctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
        // Needs no guarded(), since fail() raises nothing itself.
        self(context)->fail("a document type declaration");
    }
    // libxml2 resolves the five predefined entities such as &lt; without asking here, so ordinary
    // escapes in text do not end the parse.
    static xmlEntityPtr entity(void* context, const xmlChar*) {
        self(context)->fail("an entity reference");
        return nullptr;
    }
};

void SaxParser::prepareLibrary() { xmlInitParser(); }

SaxParser::SaxParser() { prepareLibrary(); }

SaxParser::~SaxParser() {
    if (context_) {
        auto* context = static_cast<xmlParserCtxtPtr>(context_);
        xmlFreeParserCtxt(context);
    }
}

// Keeps the first reason. The pointer is stored, not the text, so a reason must outlive the
// parser, as a string literal does.
void SaxParser::fail(const char* reason) {
    if (!failure_) failure_ = reason;
    if (context_) xmlStopParser(static_cast<xmlParserCtxtPtr>(context_));
}

void SaxParser::check(int status) {
    // Comes before failure_, because guarded() sets both: the other way round, the handler's own
    // exception would be lost behind "a handler failed". The exchange empties raised_, while
    // failure_ stays set, so a later call is still refused.
    if (raised_) std::rethrow_exception(std::exchange(raised_, nullptr));
    if (failure_) refuseWorkbook(QStringLiteral("XML: %1").arg(QString::fromUtf8(failure_)));
    if (status != 0) {
        const xmlError* error = xmlCtxtGetLastError(static_cast<xmlParserCtxtPtr>(context_));
        refuseWorkbook(QStringLiteral("XML: %1").arg(
            error && error->message ? QString::fromUtf8(error->message).trimmed()
                                    : QStringLiteral("not well-formed")));
    }
}

void SaxParser::feed(const char* data, std::size_t length) {
    if (!context_) {
        xmlSAXHandler handler;
        // Callbacks left null are skipped by libxml2; as none of its own tree-building ones is
        // set, memory does not grow with a document tree.
        std::memset(&handler, 0, sizeof handler);
        handler.initialized = XML_SAX2_MAGIC;
        handler.startElementNs = &Callbacks::start;
        handler.endElementNs = &Callbacks::end;
        handler.characters = &Callbacks::text;
        handler.ignorableWhitespace = &Callbacks::text;
        handler.cdataBlock = &Callbacks::text;
        handler.internalSubset = &Callbacks::doctype;
        handler.externalSubset = &Callbacks::doctype;
        handler.getEntity = &Callbacks::entity;
        handler.getParameterEntity = &Callbacks::entity;
        auto* context = xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr);
        if (!context) refuseWorkbook(QStringLiteral("XML: no parser"));
        // Set before the first chunk is parsed, since self() and fail() rely on both pointers
        // during callbacks.
        context->_private = this;
        context_ = context;
        // No network, no entity substitution, no DTD loading; libxml2's
        // own limits on text and nesting stay on.
        xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    }
    auto* context = static_cast<xmlParserCtxtPtr>(context_);
    while (length > 0) {
        // xmlParseChunk() takes an int, so longer input goes in steps of at most 1 GiB: 3 GiB take
        // three calls.
        const int step = length > (1u << 30) ? (1 << 30) : static_cast<int>(length);
        check(xmlParseChunk(context, data, step, 0));
        data += step;
        length -= static_cast<std::size_t>(step);
    }
}

void SaxParser::finish() {
    if (!context_) refuseWorkbook(QStringLiteral("XML: an empty part"));
    // The last argument ends the input, which makes libxml2 report elements still open.
    check(xmlParseChunk(static_cast<xmlParserCtxtPtr>(context_), nullptr, 0, 1));
    auto* context = static_cast<xmlParserCtxtPtr>(context_);
    if (!context->wellFormed) refuseWorkbook(QStringLiteral("XML: not well-formed"));
}
