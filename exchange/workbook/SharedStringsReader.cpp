/*
 * Reads the shared-strings part of a workbook into the builder's string pool, where a string's
 * index is its position in the table. Pieces of the part go through parsePiece(), which gathers
 * their strings locally, and the results are then added to the builder. If the cutting gives up
 * with ReadWhole, the strings added so far are taken back and the part is parsed again in one go.
 */
#include "exchange/workbook/SharedStringsReader.h"

#include "exchange/workbook/SaxParser.h"
#include "exchange/workbook/WorksheetBuilder.h"
#include "exchange/workbook/XlsxText.h"
#include "exchange/workbook/ZipPackage.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// The items of a shared-strings table, each handed to the sink whole.
class SharedStringsParser : public SaxParser {
public:
    using Sink = std::function<void(const std::u16string&)>;
    explicit SharedStringsParser(Sink sink) : sink_(std::move(sink)) {}

protected:
    void startElement(const char* name, const Attribute*, int) override {
        if (is(name, "si")) {
            inItem_ = true;
            text_.clear();
        } else if (is(name, "t")) {
            // Text counts inside an item and outside phonetic runs: runs "ab" and "c" with a
            // phonetic "x" between them give "abc".
            inText_ = inItem_ && phonetic_ == 0;
        } else if (is(name, "rPh")) {
            ++phonetic_;
        }
    }
    void endElement(const char* name) override {
        if (is(name, "t")) {
            inText_ = false;
        } else if (is(name, "rPh")) {
            --phonetic_;
        } else if (is(name, "si")) {
            // Decoded once the item is complete, because the parser may deliver text in several
            // calls and an escape could be split between them.
            decodeXmlEscapes(text_);
            // An item without text is handed over too, as an empty string; skipping it would shift
            // the index of the strings after it.
            sink_(text_);
            inItem_ = false;
        }
    }
    void characters(const char* text, std::size_t length) override {
        if (inText_) appendUtf8(text_, text, length);
    }

private:
    Sink sink_;
    bool inItem_ = false;
    bool inText_ = false;
    int phonetic_ = 0;
    std::u16string text_;
};

// The strings of one piece, one after another.
struct PieceStrings {
    std::u16string characters;
    // The end offset of each string in characters: "ab", "" and "c" are held as "abc" with ends 2,
    // 2 and 3.
    std::vector<std::size_t> ends;
};

PieceStrings parsePiece(std::string_view opening, std::string_view piece,
                        std::string_view closing) {
    PieceStrings strings;
    SharedStringsParser parser([&strings](const std::u16string& text) {
        strings.characters += text;
        strings.ends.push_back(strings.characters.size());
    });
    // Together the three parts must form a complete document, or finish() refuses the piece.
    for (std::string_view part : {opening, piece, closing})
        if (!part.empty()) parser.feed(part.data(), part.size());
    parser.finish();
    return strings;
}

}  // namespace

void readSharedStrings(ZipPackage& package, const QString& partName, WorksheetBuilder& builder,
                       const std::function<void()>& keepAlive, const XmlPieces::Sizes& sizes) {
    SaxParser::prepareLibrary();
    // Strings pooled earlier are kept on a fallback: with 10 before and 300 added by pieces, the
    // pool returns to 10 and the whole parse numbers on from there.
    const std::uint32_t before = builder.stringCount();
    try {
        XmlPieces::Cutting cutting;
        cutting.sizes = sizes;
        cutting.itemName = "si";
        cutting.anyPrefix = true;
        XmlPieces::Reader<PieceStrings> reader(
            &parsePiece,
            [&](PieceStrings& strings) {
                std::size_t start = 0;
                for (std::size_t end : strings.ends) {
                    builder.addString(strings.characters.data() + start, end - start);
                    start = end;
                }
            },
            cutting, keepAlive);
        package.read(partName, [&](const char* data, std::size_t length) {
            reader.feed(data, length);
            if (keepAlive) keepAlive();
        });
        reader.finish();
        return;
    } catch (const XmlPieces::ReadWhole&) {
        builder.dropStringsFrom(before);
    }
    SharedStringsParser whole(
        [&](const std::u16string& text) { builder.addString(text.data(), text.size()); });
    parsePart(package, partName, whole, keepAlive);
}
