/*
 * Serves HTTP on a loopback port with one accepting thread and one more thread per connection.
 * Each worker cuts requests out of the bytes it receives, stores them in requests_ under the
 * mutex, calls the handler and then sends, holds or drops as the Answer says. Waits for input go
 * through waitReadable, which polls in short slices so that setting stopping_ wakes idle threads.
 * The handler runs on the worker threads, so several connections can be inside it at once.
 */
#include "tests/support/TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr int kPollMs = 20;

bool sendAll(int socket, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, so the loop continues from there. MSG_NOSIGNAL
        // makes a client that has gone an error return instead of a SIGPIPE that would end the
        // test process.
        const ssize_t n =
            ::send(socket, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}

}  // namespace

QByteArray TestHttpServer::Request::header(const QByteArray& name) const {
    for (const QByteArray& line : headerLines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

QByteArrayList TestHttpServer::Request::headerNames() const {
    QByteArrayList names;
    for (const QByteArray& line : headerLines) names << line.left(line.indexOf(':'));
    return names;
}

TestHttpServer::TestHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below reads back which one it took.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0)
        qFatal("test server: cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
    stopping_ = true;
    // The acceptor is the only thread that appends to workers_, so once it is joined the list can
    // be walked without a lock.
    acceptor_.join();
    for (std::thread& worker : workers_) worker.join();
    ::close(listener_);
}

QString TestHttpServer::url(const QString& target) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(target);
}

QList<TestHttpServer::Request> TestHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

TestHttpServer::Answer TestHttpServer::reply(int status, const QByteArray& reason,
                                             const QByteArrayList& headers,
                                             const QByteArray& body) {
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    for (const QByteArray& header : headers) bytes += header + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return {bytes};
}

bool TestHttpServer::waitReadable(int socket) {
    pollfd entry{socket, POLLIN, 0};
    while (!stopping_) {
        // The timeout bounds how long a change of stopping_ goes unnoticed; a timeout or an
        // interrupted call simply polls again.
        const int ready = ::poll(&entry, 1, kPollMs);
        if (ready > 0) return true;
    }
    return false;
}

void TestHttpServer::acceptLoop() {
    while (waitReadable(listener_)) {
        const int socket = ::accept(listener_, nullptr, nullptr);
        if (socket < 0) continue;
        const int connection = ++connections_;
        workers_.emplace_back([this, socket, connection] {
            serve(socket, connection);
            ::close(socket);
        });
    }
}

void TestHttpServer::serve(int socket, int connection) {
    QByteArray received;
    char chunk[65536];
    const auto readMore = [&] {
        if (!waitReadable(socket)) return false;
        const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        received.append(chunk, n);
        return true;
    };
    for (;;) {
        qsizetype end;
        // The buffer is searched before reading, because the last read may already have brought
        // the next request's head.
        while ((end = received.indexOf("\r\n\r\n")) < 0)
            if (!readMore()) return;
        Request request;
        request.connection = connection;
        const QByteArrayList lines = received.left(end).split('\n');
        const QByteArrayList first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        request.version = first.value(2);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            if (line.endsWith('\r')) line.chop(1);
            request.headerLines << line;
        }
        // A missing length converts to 0, so the request then ends at its blank line. With the
        // blank line found at 100 and a length of 20, the body starts at 104 and total is 124.
        const qsizetype length = request.header("Content-Length").toLongLong();
        const qsizetype total = end + 4 + length;
        while (received.size() < total)
            if (!readMore()) return;
        request.raw = received.left(total);
        request.body = received.mid(end + 4, length);
        received.remove(0, total);
        {
            // Recorded before the handler runs, so a client that has its answer can count on
            // finding the request in requests().
            std::lock_guard lock(mutex_);
            requests_ << request;
        }
        const Answer answer = handler_(request);
        if (answer.drop) return;
        if (answer.hold) {
            // Until the client closes its end (or the test ends).
            while (waitReadable(socket)) {
                // Bytes that still arrive are thrown away. Only a closed or failed connection
                // counts as a client gone, not the end of the server.
                if (::recv(socket, chunk, sizeof chunk, 0) <= 0) {
                    ++clientsGone_;
                    return;
                }
            }
            return;
        }
        if (!sendAll(socket, answer.bytes) || !answer.keepAlive) return;
    }
}
