/*
 * Runs BureauClient against local test servers and checks both sides: what the client reports and
 * what arrived at the server. The cases cover the exact request bytes, redirects, cookies,
 * progress events, aborts, failed connections and proxies. A server's handler decides the answer
 * to each request, and the list of recorded requests then shows how often and over which
 * connection the client asked.
 */
#include <QTest>

#include "reporting/BureauClient.h"
#include "tests/support/TestHttpServer.h"

using Answer = TestHttpServer::Answer;
using Request = TestHttpServer::Request;

namespace {

const QByteArray kUserAgent = "User-Agent: Mozilla/3.0 (compatible; Indy Library)";
const QByteArray kAccept = "Accept: application/x-zip-compressed, */*";

// Answers /hop/N with a redirect to /hop/N-1 and /hop/0 with 200 OK.
Answer hops(const Request& request) {
    // Drops the five characters of /hop/, so /hop/15 gives 15.
    const int left = request.target.mid(5).toInt();
    if (left == 0) return TestHttpServer::reply(200, "OK", {"X-Final: yes"});
    // Each redirect also carries an UploadStatus line, so a client that mixed the headers of
    // passing answers into the final ones would be noticed.
    return TestHttpServer::reply(
        302, "Found", {"Location: /hop/" + QByteArray::number(left - 1), "UploadStatus: OK"});
}

}  // namespace

class BureauClientTest : public QObject {
    Q_OBJECT

private slots:
    void headSendsTheCheckRequest() {
        TestHttpServer server([](const Request&) { return TestHttpServer::reply(200, "OK"); });
        BureauClient client;
        const auto response = client.Head(server.url("/check?a=1"), {});
        QVERIFY(response.completed);
        QCOMPARE(response.statusLine, QByteArray("HTTP/1.1 200 OK"));
        const QList<Request> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        // Compares the whole request, so an additional header or another order of the headers
        // fails as well.
        QCOMPARE(requests[0].raw, "HEAD /check?a=1 HTTP/1.1\r\nHost: 127.0.0.1:" +
                                      QByteArray::number(server.port()) + "\r\n" + kUserAgent +
                                      "\r\n" + kAccept + "\r\n\r\n");
    }

    void statusOfTheAnswer_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("204") << 204 << QByteArray("No Content");
        QTest::newRow("404") << 404 << QByteArray("Not Found");
        QTest::newRow("500") << 500 << QByteArray("Internal Server Error");
    }
    void statusOfTheAnswer() {
        QFETCH(int, status);
        QFETCH(QByteArray, reason);
        TestHttpServer server(
            [&](const Request&) { return TestHttpServer::reply(status, reason); });
        BureauClient client;
        const auto response = client.Head(server.url("/"), {});
        // An HTTP error is still a complete answer. Callers have to look at the status too, since
        // completed says only that the exchange went through.
        QVERIFY(response.completed);
        QCOMPARE(response.status, long(status));
        QCOMPARE(response.statusLine, "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason);
    }

    void followsRedirectsAndKeepsTheFinalHeaders() {
        TestHttpServer server(hops);
        BureauClient client;
        const auto response = client.Head(server.url("/hop/15"), {});
        QVERIFY2(response.completed, qPrintable(response.error));
        QCOMPARE(response.statusLine, QByteArray("HTTP/1.1 200 OK"));
        QVERIFY(response.headerLines.contains("X-Final: yes"));
        QVERIFY(!response.headerText().contains("UploadStatus"));
        // Fifteen redirects and the final answer make 16 requests, from /hop/15 down to /hop/0.
        QTRY_COMPARE(server.requests().size(), 16);
    }

    void sixteenRedirectsAreTooMany() {
        TestHttpServer server(hops);
        BureauClient client;
        const auto response = client.Head(server.url("/hop/16"), {});
        QVERIFY(!response.completed);
        // One redirect more than the client follows. It asks for /hop/16 down to /hop/1, again 16
        // requests, and gives up at the last redirect instead of asking for /hop/0.
        QTRY_COMPARE(server.requests().size(), 16);
    }

    void unreachableServer() {
        TestHttpServer server([](const Request&) { return TestHttpServer::reply(200, "OK"); });
        const QString url = server.url("/");
        BureauClient client;
        {
            // Nothing listens on a port taken and given back.
            TestHttpServer closed([](const Request&) { return Answer{}; });
        }
        QVERIFY(!client.Head(QStringLiteral("http://127.0.0.1:1/"), {}).completed);
        // An empty address and a file: address must fail as well; the client does not read local
        // files.
        QVERIFY(!client.Head(QString(), {}).completed);
        QVERIFY(!client.Head(QStringLiteral("file:///etc/passwd"), {}).completed);
        // The same client has to work again after the failures before it.
        QVERIFY(client.Head(url, {}).completed);
    }

    void postSendsTheBodyByteForByte() {
        TestHttpServer server([](const Request& request) {
            if (request.method == "HEAD")
                return TestHttpServer::reply(200, "OK", {"Set-Cookie: session=abc; Path=/"});
            return TestHttpServer::reply(200, "OK", {"UploadStatus: OK"}, "thanks");
        });
        BureauClient client;
        QByteArray body;
        // Since 7 and 256 have no common factor, every run of 256 bytes holds each byte value
        // once, and the body is not valid text.
        for (int i = 0; i < 300000; ++i) body += char(i * 7);
        // Puts zero bytes and a line break near the start, where code that treats the body as a
        // string would cut or change it. The length is given because the literal contains zeros,
        // and four bytes replace four, so the size stays 300000.
        body.replace(100, 4, QByteArray("\0\r\n\0", 4));
        // This answer sets the cookie that the same client must send along with the post.
        QVERIFY(client.Head(server.url("/check"), {}).completed);
        const auto response =
            client.Post(server.url("/data/uploadServlet?action=upload"),
                        "multipart/form-data; boundary=--------033007140509123", body, {});
        QVERIFY(response.completed);
        QVERIFY(response.headerText().contains("UploadStatus: OK"));
        const Request post = server.requests().value(1);
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.target, QByteArray("/data/uploadServlet?action=upload"));
        // The post goes out as HTTP/1.0, while the check request uses HTTP/1.1.
        QCOMPARE(post.version, QByteArray("HTTP/1.0"));
        QCOMPARE(post.body, body);
        QByteArrayList names = post.headerNames();
        // Sorted, so the order of the headers does not matter here but the set does: one header
        // more, such as Expect, fails the test.
        std::sort(names.begin(), names.end());
        QCOMPARE(names, QByteArrayList({"Accept", "Content-Length", "Content-Type", "Cookie",
                                        "Host", "User-Agent"}));
        QCOMPARE(post.header("Content-Length"), QByteArray::number(body.size()));
        QCOMPARE(post.header("Content-Type"),
                 QByteArray("multipart/form-data; boundary=--------033007140509123"));
        QCOMPARE(post.header("Cookie"), QByteArray("session=abc"));
        QVERIFY(post.headerLines.contains(kAccept));
        QVERIFY(post.headerLines.contains(kUserAgent));
        // The post must open a connection of its own and not reuse that of the check.
        QVERIFY(post.connection != server.requests()[0].connection);
    }

    void postEvents() {
        TestHttpServer server(
            [](const Request&) { return TestHttpServer::reply(200, "OK", {}, "0123456789"); });
        BureauClient client;
        QStringList events;
        BureauClient::Events handlers;
        handlers.workBegin = [&](BureauClient::WorkMode mode, qint64 expected) {
            events << QStringLiteral("begin %1 %2")
                          .arg(mode == BureauClient::WorkMode::Write ? "write" : "read")
                          .arg(expected);
        };
        qint64 lastSent = 0;
        // How often progress is reported while sending depends on the transfer, so only the order
        // and the last count are checked. Counts for reading are recorded one by one.
        handlers.work = [&](BureauClient::WorkMode mode, qint64 count) {
            if (mode == BureauClient::WorkMode::Write) {
                QVERIFY(count >= lastSent);
                lastSent = count;
            } else {
                events << QStringLiteral("read %1").arg(count);
            }
        };
        const QByteArray body(2000000, 'x');
        QVERIFY(client.Post(server.url("/"), "text/plain", body, handlers).completed);
        QCOMPARE(events.value(0), QStringLiteral("begin write 2000000"));
        QCOMPARE(lastSent, qint64(body.size()));
        // The answer's body, 0123456789, has 10 bytes, so both the announced size and the last
        // count read are 10.
        QVERIFY(events.contains(QStringLiteral("begin read 10")));
        QCOMPARE(events.last(), QStringLiteral("read 10"));
    }

    void abortWhileTheServerIsSilent_data() {
        QTest::addColumn<bool>("post");
        QTest::newRow("HEAD") << false;
        QTest::newRow("POST") << true;
    }
    void abortWhileTheServerIsSilent() {
        QFETCH(bool, post);
        TestHttpServer server([](const Request&) { return Answer{{}, true}; });
        BureauClient client;
        BureauClient::Events events;
        // Turns true only once the server has the request, so the abort falls in the wait for the
        // answer and not in the connecting.
        events.aborted = [&] { return !server.requests().isEmpty(); };
        const auto response = post ? client.Post(server.url("/"), "text/plain", "body", events)
                                   : client.Head(server.url("/"), events);
        QVERIFY(response.aborted);
        QVERIFY(!response.completed);
        // The abort must also close the connection, which the server may notice a little later.
        QTRY_COMPARE(server.clientsGone(), 1);
    }

    void abortFromAWorkEvent() {
        TestHttpServer server([](const Request&) { return TestHttpServer::reply(200, "OK"); });
        BureauClient client;
        bool stop = false;
        BureauClient::Events events;
        // The first progress report asks for the stop. The body of 50 million bytes is large so
        // that the transfer is still running when the client next calls aborted.
        events.work = [&](BureauClient::WorkMode, qint64) { stop = true; };
        events.aborted = [&] { return stop; };
        const auto response =
            client.Post(server.url("/"), "text/plain", QByteArray(50000000, 'x'), events);
        QVERIFY(response.aborted);
    }

    void droppedConnectionIsNotPostedAgain() {
        TestHttpServer server([](const Request& request) {
            if (request.method == "HEAD") {
                // Leaves the connection open after the check, the situation in which an HTTP
                // client might reuse it and silently repeat a request that fails.
                return TestHttpServer::keptAlive(TestHttpServer::reply(200, "OK"));
            }
            return Answer{{}, false, true};
        });
        BureauClient client;
        QVERIFY(client.Head(server.url("/"), {}).completed);
        QVERIFY(!client.Post(server.url("/"), "text/plain", QByteArray(100000, 'x'), {}).completed);
        int posts = 0;
        for (const Request& request : server.requests()) posts += request.method == "POST";
        // The server dropped the connection after receiving the post, so the client cannot know
        // whether the data was taken. A second attempt could deliver the same upload twice.
        QCOMPARE(posts, 1);
    }

    void noProxyFromTheEnvironment() {
        // Points both spellings at a port where the unreachable-server test expects no answer, so
        // a client that used the proxy could not complete the request.
        qputenv("http_proxy", "http://127.0.0.1:1");
        qputenv("HTTP_PROXY", "http://127.0.0.1:1");
        TestHttpServer server([](const Request&) { return TestHttpServer::reply(200, "OK"); });
        BureauClient client;
        // Kept in a variable so that the environment is restored before the check. A failing
        // QVERIFY returns at once and would leave the proxy set.
        const bool completed = client.Head(server.url("/"), {}).completed;
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        QVERIFY(completed);
    }
};

// The client needs an application object but no windows, so the tests run without a display.
QTEST_GUILESS_MAIN(BureauClientTest)
#include "bureau_client_test.moc"
