/*
 * Runs whole uploads against a test HTTP server and checks messages, log, requests, files and
 * statuses afterwards. start() builds a fixture whose server answers by scenario name through
 * answerFor(); a test then inserts records and calls SendToSFDA() or SendSelectedToSFDA(). A
 * transfer is a HEAD that checks the server and a POST that carries the package, and records are
 * marked once the final answer confirms it. Small Python processes play other programs that hold
 * the upload lock or the database.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "core/Dispatch.h"
#include "core/SystemInfo.h"
#include "licence/LicenseList.h"
#include "reporting/Multipart.h"
#include "reporting/VerifyCode.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/UploadFixture.h"

using Answer = TestHttpServer::Answer;
using Request = TestHttpServer::Request;

namespace {

// Zone code and time to the second. The tests depend on the fixture keeping the clock at
// 2007-03-30 14:05:09.
const QString kPackageName = QStringLiteral("11000000_20070330140509.dat");
const QString kChecking = QStringLiteral("检查网络，请稍候...");
const QString kPreparing = QStringLiteral("正在整理数据，请稍候...");
const QString kStarting = QStringLiteral("整理数据完成，开始上传...");
const QString kSending = QStringLiteral("正在将数据上传到国家局，请稍候...");
const QString kWaiting =
    QStringLiteral("数据库被其他程序锁定，正在等待标记上传记录，可按“中止”放弃...");
// Only the start of the message: the cause follows on a new line, so the tests compare with
// startsWith().
const QString kSentButPending = QStringLiteral(
    "国家局已收到这些记录，但无法将它们标记为已上传：它们仍为待上传，下次上传时将再次发送。");

// A plain 200 is enough for the HEAD but does not count as confirmation of a POST; that takes the
// UploadStatus header of the next helper.
Answer ok() { return TestHttpServer::reply(200, "OK"); }
Answer confirmed() { return TestHttpServer::reply(200, "OK", {"UploadStatus: OK"}); }

// How the test server answers, by name: the HEAD's answer, then the POST's.
Answer answerFor(const QString& scenario, const Request& request) {
    const bool head = request.method == "HEAD";
    if (scenario == "unreachable") return Answer{{}, false, true};
    if (scenario == "HEAD 404" && head) return TestHttpServer::reply(404, "Not Found");
    if (scenario == "HEAD 204" && head) return TestHttpServer::reply(204, "No Content");
    // Only /check is redirected. The HEAD that follows to /up gets a 200, and the POST falls
    // through to the confirmation at the end.
    if (scenario == "HEAD redirected") {
        if (request.target == "/check")
            return TestHttpServer::reply(302, "Found", {"Location: /up"});
        if (head) return ok();
    }
    if (scenario == "HEAD 16 redirects" && head) {
        // A target outside /hop/, as the first one is, counts as hop 0 and leads to /hop/1, that
        // one to /hop/2 and so on. The chain has no end of its own, so the client has to give up.
        const int hop = request.target.startsWith("/hop/") ? request.target.mid(5).toInt() : 0;
        return TestHttpServer::reply(302, "Found",
                                     {"Location: /hop/" + QByteArray::number(hop + 1)});
    }
    // From here on the scenarios are about the POST, so the HEAD must succeed for the upload to
    // get that far.
    if (head) {
        if (scenario == "cookie")
            return TestHttpServer::reply(200, "OK", {"Set-Cookie: s=42; Path=/"});
        if (scenario == "dropped") {
            // Keeping the connection open lets the POST travel on it. HTTP clients may quietly
            // repeat a request when a reused connection drops, and that is the case in which the
            // upload must not be posted twice.
            return TestHttpServer::keptAlive(ok());
        }
        return ok();
    }
    if (scenario == "POST 200 without confirmation") return ok();
    if (scenario == "POST 500 with confirmation")
        return TestHttpServer::reply(500, "Internal Server Error", {"UploadStatus: OK"});
    // The confirmation comes with the 302, while the final answer from /done has none. Only the
    // final answer may count.
    if (scenario == "POST confirmed only before a redirect") {
        if (request.target != "/done")
            return TestHttpServer::reply(302, "Found", {"UploadStatus: OK", "Location: /done"});
        return ok();
    }
    // The status code is the part of the name after its first 16 characters, so "POST redirected
    // 303" answers with 303.
    if (scenario.startsWith("POST redirected ")) {
        // A GET that follows the redirect is answered as a POST would be.
        if (request.target != "/moved")
            return TestHttpServer::reply(scenario.mid(16).toInt(), "Moved", {"Location: /moved"});
        return confirmed();
    }
    if (scenario == "POST confirmed in another letter case") {
        // Header names ignore case, and the blanks and the tab around the value are not part of
        // it, so this is a valid confirmation.
        return TestHttpServer::reply(200, "OK", {"Server: x", "uploadSTATUS :  OK \t"});
    }
    // Begins with the right value, so a mere prefix comparison would wrongly accept it.
    if (scenario == "POST with a longer status")
        return TestHttpServer::reply(200, "OK", {"UploadStatus: OKNOT"});
    // The confirming text stands inside the value of another header, so searching the raw headers
    // for it would wrongly succeed.
    if (scenario == "POST refused, the confirmation quoted")
        return TestHttpServer::reply(
            200, "OK", {"X-Reason: expected UploadStatus: OK", "UploadStatus: ERROR"});
    // A chunk of 2 bytes, then the closing chunk of size 0, then the header as a trailer after the
    // body. There it must not count.
    if (scenario == "POST confirmed only in a trailer")
        return Answer{
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: UploadStatus\r\n"
            "Connection: close\r\n\r\n2\r\nok\r\n0\r\nUploadStatus: OK\r\n\r\n"};
    // Confirms only if the POST brings back the cookie set by the HEAD, so both requests have to
    // share their cookies.
    if (scenario == "cookie") return request.header("Cookie") == "s=42" ? confirmed() : ok();
    if (scenario == "dropped") return Answer{{}, false, true};
    return confirmed();
}

int count(const QList<Request>& requests, const QByteArray& method) {
    int n = 0;
    for (const Request& request : requests) n += request.method == method;
    return n;
}

}  // namespace

class UploadTest : public QObject {
    Q_OBJECT

private:
    QString scenario_;
    // A member and not a local, so that cleanup() can destroy it after a test that returned early
    // on a failed check.
    std::unique_ptr<UploadFixture> fixture_;

    UploadFixture& start(const QString& scenario = QStringLiteral("confirmed")) {
        // The old fixture goes first: its server reads scenario_ while answering, and two fixtures
        // should not exist side by side.
        fixture_.reset();
        scenario_ = scenario;
        // The lambda reads scenario_ at each request, not when it is created.
        fixture_ = std::make_unique<UploadFixture>(
            [this](const Request& request) { return answerFor(scenario_, request); });
        return *fixture_;
    }
    QString package() const { return fixture_->folder().file(kPackageName); }
    QString nativePackage() const { return QDir::toNativeSeparators(package()); }

private slots:
    // Qt Test calls this after each test function and each data row, failed ones included.
    void cleanup() { fixture_.reset(); }

    void fullUploadConfirmed() {
        UploadFixture& f = start();
        for (int i = 1; i <= 3; ++i) insertLicenseRow(f.database(), i);
        // Already uploaded, so it must be absent from the count in the log and from the document.
        insertLicenseRow(f.database(), 4, {{"STATUS", 1}});
        f.upload().SendToSFDA();

        // The full upload builds and packs the document before it checks the network. The upload
        // of selected records checks the network first.
        QCOMPARE(f.recorder.log(),
                 QStringList({kPreparing,
                              QStringLiteral("整理数据完成，共有3条记录在文件") + nativePackage() +
                                  QStringLiteral("中。"),
                              kChecking, QStringLiteral("网络正常"), kStarting,
                              QStringLiteral("开始上传"), kSending, QStringLiteral("上传完成")}));
        QCOMPARE(f.recorder.texts("headline"),
                 QStringList({kPreparing, kChecking, QStringLiteral("正在上传，请稍候...")}));
        QCOMPARE(f.recorder.texts("counterVisible"), QStringList({"0"}));
        QCOMPARE(f.recorder.texts("barVisible"), QStringList({"0", "1"}));
        QVERIFY(f.shown);
        // One question before sending and one message about the result; the steps in between only
        // go to the log.
        QCOMPARE(f.messages.boxes().size(), 2);
        const MessageBoxRequest question = f.messages.boxes()[0];
        QCOMPARE(question.text, QStringLiteral("已生成上报文件") + nativePackage() +
                                    QStringLiteral("，是否立即上报？"));
        QCOMPARE(question.caption, QStringLiteral("文件生成提示"));
        QCOMPARE(question.icon, QMessageBox::NoIcon);
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(question.defaultButton, QMessageBox::Yes);
        QCOMPARE(f.messages.boxes()[1].text, QStringLiteral("上传成功！"));
        QCOMPARE(f.messages.boxes()[1].caption, QStringLiteral("提示"));
        QCOMPARE(f.messages.boxes()[1].icon, QMessageBox::Information);

        QCOMPARE(statusesInRowOrder(f.database()), QList<int>({1, 1, 1, 1}));
        QCOMPARE(f.reopened, 1);
        QCOMPARE(f.windowsAlive, 0);
        QVERIFY(f.command.isEnabled());
        // The document is a working file and is removed, while the package of a full upload stays
        // in the folder.
        QVERIFY(!QFile::exists(f.folder().file(QStringLiteral("data.xml"))));
        QVERIFY(QFile::exists(package()));

        const QList<Request> requests = f.server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method + ' ' + requests[0].target, QByteArray("HEAD /check"));
        QCOMPARE(requests[1].target, QByteArray("/data/uploadServlet?action=upload"));
        const QByteArray packageBytes = f.folder().readFile(kPackageName);
        // Rebuilt from the package on disk with the program's own functions, so this checks that
        // the right path, code, bytes and time went out. The time includes milliseconds, which the
        // package name leaves out.
        const MultipartBody expected =
            BuildUploadBody(nativePackage(), MakeVerifyCode(package()), packageBytes,
                            QDateTime(QDate(2007, 3, 30), QTime(14, 5, 9, 123)));
        QCOMPARE(requests[1].body, expected.bytes);
        // The digits of the boundary are month, day, two-digit year, time and milliseconds: 03 30
        // 07, 14 05 09, 123.
        QCOMPARE(requests[1].header("Content-Type"),
                 QByteArray("multipart/form-data; boundary=--------033007140509123"));

        // The document follows directly after the single name data.xml, so the package has no
        // other entry.
        const QByteArray contents = entriesAndDocument(packageBytes);
        QVERIFY(contents.startsWith("data.xml\n<?xml version=\"1.0\" encoding=\"gbk\"?>"));
        QVERIFY(contents.contains("<data ZoneCode=\"11000000\"><corp><ID>A_" +
                                  licenseRowId(1).toLatin1() + "</ID>"));
        QCOMPARE(contents.count("<corp>"), 3);
        // A full upload includes the logout date; the upload of selected records leaves it out.
        QCOMPARE(contents.count("<LOGOUT_DATE>"), 3);
        QVERIFY(!contents.contains(licenseRowId(4).toLatin1()));
    }

    // The window is painted with its headline and log line before the
    // document is built, and kept alive while it is written and packed.
    void windowPaintedWhilePacking_data() {
        QTest::addColumn<bool>("selected");
        QTest::newRow("full upload") << false;
        QTest::newRow("selected records") << true;
    }
    void windowPaintedWhilePacking() {
        QFETCH(bool, selected);
        UploadFixture& f = start();
        for (int i = 1; i <= 3; ++i) insertLicenseRow(f.database(), i);
        bool whileWriting = false, whilePacking = false;
        // Tells the phases apart by the files: until data.xml ends with its closing tag the
        // document is being written, after that it is being packed. Calls made once the package
        // exists count for neither.
        f.recorder.onKeepAlive = [&] {
            const bool written =
                f.folder().readFile(QStringLiteral("data.xml")).endsWith("</data>");
            (written ? whilePacking : whileWriting) |= !QFile::exists(package());
        };
        LicenseList list;
        list.open(f.database());
        if (selected)
            f.upload().SendSelectedToSFDA(list, {0, 1, 2});
        else
            f.upload().SendToSFDA();
        QCOMPARE(f.messages.texts().last(), QStringLiteral("上传成功！"));
        QStringList calls;
        // Each call becomes "name text". A flush has no text, which explains the trailing blank in
        // the comparison below.
        for (const auto& call : f.recorder.calls()) calls << call.name + ' ' + call.text;
        const qsizetype preparing = calls.indexOf("log " + kPreparing);
        QVERIFY(preparing >= 0);
        // value() returns an empty string outside the list, so a missing neighbour fails the
        // comparison instead of crashing. The required order is headline, log line, flush.
        QCOMPARE(calls.value(preparing - 1), "headline " + kPreparing);
        QCOMPARE(calls.value(preparing + 1), QStringLiteral("flush "));
        QVERIFY(whileWriting);
        QVERIFY(whilePacking);
    }

    void failedTransfers_data() {
        // logTail holds the last log lines only, and posts is the number of POST requests that
        // reached the server.
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("logTail");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("posts");
        const QString unreachable = QStringLiteral("无法连接到服务器！");
        const QString postFailed = QStringLiteral("上传失败，请稍后重试！");
        const QString error = QStringLiteral("上传数据出错");
        QTest::newRow("server unreachable")
            << "unreachable" << QStringList{kChecking, unreachable} << unreachable << 0;
        QTest::newRow("HEAD 404") << "HEAD 404" << QStringList{kChecking, unreachable}
                                  << unreachable << 0;
        // A 204 is a success code, yet only a 200 lets the upload go on. The operator gets the
        // usual warning, but the log ends with the checking line.
        QTest::newRow("HEAD 204 logs nothing")
            << "HEAD 204" << QStringList{kChecking} << unreachable << 0;
        QTest::newRow("HEAD 16 redirects")
            << "HEAD 16 redirects" << QStringList{kChecking, unreachable} << unreachable << 0;
        QTest::newRow("POST 200 without confirmation")
            << "POST 200 without confirmation" << QStringList{kSending, error} << postFailed << 1;
        QTest::newRow("POST 500 with confirmation")
            << "POST 500 with confirmation" << QStringList{kSending, error} << postFailed << 1;
        // Two POSTs are expected because the redirect is followed with a second POST to /done.
        QTest::newRow("confirmation before a redirect does not count")
            << "POST confirmed only before a redirect" << QStringList{kSending, error} << postFailed
            << 2;
        QTest::newRow("a longer status")
            << "POST with a longer status" << QStringList{kSending, error} << postFailed << 1;
        QTest::newRow("the confirmation quoted in another header")
            << "POST refused, the confirmation quoted" << QStringList{kSending, error} << postFailed
            << 1;
        QTest::newRow("the confirmation only in a trailer")
            << "POST confirmed only in a trailer" << QStringList{kSending, error} << postFailed
            << 1;
        // The single POST is the point here: the server may have taken the records before the
        // connection broke.
        QTest::newRow("dropped connection is not posted again")
            << "dropped" << QStringList{kSending, error} << postFailed << 1;
    }
    void failedTransfers() {
        QFETCH(QString, scenario);
        QFETCH(QStringList, logTail);
        QFETCH(QString, warning);
        QFETCH(int, posts);
        UploadFixture& f = start(scenario);
        insertLicenseRow(f.database(), 1);
        Dispatch([&] { f.upload().SendToSFDA(); });
        const QStringList log = f.recorder.log();
        // Compares just the end of the log, as long as the expected tail, so the earlier lines do
        // not matter here.
        QCOMPARE(log.mid(log.size() - logTail.size()), logTail);
        QCOMPARE(f.messages.texts().last(), warning);
        QCOMPARE(f.messages.boxes().last().caption, QStringLiteral("失败"));
        QCOMPARE(f.messages.boxes().last().icon, QMessageBox::Warning);
        // The question whether to send, answered with yes, and the warning.
        QCOMPARE(f.messages.boxes().size(), 2);
        QCOMPARE(count(f.server.requests(), "POST"), posts);
        QCOMPARE(statusesInRowOrder(f.database()), QList<int>({0}));
        QCOMPARE(f.windowsAlive, 0);
        QVERIFY(f.command.isEnabled());
        // After a failed transfer the package stays on disk and the records stay pending.
        QVERIFY(QFile::exists(package()));
        QCOMPARE(f.reopened, 0);
    }

    void confirmedTransfers_data() {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("HEAD redirected to 200 OK") << "HEAD redirected";
        QTest::newRow("cookie of the HEAD goes with the POST") << "cookie";
        QTest::newRow("confirmation in another letter case, blanks around")
            << "POST confirmed in another letter case";
        // Clients commonly turn a POST into a GET after these redirects. The server would confirm
        // a GET just as well, so the test looks at the method and the body of the last request.
        QTest::newRow("POST redirected by 301") << "POST redirected 301";
        QTest::newRow("POST redirected by 302") << "POST redirected 302";
        QTest::newRow("POST redirected by 303") << "POST redirected 303";
    }
    void confirmedTransfers() {
        QFETCH(QString, scenario);
        UploadFixture& f = start(scenario);
        insertLicenseRow(f.database(), 1);
        f.upload().SendToSFDA();
        QCOMPARE(f.messages.texts().last(), QStringLiteral("上传成功！"));
        QCOMPARE(statusesInRowOrder(f.database()), QList<int>({1}));
        // What was confirmed is the package itself, posted anew after a redirect.
        const QList<Request> requests = f.server.requests();
        QCOMPARE(requests.last().method, QByteArray("POST"));
        // Taken from the last request, so it is the repeated POST that must carry the complete
        // package.
        QCOMPARE(filePartOf(requests.last().body), f.folder().readFile(kPackageName));
    }

    void abortDuringTheTransfer_data() {
        QTest::addColumn<int>("heldRequest");  // 1: the HEAD, 2: the POST
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("warning");
        QTest::newRow("during the HEAD")
            << 1 << QStringLiteral("无法连接到服务器！") << QStringLiteral("无法连接到服务器！");
        QTest::newRow("during the POST")
            << 2 << QStringLiteral("上传数据出错") << QStringLiteral("上传失败，请稍后重试！");
    }
    void abortDuringTheTransfer() {
        QFETCH(int, heldRequest);
        QFETCH(QString, logLine);
        QFETCH(QString, warning);
        // Atomic, so that the answering callback and the abort check may run on different threads.
        std::atomic<int> seen{0};
        fixture_ = std::make_unique<UploadFixture>([&](const Request&) {
            // Counts requests from 1 and holds the chosen one without an answer. With heldRequest
            // 2 the HEAD gets its 200 and the POST is held.
            return ++seen == heldRequest ? Answer{{}, true} : ok();
        });
        UploadFixture& f = *fixture_;
        insertLicenseRow(f.database(), 1);
        // Aborts only once the held request has arrived, so the abort hits the intended request
        // and not an earlier step.
        f.recorder.abortWhen = [&] { return seen >= heldRequest; };
        Dispatch([&] { f.upload().SendToSFDA(); });
        QCOMPARE(f.recorder.log().last(), logLine);
        QCOMPARE(f.messages.texts().last(), warning);
        QCOMPARE(statusesInRowOrder(f.database()), QList<int>({0}));
        // The abort must also close the connection. The server may notice that a little later, so
        // the check is retried.
        QTRY_COMPARE(f.server.clientsGone(), 1);
    }

    void declineThenMark() {
        UploadFixture& f = start();
        insertLicenseRow(f.database(), 1);
        insertLicenseRow(f.database(), 2);
        insertLicenseRow(f.database(), 3);
        // The answers are queued in the order of the questions: no to sending now, then yes to
        // marking the records anyway.
        f.messages.answerNext(QMessageBox::No);
        f.messages.answerNext(QMessageBox::Yes);
        f.upload().SendToSFDA();
        QCOMPARE(f.messages.boxes().size(), 2);
        const MessageBoxRequest second = f.messages.boxes()[1];
        QCOMPARE(second.text, QStringLiteral("是否修改上传标记？"));
        QCOMPARE(second.caption, QStringLiteral("更新数据"));
        QCOMPARE(second.icon, QMessageBox::NoIcon);
        QCOMPARE(second.defaultButton, QMessageBox::Yes);
        QCOMPARE(statusesInRowOrder(f.database()), QList<int>({1, 1, 1}));
        // The records were marked on the operator's word alone; the server was not contacted, not
        // even with a HEAD.
        QVERIFY(f.server.requests().isEmpty());
        QCOMPARE(f.reopened, 1);
        QVERIFY(QFile::exists(package()));
        // Only the preparing line and the line naming the package, since no network step ran.
        QCOMPARE(f.recorder.log().size(), 2);
    }

    void declineTwiceChangesNothing() {
        UploadFixture& f = start();
        insertLicenseRow(f.database(), 1);
        f.messages.answerNext(QMessageBox::No);
        f.messages.answerNext(QMessageBox::No);
        f.upload().SendToSFDA();
        QCOMPARE(statusesInRowOrder(f.database()), QList<int>({0}));
        QCOMPARE(f.reopened, 0);
        // Declining both questions still leaves the finished package in the folder.
        QVERIFY(QFile::exists(package()));
    }

    // Saved in a later second, or within the second of its last change, which
    // the time stamp cannot tell apart.
    // Saved in a later second, or within the second of its last change, which
    // the time stamp cannot tell apart; here or by another program, which
    // still holds its lock when the marking begins.
    void recordSavedDuringThePostStaysPending_data() {
        QTest::addColumn<QString>("savedAt");
        QTest::addColumn<bool>("anotherProgram");
        QTest::newRow("a later second") << "2007-03-30 14:05:11" << false;
        QTest::newRow("the same second") << "2007-03-30 14:05:09" << false;
        QTest::newRow("another program, the same second") << "2007-03-30 14:05:09" << true;
    }
    void recordSavedDuringThePostStaysPending() {
        QFETCH(QString, savedAt);
        QFETCH(bool, anotherProgram);
        UploadFixture& f = start();
        insertLicenseRow(f.database(), 1);
        insertLicenseRow(f.database(), 2);
        // STATUS is written as 0, the value it already has, so the status cannot reveal the edit.
        // In the rows with the same second the time cannot either, which leaves the content.
        const QString edit = QStringLiteral(
            "UPDATE S_license SET CORP_NAME = 'changed', STATUS = 0, LAST_UPDATE_TIME = ? "
            "WHERE rowid = 2");
        QProcess other;
        bool saved = false;
        // Runs while the upload reports its progress, which can happen many times; the flag limits
        // the edit to the first call.
        f.recorder.onUnit([&](int) {
            if (saved) return;
            saved = true;
            if (anotherProgram) {
                // isolation_level=None leaves the transaction to the explicit statements. BEGIN
                // IMMEDIATE takes the SQLite write lock, and the edit stays uncommitted for 1.5
                // seconds after "locked" is printed.
                other.start("/usr/bin/python3",
                            {"-c",
                             "import sqlite3, sys, time\n"
                             "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                             "db.execute('BEGIN IMMEDIATE')\n"
                             "db.execute(sys.argv[2], (sys.argv[3],))\n"
                             "print('locked', flush=True)\n"
                             "time.sleep(1.5)\n"
                             "db.execute('COMMIT')\n",
                             f.folder().file("data.mdb"), edit, savedAt});
                // Holds the upload back until the lock is taken and the edit made. A failing check
                // in here leaves only the callback, not the test.
                QVERIFY(other.waitForReadyRead(10000));
                return;
            }
            QSqlQuery query(f.database());
            query.prepare(edit);
            query.addBindValue(savedAt);
            QVERIFY(query.exec());
        });
        f.upload().SendToSFDA();
        // Without this the test could go on although the edit was not made at all.
        QVERIFY(saved);
        if (anotherProgram) {
            QVERIFY(other.waitForFinished(10000));
            QCOMPARE(other.exitCode(), 0);
        }
        QCOMPARE(f.messages.texts().last(), QStringLiteral("上传成功！"));
        // The upload still counts as successful: the first record is marked, and the edited one
        // stays pending for the next upload.
        QCOMPARE(statusesInRowOrder(f.database()), QList<int>({1, 0}));
    }

    // Another copy of the program uploads from the same data folder: this one
    // says so and leaves its data.xml, its package and the records alone; once
    // that copy has ended, killed or not, the upload runs.
    void anotherUploadHoldsTheFolder_data() {
        QTest::addColumn<bool>("selected");
        QTest::newRow("full upload") << false;
        QTest::newRow("selected records") << true;
    }
    void anotherUploadHoldsTheFolder() {
        QFETCH(bool, selected);
        UploadFixture& f = start();
        insertLicenseRow(f.database(), 1);
        // Stands for the file the other upload is working on; it must survive unread and
        // unchanged.
        f.folder().writeFile(QStringLiteral("data.xml"), "the other upload's document");
        QProcess other;
        // Holds an flock on upload.lock and then waits on its standard input, so the lock lasts
        // until the process is ended.
        other.start("/usr/bin/python3", {"-c",
                                         "import fcntl, sys\n"
                                         "lock = open(sys.argv[1], 'a')\n"
                                         "fcntl.flock(lock, fcntl.LOCK_EX)\n"
                                         "print('uploading', flush=True)\n"
                                         "sys.stdin.read()\n",
                                         f.folder().file(QStringLiteral("upload.lock"))});
        QVERIFY(other.waitForReadyRead(10000));
        LicenseList list;
        list.open(f.database());
        const auto run = [&] {
            if (selected)
                f.upload().SendSelectedToSFDA(list, {0});
            else
                f.upload().SendToSFDA();
        };
        run();
        // The refusal is the only message, so it comes before any question to the operator.
        QCOMPARE(f.messages.texts(),
                 QStringList({QStringLiteral("另一个上传正在进行，请稍后再试！")}));
        QCOMPARE(f.messages.boxes()[0].caption, QStringLiteral("失败"));
        QCOMPARE(f.messages.boxes()[0].icon, QMessageBox::Warning);
        QCOMPARE(f.folder().readFile(QStringLiteral("data.xml")),
                 QByteArray("the other upload's document"));
        QVERIFY(!QFile::exists(package()));
        QCOMPARE(f.windowsOpened, 0);
        QVERIFY(f.server.requests().isEmpty());
        QCOMPARE(statusesInRowOrder(f.database()), QList<int>({0}));
        QVERIFY(f.command.isEnabled());

        // Killed without a chance to tidy up; the system releases the flock together with the
        // process.
        other.kill();
        QVERIFY(other.waitForFinished(10000));
        // The file outlives its holder, so its existence alone says nothing. Only the lock on it
        // means that an upload is running.
        QVERIFY(QFile::exists(f.folder().file(QStringLiteral("upload.lock"))));
        f.messages.clear();
        run();
        QCOMPARE(f.messages.texts().last(), QStringLiteral("上传成功！"));
        QCOMPARE(statusesInRowOrder(f.database()), QList<int>({1}));
    }

    void uploadLockCannotBeOpened() {
        UploadFixture& f = start();
        insertLicenseRow(f.database(), 1);
        QDir(f.folder().path()).mkdir(QStringLiteral("upload.lock"));  // a folder in its place
        // Must stay intact, which shows that the lock is taken before the document is touched.
        f.folder().writeFile(QStringLiteral("data.xml"), "kept");
        Dispatch([&] { f.upload().SendToSFDA(); });
        QCOMPARE(f.messages.boxes().size(), 1);
        QVERIFY2(f.messages.texts()[0].contains(
                     QDir::toNativeSeparators(f.folder().file(QStringLiteral("upload.lock")))),
                 qPrintable(f.messages.texts()[0]));
        QCOMPARE(f.windowsOpened, 0);
        QCOMPARE(f.folder().readFile(QStringLiteral("data.xml")), QByteArray("kept"));
        QVERIFY(f.server.requests().isEmpty());
        QCOMPARE(statusesInRowOrder(f.database()), QList<int>({0}));
    }

    void noZoneCode() {
        UploadFixture& f = start();
        insertLicenseRow(f.database(), 1);
        TSystemInfo::instance().SetZoneCode(QString());
        DialogDriver dialogs;
        f.upload().SendToSFDA();
        QCOMPARE(f.messages.texts(), QStringList({QStringLiteral("必须先设置地区！")}));
        QCOMPARE(f.messages.boxes()[0].caption, QStringLiteral("失败"));
        // The refusal leads straight to the options dialog, where the zone can be set.
        QCOMPARE(dialogs.opened(), QStringList({QStringLiteral("TfrmOption")}));
        QCOMPARE(f.windowsOpened, 0);
        QVERIFY(f.server.requests().isEmpty());
        // The zone is checked before the document is written, so neither a document nor a package
        // may exist.
        QCOMPARE(QDir(f.folder().path()).entryList({"*.dat", "*.xml"}), QStringList());
    }

    void nothingPending() {
        UploadFixture& f = start();
        insertLicenseRow(f.database(), 1, {{"STATUS", 1}});
        // Neither 1 nor 2 counts as pending; only records with STATUS 0 are sent.
        insertLicenseRow(f.database(), 2, {{"STATUS", 2}});
        f.upload().SendToSFDA();
        QCOMPARE(f.messages.texts(), QStringList({QStringLiteral("没有需要上传的记录！")}));
        QCOMPARE(f.messages.boxes()[0].caption, QStringLiteral("提示"));
        QCOMPARE(f.windowsOpened, 0);
        QVERIFY(f.command.isEnabled());
    }

    void packingFails() {
        UploadFixture& f = start();
        insertLicenseRow(f.database(), 1);
        QDir(f.folder().path()).mkdir(kPackageName);  // a folder where the package goes
        Dispatch([&] { f.upload().SendToSFDA(); });
        // The failure is the only message: without a package there is no question whether to send
        // it.
        QCOMPARE(f.messages.texts(),
                 QStringList({QStringLiteral("生成上报文件失败！\r\n") + nativePackage()}));
        QCOMPARE(f.messages.boxes()[0].caption, QStringLiteral("失败"));
        // The document is removed although packing failed.
        QVERIFY(!QFile::exists(f.folder().file(QStringLiteral("data.xml"))));
        QCOMPARE(f.windowsAlive, 0);
        QVERIFY(f.command.isEnabled());
        QVERIFY(f.server.requests().isEmpty());
    }

    void zoneCodeNamingAnotherFolderIsRefused() {
        UploadFixture& f = start();
        insertLicenseRow(f.database(), 1);
        // The zone code starts the package name, so this one would place the package in the parent
        // of the data folder.
        TSystemInfo::instance().SetZoneCode(QStringLiteral("../11000000"));
        Dispatch([&] { f.upload().SendToSFDA(); });
        // value(0) gives an empty string if there was no message, so the check fails instead of
        // reading past the end.
        QVERIFY(f.messages.texts().value(0).startsWith(QStringLiteral("生成上报文件失败！\r\n")));
        QVERIFY(QDir(f.folder().path() + "..").entryList({"*.dat"}).isEmpty());
        QVERIFY(!QFile::exists(f.folder().file(QStringLiteral("data.xml"))));
    }

    void savingTheDocumentFails() {
        UploadFixture& f = start();
        insertLicenseRow(f.database(), 1);
        // A folder with something in it cannot be opened as a file, nor replaced or removed like
        // one.
        QDir(f.folder().path()).mkpath(QStringLiteral("data.xml/inside"));
        // Together with the disabled command expected below, this shows that the command follows
        // the list after an upload and is not simply switched on again.
        f.listHasRows = false;
        Dispatch([&] { f.upload().SendToSFDA(); });
        QCOMPARE(f.messages.boxes().size(), 1);
        QVERIFY2(f.messages.texts()[0].contains(
                     QDir::toNativeSeparators(f.folder().file(QStringLiteral("data.xml")))),
                 qPrintable(f.messages.texts()[0]));
        QCOMPARE(f.messages.boxes()[0].icon, QMessageBox::Critical);
        QCOMPARE(f.windowsAlive, 0);
        QVERIFY(!f.command.isEnabled());
        QVERIFY(!QFile::exists(package()));
    }

    void readingThePackageFails() {
        QString doomed;
        // The package goes away between packing and posting.
        fixture_ = std::make_unique<UploadFixture>([&](const Request&) {
            // The first request is the HEAD, which comes after packing but before the package is
            // read for the POST.
            QFile::remove(doomed);
            return ok();
        });
        UploadFixture& f = *fixture_;
        // Can only be set now, because package() needs the fixture. The callback holds a reference
        // and sees the value once requests come in.
        doomed = package();
        insertLicenseRow(f.database(), 1);
        Dispatch([&] { f.upload().SendToSFDA(); });
        QVERIFY2(f.messages.texts().last().contains(nativePackage()),
                 qPrintable(f.messages.texts().last()));
        QCOMPARE(f.messages.boxes().last().icon, QMessageBox::Critical);
        QCOMPARE(count(f.server.requests(), "POST"), 0);
        QCOMPARE(f.windowsAlive, 0);
    }

    void markingFailsAfterTheConfirmation() {
        UploadFixture& f = start();
        insertLicenseRow(f.database(), 1);
        insertLicenseRow(f.database(), 2);
        QSqlQuery trigger(f.database());
        // Passes the first record and aborts on the second, so the two zeros below show that the
        // marking is undone as a whole.
        QVERIFY(trigger.exec(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE UPDATE OF STATUS ON S_license WHEN old.rowid = 2 "
            "BEGIN SELECT RAISE(ABORT, 'refused by the office'); END")));
        Dispatch([&] { f.upload().SendToSFDA(); });
        // The operator must learn both facts: the records have arrived, and they will be sent
        // again. The cause reported by the database follows.
        QVERIFY(f.messages.texts().last().startsWith(kSentButPending + "\nrefused by the office"));
        QCOMPARE(f.messages.boxes().last().caption, QStringLiteral("失败"));
        QCOMPARE(f.messages.boxes().last().icon, QMessageBox::Warning);
        QVERIFY(!f.messages.texts().contains(QStringLiteral("上传成功！")));
        QCOMPARE(statusesInRowOrder(f.database()), QList<int>({0, 0}));
        QCOMPARE(f.reopened, 0);
        QCOMPARE(f.windowsAlive, 0);
        QVERIFY(f.command.isEnabled());
    }

    // Another program holds the write lock from before the upload until the
    // operator has seen the marking wait: then it lets go, or the operator
    // gives up.
    void markingWaitsForAnotherProgram_data() {
        QTest::addColumn<bool>("operatorGivesUp");
        QTest::newRow("the other program lets go") << false;
        QTest::newRow("the operator aborts the wait") << true;
    }
    void markingWaitsForAnotherProgram() {
        QFETCH(bool, operatorGivesUp);
        UploadFixture& f = start();
        insertLicenseRow(f.database(), 1);
        QProcess other;
        // Takes the write lock and keeps it until a line arrives on standard input. SQLite still
        // lets others read meanwhile, so the upload can build its document and gets stuck only at
        // the marking.
        other.start("/usr/bin/python3", {"-c",
                                         "import sqlite3, sys\n"
                                         "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                         "db.execute('BEGIN IMMEDIATE')\n"
                                         "print('locked', flush=True)\n"
                                         "sys.stdin.readline()\n"
                                         "db.execute('COMMIT')\n",
                                         f.folder().file("data.mdb")});
        QVERIFY(other.waitForReadyRead(10000));
        // Ends the child on each way out, including a failed check that returns early, so that no
        // process is left holding the database.
        const auto cleanup = qScopeGuard([&] {
            other.kill();
            other.waitForFinished(10000);
        });
        const auto waiting = [&] { return f.recorder.logContains(kWaiting); };
        if (operatorGivesUp) {
            // The abort condition is the log line itself, so the operator gives up only after
            // having been told of the wait.
            f.recorder.abortWhen = waiting;
        } else {
            f.recorder.onUnit([&](int) {
                // Does nothing until the wait has been logged, and nothing more once the child has
                // ended, so the line is sent a single time.
                if (!waiting() || other.state() == QProcess::NotRunning) return;
                other.write("go\n");
                // Waits for the child to commit and exit, so the lock is free when the marking
                // tries again.
                QVERIFY(other.waitForFinished(10000));
            });
        }
        Dispatch([&] { f.upload().SendToSFDA(); });
        // Makes sure that the marking really had to wait; otherwise either outcome could come
        // about without the lock.
        QVERIFY(waiting());
        QCOMPARE(f.recorder.headline(), QStringLiteral("正在等待数据库，请稍候..."));
        if (operatorGivesUp) {
            QVERIFY(f.messages.texts().last().startsWith(
                kSentButPending + QStringLiteral("\n数据库被其他程序锁定\ndatabase is locked")));
            QCOMPARE(f.messages.boxes().last().icon, QMessageBox::Warning);
            QCOMPARE(statusesInRowOrder(f.database()), QList<int>({0}));
        } else {
            QCOMPARE(f.messages.texts().last(), QStringLiteral("上传成功！"));
            QCOMPARE(statusesInRowOrder(f.database()), QList<int>({1}));
        }
        QCOMPARE(f.windowsAlive, 0);
    }

    // The data folder on a small file system of its own, filled up while the
    // bureau takes the upload.
    void markingMeetsAFullDisk() {
        // Mounting needs root, so the test is skipped for other users instead of failing.
        if (geteuid() != 0) QSKIP("mounting a file system needs the rights of root");
        QTemporaryDir mountPoint;
        if (QProcess::execute("mount",
                              {"-t", "tmpfs", "-o", "size=2m", "tmpfs", mountPoint.path()}) != 0)
            QSKIP("no tmpfs to mount");
        const QByteArray temporary = qgetenv("TMPDIR");
        // Set before the fixture is built, so that its temporary folder lands on the small file
        // system. The check on the folder's path below confirms it.
        qputenv("TMPDIR", QFile::encodeName(mountPoint.path()));
        // The order counts: the fixture has files open on the mount, and umount refuses a busy
        // file system. The guard runs before mountPoint is destroyed, so the folder is no longer
        // mounted when it is removed.
        const auto unmount = qScopeGuard([&] {
            fixture_.reset();
            QProcess::execute("umount", {mountPoint.path()});
            // An unset variable and an empty one look the same here, and both end up unset.
            if (temporary.isEmpty())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", temporary);
        });
        QString filler;
        fixture_ = std::make_unique<UploadFixture>([&](const Request& request) {
            // Fills the disk only at the POST, when document and package are already written, so
            // the marking is the step that runs out of space.
            if (request.method == "POST") {
                QFile fill(filler);
                fill.open(QIODevice::WriteOnly);
                const QByteArray block(4096, 'x');
                // Flushing after each block makes a lack of space show at once instead of staying
                // in QFile's buffer. The loop ends with the first block that does not fit, and the
                // file keeps the space taken.
                while (fill.write(block) == block.size() && fill.flush()) {
                }
            }
            return confirmed();
        });
        UploadFixture& f = *fixture_;
        QVERIFY(f.folder().path().startsWith(mountPoint.path()));
        filler = f.folder().file(QStringLiteral("filler"));
        insertLicenseRow(f.database(), 1);
        Dispatch([&] { f.upload().SendToSFDA(); });
        QVERIFY2(f.messages.texts().last().startsWith(kSentButPending +
                                                      QStringLiteral("\n磁盘空间不足\n")),
                 qPrintable(f.messages.texts().last()));
        QCOMPARE(f.messages.boxes().last().icon, QMessageBox::Warning);
        QCOMPARE(statusesInRowOrder(f.database()), QList<int>({0}));
        QCOMPARE(f.windowsAlive, 0);
    }

    void selectedUploadedThenPending() {
        UploadFixture& f = start();
        // The later time puts this record first in the list, as the two checks after opening it
        // confirm. It is already uploaded, so selecting it must not send it again.
        insertLicenseRow(f.database(), 1,
                         {{"STATUS", 1}, {"LAST_UPDATE_TIME", "2007-03-30 14:05:10"}});
        // Has a real logout date, so its absence from the document shows that the field was left
        // out and not merely empty.
        insertLicenseRow(f.database(), 2, {{"LOGOUT_DATE", "2008-01-02"}});
        insertLicenseRow(f.database(), 3);
        LicenseList list;
        list.open(f.database());
        QCOMPARE(list.value(0, LicenseList::ID), licenseRowId(1));
        QCOMPARE(list.value(1, LicenseList::ID), licenseRowId(2));
        std::optional<Request> post;
        f.upload().SendSelectedToSFDA(list, {0, 1});

        QCOMPARE(f.messages.texts(), QStringList({QStringLiteral("传送选定的记录到国家局吗？"),
                                                  QStringLiteral("上传成功！")}));
        QCOMPARE(f.messages.boxes()[0].caption, QStringLiteral("确认"));
        QCOMPARE(f.messages.boxes()[0].icon, QMessageBox::Question);
        // Unlike the full upload, the network is checked before the document is prepared, and no
        // line names the package.
        QCOMPARE(f.recorder.log(),
                 QStringList({kChecking, QStringLiteral("网络正常"), kPreparing, kStarting,
                              QStringLiteral("开始上传"), kSending, QStringLiteral("上传完成")}));
        // The third record is pending but was not selected, so it stays at 0.
        QCOMPARE(statusesInRowOrder(f.database()), QList<int>({1, 1, 0}));
        // The package of a selection is only a means of transport and is deleted, unlike that of a
        // full upload.
        QVERIFY(!QFile::exists(package()));
        QVERIFY(!QFile::exists(f.folder().file(QStringLiteral("data.xml"))));
        QCOMPARE(f.reopened, 1);

        // The second request is the POST. If it is missing, value() returns an empty request and
        // the checks below fail without a crash.
        const Request request = f.server.requests().value(1);
        const QByteArray contents = entriesAndDocument(filePartOf(request.body));
        QCOMPARE(contents.count("<corp>"), 1);
        QVERIFY(contents.contains("<corp><ID>A_" + licenseRowId(2).toLatin1() + "</ID>"));
        QVERIFY(!contents.contains("LOGOUT_DATE"));
        // LOGOUT_DATE would stand between these two elements, so their being adjacent shows that
        // it is gone, closing tag included.
        QVERIFY(contents.contains("<IS_LOGOUT>0</IS_LOGOUT><GSP_NUM>"));
    }

    void selectedWithoutZoneCode() {
        UploadFixture& f = start();
        insertLicenseRow(f.database(), 1);
        TSystemInfo::instance().SetZoneCode(QString());
        LicenseList list;
        list.open(f.database());
        f.upload().SendSelectedToSFDA(list, {0});
        // A missing zone code stops the full upload but not this one, which goes out with an empty
        // zone.
        QCOMPARE(f.messages.texts().last(), QStringLiteral("上传成功！"));
        const Request request = f.server.requests().value(1);
        const QByteArray path =
            QDir::toNativeSeparators(f.folder().file(QStringLiteral("_20070330140509.dat")))
                .toLocal8Bit();
        // The body carries the full path of the package as a value of its own, between the blank
        // line after the part's headers and the next line break.
        QVERIFY(request.body.contains("\r\n\r\n" + path + "\r\n"));
        QVERIFY(entriesAndDocument(filePartOf(request.body)).contains("<data ZoneCode=\"\">"));
        QVERIFY(!QFile::exists(f.folder().file(QStringLiteral("_20070330140509.dat"))));
    }

    void selectedFailureDeletesThePackage() {
        UploadFixture& f = start(QStringLiteral("POST 200 without confirmation"));
        insertLicenseRow(f.database(), 1);
        LicenseList list;
        list.open(f.database());
        f.upload().SendSelectedToSFDA(list, {0});
        QCOMPARE(f.messages.texts().last(), QStringLiteral("上传失败，请稍后重试！"));
        QCOMPARE(statusesInRowOrder(f.database()), QList<int>({0}));
        // The package is deleted after a failed transfer as well, so a selection leaves no file
        // behind either way.
        QVERIFY(!QFile::exists(package()));
        QCOMPARE(f.windowsAlive, 0);
    }

    void selectedWithoutPendingOrDeclined_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("none pending") << 1 << QStringList{QStringLiteral("没有需要上传的记录！")};
        QTest::newRow("declined") << 0 << QStringList{QStringLiteral("传送选定的记录到国家局吗？")};
    }
    void selectedWithoutPendingOrDeclined() {
        QFETCH(int, status);
        QFETCH(QStringList, texts);
        UploadFixture& f = start();
        insertLicenseRow(f.database(), 1, {{"STATUS", status}});
        LicenseList list;
        list.open(f.database());
        // Answers the question in the declined row. With nothing pending the question is not
        // asked, and the only box is the notice.
        f.messages.answerNext(QMessageBox::No);
        f.upload().SendSelectedToSFDA(list, {0});
        QCOMPARE(f.messages.texts(), texts);
        // The window is created before the outcome is known, but it must be destroyed without
        // having been shown.
        QCOMPARE(f.windowsOpened, 1);
        QCOMPARE(f.windowsAlive, 0);
        QVERIFY(!f.shown);
        QVERIFY(f.server.requests().isEmpty());
        QVERIFY(f.command.isEnabled());
    }

    void selectedNothingSelected() {
        UploadFixture& f = start();
        LicenseList list;
        list.open(f.database());
        // With an empty selection the call returns without a window and without a message.
        f.upload().SendSelectedToSFDA(list, {});
        QCOMPARE(f.windowsOpened, 0);
        QVERIFY(f.messages.boxes().isEmpty());
    }
};

QTEST_MAIN(UploadTest)
#include "upload_test.moc"
