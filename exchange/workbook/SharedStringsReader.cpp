#include "exchange/workbook/SharedStringsReader.h"

#include "exchange/workbook/SaxParser.h"
#include "exchange/workbook/WorksheetBuilder.h"
#include "exchange/workbook/XlsxText.h"
#include "exchange/workbook/ZipPackage.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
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
            decodeXmlEscapes(text_);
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

// The opening of a document up to the end of its root's start tag, which
// every later piece repeats, and the end tag that closes a piece. Only a
// UTF-8 document whose prologue holds nothing but processing instructions
// (its declaration among them) is cut.
struct Opening {
    enum State { Incomplete, Uncuttable, Found } state = Incomplete;
    std::string text;
    std::string closing;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isNameByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

// Whether the declaration names UTF-8 (or no encoding, which means UTF-8).
bool declaresUtf8(std::string_view declaration) {
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return true;
    at += 8;
    while (at < declaration.size() && (isSpace(declaration[at]) || declaration[at] == '=')) ++at;
    if (at >= declaration.size()) return false;
    const char quote = declaration[at];
    const std::size_t end = declaration.find(quote, at + 1);
    if (end == std::string_view::npos) return false;
    std::string name(declaration.substr(at + 1, end - at - 1));
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return name == "utf-8" || name == "utf8";
}

Opening findOpening(std::string_view text) {
    Opening opening;
    std::size_t i = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    for (;;) {
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i + 1 >= text.size()) return opening;
        if (text[i] != '<' || text[i + 1] == '!') {
            opening.state = Opening::Uncuttable;
            return opening;
        }
        if (text[i + 1] != '?') break;
        const std::size_t end = text.find("?>", i);
        if (end == std::string_view::npos) return opening;
        if (text.substr(i, 5) == "<?xml" && !declaresUtf8(text.substr(i, end - i))) {
            opening.state = Opening::Uncuttable;
            return opening;
        }
        i = end + 2;
    }
    std::size_t nameEnd = i + 1;
    while (nameEnd < text.size() && (isNameByte(text[nameEnd]) || text[nameEnd] == ':')) ++nameEnd;
    char quote = 0;
    for (std::size_t k = nameEnd; k < text.size(); ++k) {
        const char c = text[k];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            const bool empty = text[k - 1] == '/' || nameEnd == i + 1;
            opening.state = empty ? Opening::Uncuttable : Opening::Found;
            opening.text = std::string(text.substr(0, k + 1));
            opening.closing = "</" + std::string(text.substr(i + 1, nameEnd - i - 1)) + ">";
            return opening;
        }
    }
    return opening;
}

// The position just after the first end tag of an item ("</si>" or
// "</prefix:si>") that ends at or after `from`; npos when there is none yet.
std::size_t itemEndFrom(std::string_view text, std::size_t from) {
    for (std::size_t k = text.find("si>", from >= 3 ? from - 3 : 0); k != std::string_view::npos;
         k = text.find("si>", k + 1)) {
        if (k >= 2 && text[k - 1] == '/' && text[k - 2] == '<') return k + 3;
        if (k >= 1 && text[k - 1] == ':') {
            std::size_t m = k - 1;
            while (m > 0 && isNameByte(text[m - 1])) --m;
            if (m >= 2 && m < k - 1 && text[m - 1] == '/' && text[m - 2] == '<') return k + 3;
        }
    }
    return std::string_view::npos;
}

// The strings of one piece, one after another.
struct PieceStrings {
    bool parsed = false;
    std::u16string characters;
    std::vector<std::size_t> ends;
};

// Raised when a piece does not parse on its own: the cut fell inside markup.
struct PieceFailed {};

class PieceReader {
public:
    PieceReader(WorksheetBuilder& builder, const std::function<void()>& keepAlive,
                const SharedStringsReading& reading)
        : builder_(builder),
          keepAlive_(keepAlive),
          pieceBytes_(std::max<std::size_t>(1, reading.pieceBytes)) {
        const int threads = reading.threads > 0 ? reading.threads
                                                : std::clamp(QThread::idealThreadCount() - 1, 1, 6);
        pool_.setMaxThreadCount(threads);
        mostInFlight_ = 2 * static_cast<std::size_t>(threads);
    }

    void feed(const char* data, std::size_t length) {
        if (whole_) return whole_->feed(data, length);
        pending_.append(data, length);
        if (opening_.state != Opening::Found) {
            opening_ = findOpening(pending_);
            if (opening_.state == Opening::Uncuttable ||
                (opening_.state == Opening::Incomplete && pending_.size() > kMostOpening))
                return readRestWhole();
            if (opening_.state == Opening::Incomplete) return;
        }
        while (pending_.size() >= pieceBytes_) {
            const std::size_t from = std::max(pieceBytes_, first_ ? opening_.text.size() : 0);
            const std::size_t cut = itemEndFrom(pending_, from);
            if (cut == std::string_view::npos) {
                if (pending_.size() > std::max<std::size_t>(4 * pieceBytes_, 1u << 20))
                    readRestWhole();
                return;
            }
            std::string piece = std::move(pending_);
            pending_.assign(piece, cut);
            piece.resize(cut);
            submit(std::move(piece), false);
            takeFinished(mostInFlight_);
        }
    }

    void finish() {
        if (!whole_ && (first_ || opening_.state != Opening::Found)) readRestWhole();
        if (whole_) return whole_->finish();
        submit(std::move(pending_), true);
        takeFinished(0);
    }

private:
    static constexpr std::size_t kMostOpening = 64 * 1024;

    void submit(std::string piece, bool last) {
        auto strings = std::make_shared<PieceStrings>();
        auto parser = std::make_shared<SharedStringsParser>([strings](const std::u16string& text) {
            strings->characters += text;
            strings->ends.push_back(strings->characters.size());
        });
        auto promise = std::make_shared<std::promise<PieceStrings>>();
        inFlight_.push_back(promise->get_future());
        const std::string opening = first_ ? std::string() : opening_.text;
        const std::string closing = last ? std::string() : opening_.closing;
        first_ = false;
        pool_.start([=, piece = std::move(piece)]() mutable {
            try {
                if (!opening.empty()) parser->feed(opening.data(), opening.size());
                parser->feed(piece.data(), piece.size());
                if (!closing.empty()) parser->feed(closing.data(), closing.size());
                parser->finish();
                strings->parsed = true;
            } catch (...) {
                strings->parsed = false;
            }
            parser.reset();
            std::string().swap(piece);
            promise->set_value(std::move(*strings));
        });
    }

    // Pools the strings of the pieces parsed, in order, until no more than
    // `leaveRunning` are left; waits for the oldest while more are.
    void takeFinished(std::size_t leaveRunning) {
        using namespace std::chrono_literals;
        while (!inFlight_.empty()) {
            std::future<PieceStrings>& oldest = inFlight_.front();
            if (inFlight_.size() <= leaveRunning &&
                oldest.wait_for(0s) != std::future_status::ready)
                return;
            while (oldest.wait_for(20ms) != std::future_status::ready)
                if (keepAlive_) keepAlive_();
            const PieceStrings strings = oldest.get();
            inFlight_.pop_front();
            if (!strings.parsed) throw PieceFailed{};
            std::size_t start = 0;
            for (std::size_t end : strings.ends) {
                builder_.addString(strings.characters.data() + start, end - start);
                start = end;
            }
        }
    }

    // The rest of the part in one parse: for a document that cannot be cut,
    // or a run without items to cut after.
    void readRestWhole() {
        takeFinished(0);
        whole_ = std::make_unique<SharedStringsParser>(
            [this](const std::u16string& text) { builder_.addString(text.data(), text.size()); });
        if (!first_) whole_->feed(opening_.text.data(), opening_.text.size());
        whole_->feed(pending_.data(), pending_.size());
        std::string().swap(pending_);
    }

    WorksheetBuilder& builder_;
    const std::function<void()>& keepAlive_;
    const std::size_t pieceBytes_;
    std::size_t mostInFlight_ = 2;
    std::string pending_;
    Opening opening_;
    bool first_ = true;
    std::unique_ptr<SharedStringsParser> whole_;
    std::deque<std::future<PieceStrings>> inFlight_;
    QThreadPool pool_;  // last: destroyed first, waiting for its pieces
};

}  // namespace

void readSharedStrings(ZipPackage& package, const QString& partName, WorksheetBuilder& builder,
                       const std::function<void()>& keepAlive,
                       const SharedStringsReading& reading) {
    const std::uint32_t before = builder.stringCount();
    try {
        PieceReader reader(builder, keepAlive, reading);
        package.read(partName, [&](const char* data, std::size_t length) {
            reader.feed(data, length);
            if (keepAlive) keepAlive();
        });
        reader.finish();
        return;
    } catch (const PieceFailed&) {
        builder.dropStringsFrom(before);
    }
    SharedStringsParser whole(
        [&](const std::u16string& text) { builder.addString(text.data(), text.size()); });
    parsePart(package, partName, whole, keepAlive);
}
