/*
 * Sends HEAD and POST requests with libcurl on a worker thread while the caller's thread runs an
 * event loop, so a call blocks its caller but windows stay responsive. Head and Post set up the
 * request, and perform adds the common options, starts the worker and gathers the response.
 * Progress travels from the worker through a locked queue to the caller's thread, where the
 * handlers run. An abort goes the other way, as an atomic flag and a wakeup. Requests of one
 * client share cookies without lock functions, so they must not overlap on different threads.
 */
#include "reporting/BureauClient.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>
#include <csignal>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// How often the caller's abort request is looked at.
constexpr int kAbortPollMs = 10;

// libcurl expects an encoded address; tolerant parsing turns a space inside it into %20, for
// instance.
QByteArray encodedUrl(const QString& url) {
    return QUrl(url.trimmed(), QUrl::TolerantMode).toEncoded();
}

// Reporting every byte as taken lets the transfer go on; a smaller count would make libcurl fail
// it. Without a callback the body would go to standard output.
size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

// One request: its easy handle, what the worker saw and what it hands over.
struct BureauClient::Transfer {
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    CURLM* multi = curl_multi_init();
    // Set on the caller's thread and read by the worker.
    std::atomic<bool> abort{false};

    // Filled by the worker only.
    QByteArray statusLine;
    // perform reads these only after joining the worker, so they need no lock.
    QByteArrayList headerLines;
    bool headerEnded = false;
    // Starting at -1 makes even a first count of 0 differ, so it is reported.
    qint64 sent = -1, receiving = -1, received = -1;
    bool writeBegun = false, readBegun = false;

    // Events from the worker, delivered in order on the caller's thread.
    std::mutex mutex;
    // Guarded by the mutex, unlike the delivering flag, which only the receiver's thread touches.
    std::deque<std::function<void()>> pending;
    QObject* receiver = nullptr;
    bool delivering = false;
    const Events* events = nullptr;
    std::function<void()> askAbort;

    // perform has already detached the easy handle from the multi handle. The header list goes
    // last because the easy handle refers to it.
    ~Transfer() {
        curl_multi_cleanup(multi);
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }

    void post(std::function<void()> event) {
        {
            std::lock_guard lock(mutex);
            pending.push_back(std::move(event));
        }
        // Queued, so deliver runs on the receiver's thread. One call may drain several events; the
        // calls left over then find the queue empty.
        QMetaObject::invokeMethod(
            receiver, [this] { deliver(); }, Qt::QueuedConnection);
    }

    // A handler may let events run (the window's abort button): the events
    // that arrive meanwhile wait until it has returned.
    void deliver() {
        if (delivering) return;
        delivering = true;
        for (;;) {
            std::function<void()> event;
            {
                // The lock covers only taking the event out, so the worker can post while a
                // handler runs.
                std::lock_guard lock(mutex);
                if (pending.empty()) break;
                event = std::move(pending.front());
                pending.pop_front();
            }
            event();
        }
        delivering = false;
    }

    void beginEvent(WorkMode mode, qint64 expected) {
        if (events->workBegin) events->workBegin(mode, expected);
        // Asking after each event lets an abort made in the handler act at once, without waiting
        // for the timer.
        askAbort();
    }
    void workEvent(WorkMode mode, qint64 count) {
        if (events->work) events->work(mode, count);
        askAbort();
    }

    static size_t header(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        QByteArray line(data, qsizetype(size * count));
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        // Every response, a redirect's included, begins with its own status line. After "HTTP/1.1
        // 302 Found" and then "HTTP/1.1 200 OK" only the lines of the second remain. Lines
        // arriving after the blank line, such as trailers, are left out.
        if (line.startsWith("HTTP/")) {
            transfer->statusLine = line;
            transfer->headerLines.clear();
            transfer->headerEnded = false;
        } else if (line.isEmpty()) {
            transfer->headerEnded = true;
        } else if (!transfer->headerEnded) {
            transfer->headerLines << line;
        }
        return size * count;
    }
};

BureauClient::BureauClient() : cookies_(nullptr) {
    // libcurl's global setup has to come before its other calls.
    InitOnce();
    cookies_ = curl_share_init();
    curl_share_setopt(cookies_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

// No handle may still use the share here; each Transfer ends with the request that made it.
BureauClient::~BureauClient() { curl_share_cleanup(cookies_); }

BureauClient& BureauClient::ofTheRun() {
    static BureauClient client;
    return client;
}

void BureauClient::InitOnce() {
    static const bool done = [] {
        // Writing to a connection the other side has closed would otherwise end the whole program.
        std::signal(SIGPIPE, SIG_IGN);
        return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }();
    Q_UNUSED(done);
}

BureauClient::Response BureauClient::Head(const QString& url, const Events& events) {
    Transfer transfer;
    // libcurl copies string options, so the temporary may go at the end of the statement.
    curl_easy_setopt(transfer.easy, CURLOPT_URL, encodedUrl(url).constData());
    curl_easy_setopt(transfer.easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(transfer.easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    return perform(transfer, events);
}

BureauClient::Response BureauClient::Post(const QString& url, const QByteArray& contentType,
                                          const QByteArray& body, const Events& events) {
    Transfer transfer;
    curl_easy_setopt(transfer.easy, CURLOPT_URL, encodedUrl(url).constData());
    curl_easy_setopt(transfer.easy, CURLOPT_POST, 1L);
    // The body, by contrast, is not copied. It must live until the transfer ends, which holds
    // because perform returns only after that.
    curl_easy_setopt(transfer.easy, CURLOPT_POSTFIELDS, body.constData());
    // With the size given, zero bytes inside the package don't cut it short.
    curl_easy_setopt(transfer.easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(transfer.easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    // A redirected upload goes on as a POST with its package, never as a GET.
    curl_easy_setopt(transfer.easy, CURLOPT_POSTREDIR, long(CURL_REDIR_POST_ALL));
    // On a kept-alive connection that the server has dropped, libcurl would
    // send the whole upload a second time.
    curl_easy_setopt(transfer.easy, CURLOPT_FRESH_CONNECT, 1L);
    // Nor is this connection kept for a later request.
    curl_easy_setopt(transfer.easy, CURLOPT_FORBID_REUSE, 1L);
    transfer.headers =
        curl_slist_append(transfer.headers, QByteArray("Content-Type: " + contentType).constData());
    // A name without a value tells libcurl to leave that header out, so the upload doesn't wait
    // for the server's go-ahead.
    transfer.headers = curl_slist_append(transfer.headers, "Expect:");
    return perform(transfer, events);
}

BureauClient::Response BureauClient::perform(Transfer& transfer, const Events& events) {
    CURL* easy = transfer.easy;
    transfer.headers = curl_slist_append(transfer.headers, QByteArray("Accept: ") + Accept);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, UserAgent);
    // Keeps libcurl from using signals for its timeouts, which is unsuitable with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // never one from the environment
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 15L);
    curl_easy_setopt(easy, CURLOPT_SHARE, cookies_);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the cookie engine, in memory
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discardBody);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    // libcurl calls the progress function only with this switched off.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(
        easy, CURLOPT_XFERINFOFUNCTION,
        +[](void* self, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
            curl_off_t uploaded) -> int {
            auto* t = static_cast<Transfer*>(self);
            // A nonzero result makes libcurl stop the transfer.
            if (t->abort) return 1;
            if (!t->writeBegun && uploadTotal > 0) {
                t->writeBegun = true;
                t->post([t, uploadTotal] { t->beginEvent(WorkMode::Write, uploadTotal); });
            }
            // libcurl calls this repeatedly even when nothing moved, so only changes are posted.
            // With 50000 bytes to send, counts of 0, 0 and 16384 give a begin of 50000, then work
            // events for 0 and 16384.
            if (t->writeBegun && uploaded != t->sent) {
                t->sent = uploaded;
                t->post([t, uploaded] { t->workEvent(WorkMode::Write, uploaded); });
            }
            // The total is 0 while the server's length is unknown; reading then begins with the
            // first byte and an expected size of 0.
            if (!t->readBegun && (downloadTotal > 0 || downloaded > 0)) {
                t->readBegun = true;
                t->post([t, downloadTotal] { t->beginEvent(WorkMode::Read, downloadTotal); });
            }
            if (t->readBegun && downloaded != t->received) {
                t->received = downloaded;
                t->post([t, downloaded] { t->workEvent(WorkMode::Read, downloaded); });
            }
            return 0;
        });
    curl_multi_add_handle(transfer.multi, easy);

    // Created on the calling thread, so events are delivered there. It and the fields set below
    // must be ready before the worker starts posting.
    QObject receiver;
    transfer.receiver = &receiver;
    transfer.events = &events;
    QEventLoop loop;
    const auto askAbort = [&] {
        if (!transfer.abort && events.aborted && events.aborted()) {
            transfer.abort = true;
            // The worker may be asleep in curl_multi_poll for up to a second; this wakes it at
            // once.
            curl_multi_wakeup(transfer.multi);
        }
    };
    transfer.askAbort = askAbort;
    QTimer abortPoll;
    // Covers the stretches without progress events, such as connecting or waiting for the answer.
    QObject::connect(&abortPoll, &QTimer::timeout, &receiver, askAbort);
    abortPoll.start(kAbortPollMs);

    CURLcode result = CURLE_OK;
    std::thread worker([&] {
        int running = 1;
        while (!transfer.abort) {
            if (curl_multi_perform(transfer.multi, &running) != CURLM_OK || !running) break;
            curl_multi_poll(transfer.multi, nullptr, 0, 1000, nullptr);
        }
        int left = 0;
        // Holds only if libcurl reports no finished transfer below.
        result = transfer.abort ? CURLE_ABORTED_BY_CALLBACK : CURLE_RECV_ERROR;
        while (CURLMsg* message = curl_multi_info_read(transfer.multi, &left))
            if (message->msg == CURLMSG_DONE) result = message->data.result;
        // Goes through the same queue as the progress events, so the loop ends only after the
        // earlier ones were handled.
        transfer.post([&loop] { loop.quit(); });
    });
    loop.exec();
    // Only after this may the result and the header fields be read, as the worker writes them
    // without a lock.
    worker.join();
    abortPoll.stop();
    curl_multi_remove_handle(transfer.multi, easy);

    Response response;
    response.aborted = transfer.abort;
    // An abort wins even if the transfer finished at the same moment. A status such as 404 still
    // counts as completed; the caller has to look at the status.
    response.completed = result == CURLE_OK && !transfer.abort;
    if (!response.completed)
        response.error = transfer.abort ? QStringLiteral("aborted")
                                        : QString::fromUtf8(curl_easy_strerror(result));
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    // The method of the last request, which a redirect may have changed.
    const char* method = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_METHOD, &method) == CURLE_OK && method)
        response.method = method;
    response.statusLine = transfer.statusLine;
    response.headerLines = transfer.headerLines;
    return response;
}
