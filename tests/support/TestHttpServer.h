#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

// An HTTP server on 127.0.0.1, on threads of its own, for the tests of the
// upload: it records every request byte for byte and answers as the test
// tells it.
class TestHttpServer {
public:
    struct Request {
        int connection = 0;  // the connection it came on, counted from 1
        QByteArray raw;      // every byte as received
        QByteArray method;
        QByteArray target;
        QByteArray version;
        QByteArrayList headerLines;  // without line ends, in order
        QByteArray body;

        // The value of the first header of that name (letter case ignored).
        QByteArray header(const QByteArray& name) const;
        // The header names, in order.
        QByteArrayList headerNames() const;
    };

    struct Answer {
        QByteArray bytes;        // sent as they are
        bool hold = false;       // answers nothing; waits until the client goes away
        bool drop = false;       // closes the connection without an answer
        bool keepAlive = false;  // reads a next request on the same connection
    };
    using Handler = std::function<Answer(const Request&)>;

    explicit TestHttpServer(Handler handler);
    ~TestHttpServer();

    quint16 port() const { return port_; }
    // http://127.0.0.1:port followed by the target.
    QString url(const QString& target) const;

    QList<Request> requests() const;
    int connections() const { return connections_; }
    // Connections whose client has gone while the server held them.
    int clientsGone() const { return clientsGone_; }

    // A complete response.
    static Answer reply(int status, const QByteArray& reason, const QByteArrayList& headers = {},
                        const QByteArray& body = {});

private:
    void acceptLoop();
    void serve(int socket, int connection);
    bool waitReadable(int socket);

    Handler handler_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> clientsGone_{0};
    mutable std::mutex mutex_;
    QList<Request> requests_;
    std::list<std::thread> workers_;
    std::thread acceptor_;
};
