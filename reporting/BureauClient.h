#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <functional>

// libcurl's share handle (CURLSH).
using CurlShare = void;

// The HTTP client of the upload: a HEAD to see that the server answers and
// the POST of a package. A request runs on a worker thread while the caller
// waits in a local event loop, so windows stay alive; the transfer events
// reach the caller on its own thread, in order. Cookies received are kept
// for the client's life (the program run) and sent back.
class BureauClient {
public:
    enum class WorkMode { Read, Write };

    struct Events {
        // The transfer begins to send (Write) or to receive (Read) a known
        // number of bytes, and how many have passed so far.
        std::function<void(WorkMode, qint64 expected)> workBegin;
        std::function<void(WorkMode, qint64 count)> work;
        // Asked on the caller's thread while the request runs; true stops it.
        std::function<bool()> aborted;
    };

    struct Response {
        // A whole response arrived (any status).
        bool completed = false;
        bool aborted = false;
        QString error;
        long status = 0;
        // The method of the final request: a redirect may have changed it.
        QByteArray method;
        // The final response's status line and header lines, without line
        // ends; trailer lines after a chunked body are not among them.
        QByteArray statusLine;
        QByteArrayList headerLines;

        QByteArray headerText() const { return headerLines.join("\r\n"); }
    };

    static constexpr const char* UserAgent = "Mozilla/3.0 (compatible; Indy Library)";
    static constexpr const char* Accept = "application/x-zip-compressed, */*";

    BureauClient();
    ~BureauClient();
    BureauClient(const BureauClient&) = delete;
    BureauClient& operator=(const BureauClient&) = delete;

    // The client of the program run.
    static BureauClient& ofTheRun();
    // Sets libcurl up once for the process (and ignores SIGPIPE).
    static void InitOnce();

    Response Head(const QString& url, const Events& events);
    Response Post(const QString& url, const QByteArray& contentType, const QByteArray& body,
                  const Events& events);

private:
    struct Transfer;
    Response perform(Transfer& transfer, const Events& events);

    CurlShare* cookies_;
};
