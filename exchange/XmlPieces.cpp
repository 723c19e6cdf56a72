/*
 * Decides whether a growing XML text can be cut at all, and where. findOpening skips the prologue
 * and captures the root's start tag with its matching end tag; the reader calls it again with more
 * text while the state is Incomplete. Once it is Found, itemEndFrom gives the cut positions by
 * plain byte search, without parsing, and workerThreads sizes the pool.
 */
#include "exchange/XmlPieces.h"

namespace XmlPieces {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes from 0x80 up count, so multi-byte names pass whole. ':' is left out, so callers handle a
// prefix themselves.
bool isNameByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return lower;
}

// Whether the declaration names an encoding a byte-wise cut cannot split a
// character of (none named means UTF-8).
bool declaresCuttableEncoding(std::string_view declaration) {
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return true;
    at += 8;
    while (at < declaration.size() && (isSpace(declaration[at]) || declaration[at] == '=')) ++at;
    if (at >= declaration.size()) return false;
    const char quote = declaration[at];
    const std::size_t end = declaration.find(quote, at + 1);
    if (end == std::string_view::npos) return false;
    const std::string name = lowerAscii(declaration.substr(at + 1, end - at - 1));
    for (const char* cuttable : {"utf-8", "utf8", "gbk", "cp936", "gb18030", "gb2312"})
        if (name == cuttable) return true;
    return false;
}

}  // namespace

Opening findOpening(std::string_view text) {
    Opening opening;
    std::size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    for (;;) {
        while (i < text.size() && isSpace(text[i])) ++i;
        // One byte cannot tell "<!", "<?" and a start tag apart, so the state stays Incomplete
        // until more text comes.
        if (i + 1 >= text.size()) return opening;
        if (text[i] != '<' || text[i + 1] == '!') {
            opening.state = Opening::Uncuttable;
            return opening;
        }
        if (text[i + 1] != '?') break;
        const std::size_t end = text.find("?>", i);
        if (end == std::string_view::npos) return opening;
        if (text.substr(i, 5) == "<?xml" && !declaresCuttableEncoding(text.substr(i, end - i))) {
            opening.state = Opening::Uncuttable;
            return opening;
        }
        i = end + 2;
    }
    std::size_t nameEnd = i + 1;
    while (nameEnd < text.size() && (isNameByte(text[nameEnd]) || text[nameEnd] == ':')) ++nameEnd;
    // A '>' inside a quoted attribute value does not end the tag, as in <r a="x>y">.
    char quote = 0;
    for (std::size_t k = nameEnd; k < text.size(); ++k) {
        const char c = text[k];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            // An empty root <r/> holds no items, and a '<' with no name after it gives no end tag
            // to close pieces with.
            const bool empty = text[k - 1] == '/' || nameEnd == i + 1;
            opening.state = empty ? Opening::Uncuttable : Opening::Found;
            opening.text = std::string(text.substr(0, k + 1));
            opening.closing = "</" + std::string(text.substr(i + 1, nameEnd - i - 1)) + ">";
            return opening;
        }
    }
    return opening;
}

std::size_t itemEndFrom(std::string_view text, std::size_t from, const Cutting& cutting) {
    const std::string tail = std::string(cutting.itemName) + ">";
    // Steps back one tail so that a tag ending exactly at `from` is found: for "row>" and from =
    // 100 the search starts at 96.
    const std::size_t back = std::min(from, tail.size());
    for (std::size_t k = text.find(tail, from - back); k != std::string_view::npos;
         k = text.find(tail, k + 1)) {
        if (k >= 2 && text[k - 1] == '/' && text[k - 2] == '<') return k + tail.size();
        if (cutting.anyPrefix && k >= 1 && text[k - 1] == ':') {
            std::size_t m = k - 1;
            while (m > 0 && isNameByte(text[m - 1])) --m;
            // m < k - 1 demands a prefix of at least one byte: "</x:row>" ends an item, "</:row>"
            // does not.
            if (m >= 2 && m < k - 1 && text[m - 1] == '/' && text[m - 2] == '<')
                return k + tail.size();
        }
    }
    return std::string_view::npos;
}

// Without a set number, 4 cores give 3 threads, 1 core still gives 1, and 16 give 6.
int workerThreads(const Cutting& cutting) {
    return cutting.sizes.threads > 0 ? cutting.sizes.threads
                                     : std::clamp(QThread::idealThreadCount() - 1, 1, 6);
}

}  // namespace XmlPieces
