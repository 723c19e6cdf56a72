#pragma once

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

// A large XML document whose root holds a long run of like items, cut
// between items into pieces that each parse as a document of their own: the
// document's opening (up to the end of the root's start tag) repeated before
// every later piece, the root closed after every earlier one. The pieces are
// parsed side by side and their results taken in the document's order.
//
// A cut can only go wrong inside markup that hides an item's end tag (a
// comment, CDATA, an instruction) or below the root's children; the piece
// before such a cut then ends inside that markup and does not parse. Any
// piece that does not parse means the cutting is off, and the document is to
// be read in one piece, whose result or error is the document's own.
namespace XmlPieces {

struct Sizes {
    // Pieces of about this size, cut at the next item end.
    std::size_t pieceBytes = 1u << 20;
    // Worker threads; 0 for one fewer than the machine's cores, at most 6.
    int threads = 0;
};

struct Cutting {
    Sizes sizes;
    // The items' name, and whether "</prefix:name>" also ends one.
    std::string_view itemName;
    bool anyPrefix = false;
};

// Raised from feed() and finish(): read the whole document in one piece
// instead. The results taken so far are to be forgotten.
struct ReadWhole {};

struct Opening {
    enum State { Incomplete, Uncuttable, Found } state = Incomplete;
    std::string text;     // up to the end of the root's start tag
    std::string closing;  // the root's end tag
};

// Only a document in UTF-8 or GBK (or its kin, where no byte of a tag occurs
// inside a character) whose prologue holds nothing but processing
// instructions is cut.
Opening findOpening(std::string_view text);

// The position just past the first end tag of an item that ends at or after
// `from`; npos when there is none.
std::size_t itemEndFrom(std::string_view text, std::size_t from, const Cutting& cutting);

int workerThreads(const Cutting& cutting);

template <class Result>
class Reader {
public:
    // Parses the opening (empty for the first piece), the piece and the
    // closing (empty for the last) as one document; throws when it does not
    // parse. Runs on a worker thread, or on the calling one when the whole
    // document is one piece.
    using Parse = std::function<Result(std::string_view opening, std::string_view piece,
                                       std::string_view closing)>;
    // Takes a piece's result, in order, on the calling thread.
    using Take = std::function<void(Result&)>;

    Reader(Parse parse, Take take, const Cutting& cutting, std::function<void()> keepAlive = {})
        : parse_(std::move(parse)),
          take_(std::move(take)),
          cutting_(cutting),
          keepAlive_(std::move(keepAlive)),
          pieceBytes_(std::max<std::size_t>(1, cutting.sizes.pieceBytes)) {
        const int threads = workerThreads(cutting_);
        pool_.setMaxThreadCount(threads);
        mostInFlight_ = 2 * static_cast<std::size_t>(threads);
    }
    ~Reader() { pool_.waitForDone(); }

    void feed(const char* data, std::size_t length) {
        pending_.append(data, length);
        if (opening_.state != Opening::Found) {
            opening_ = findOpening(pending_);
            if (opening_.state == Opening::Uncuttable ||
                (opening_.state == Opening::Incomplete && pending_.size() > kMostOpening))
                throw ReadWhole{};
            if (opening_.state == Opening::Incomplete) return;
        }
        while (pending_.size() >= pieceBytes_) {
            const std::size_t from =
                std::max(pieceBytes_, first_ ? opening_.text.size() : std::size_t(0));
            const std::size_t cut = itemEndFrom(pending_, from, cutting_);
            if (cut == std::string_view::npos) {
                if (pending_.size() > std::max<std::size_t>(4 * pieceBytes_, 1u << 20))
                    throw ReadWhole{};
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
        if (first_) {
            // One piece: the whole document, parsed here.
            Result result = parse_({}, pending_, {});
            take_(result);
            return;
        }
        submit(std::move(pending_), true);
        takeFinished(0);
    }

private:
    static constexpr std::size_t kMostOpening = 64 * 1024;

    struct Parsed {
        bool ok = false;
        Result result{};
    };

    void submit(std::string piece, bool last) {
        auto promise = std::make_shared<std::promise<Parsed>>();
        inFlight_.push_back(promise->get_future());
        std::string opening = first_ ? std::string() : opening_.text;
        std::string closing = last ? std::string() : opening_.closing;
        first_ = false;
        pool_.start([parse = parse_, promise, opening = std::move(opening),
                     closing = std::move(closing), piece = std::move(piece)]() mutable {
            Parsed parsed;
            try {
                parsed.result = parse(opening, piece, closing);
                parsed.ok = true;
            } catch (...) {
                parsed.ok = false;
            }
            std::string().swap(piece);
            promise->set_value(std::move(parsed));
        });
    }

    // Takes the results of the pieces parsed, in order, until no more than
    // `leaveRunning` are left; waits for the oldest while more are.
    void takeFinished(std::size_t leaveRunning) {
        using namespace std::chrono_literals;
        while (!inFlight_.empty()) {
            std::future<Parsed>& oldest = inFlight_.front();
            if (inFlight_.size() <= leaveRunning &&
                oldest.wait_for(0s) != std::future_status::ready)
                return;
            while (oldest.wait_for(20ms) != std::future_status::ready)
                if (keepAlive_) keepAlive_();
            Parsed parsed = oldest.get();
            inFlight_.pop_front();
            if (!parsed.ok) throw ReadWhole{};
            take_(parsed.result);
        }
    }

    Parse parse_;
    Take take_;
    Cutting cutting_;
    std::function<void()> keepAlive_;
    std::size_t pieceBytes_;
    std::size_t mostInFlight_ = 2;
    std::string pending_;
    Opening opening_;
    bool first_ = true;
    std::deque<std::future<Parsed>> inFlight_;
    QThreadPool pool_;  // last: destroyed first, waiting for its pieces
};

}  // namespace XmlPieces
