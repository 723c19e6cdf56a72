/*
 * Checks when a server's answer counts as proof that an upload was accepted. ConfirmsUpload() gets
 * hand-made responses, so no server is needed. A wrong yes would let records be marked as uploaded
 * that the bureau did not take, so most rows are near misses that must be refused.
 */
#include <QTest>

#include "reporting/UploadConfirmation.h"

class UploadConfirmationTest : public QObject {
    Q_OBJECT

private slots:
    void confirmation_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArrayList>("headerLines");
        QTest::addColumn<bool>("confirmed");
        // Shared by the rows that vary the method or the status, so that only this one difference
        // can change the result.
        const QByteArrayList ok{"Server: bureau", "UploadStatus: OK"};
        QTest::newRow("the server's answer") << QByteArray("POST") << 200 << ok << true;
        // The header's name is compared without regard to case, and blanks around name and value
        // are ignored. The value itself must be exactly OK, as the rows with ok and OKNOT show.
        QTest::newRow("name in any case, blanks trimmed")
            << QByteArray("POST") << 200 << QByteArrayList{"uploadstatus \t:  OK  "} << true;
        QTest::newRow("no blank after the colon")
            << QByteArray("POST") << 200 << QByteArrayList{"UploadStatus:OK"} << true;
        QTest::newRow("answer to a GET") << QByteArray("GET") << 200 << ok << false;
        QTest::newRow("answer to a HEAD") << QByteArray("HEAD") << 200 << ok << false;
        QTest::newRow("HTTP error status") << QByteArray("POST") << 500 << ok << false;
        QTest::newRow("value in another case")
            << QByteArray("POST") << 200 << QByteArrayList{"UploadStatus: ok"} << false;
        QTest::newRow("longer value")
            << QByteArray("POST") << 200 << QByteArrayList{"UploadStatus: OKNOT"} << false;
        QTest::newRow("longer name")
            << QByteArray("POST") << 200 << QByteArrayList{"X-UploadStatus: OK"} << false;
        // The text sought stands inside another header's value, while the real header reports an
        // error. A plain search through all the header text would wrongly confirm this upload.
        QTest::newRow("quoted in another header")
            << QByteArray("POST") << 200
            << QByteArrayList{"X-Reason: expected UploadStatus: OK", "UploadStatus: ERROR"}
            << false;
        QTest::newRow("no header") << QByteArray("POST") << 200 << QByteArrayList{} << false;
    }
    void confirmation() {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QByteArrayList, headerLines);
        QFETCH(bool, confirmed);
        BureauClient::Response response;
        // Set for every row, so that a refusal comes from the row's own values.
        response.completed = true;
        response.method = method;
        response.status = status;
        response.headerLines = headerLines;
        QCOMPARE(ConfirmsUpload(response), confirmed);
    }

    void anIncompleteAnswerConfirmsNothing() {
        // Differs from the confirmed case only in that completed is not set. Headers that arrived
        // before a connection broke off are not enough.
        BureauClient::Response response;
        response.method = "POST";
        response.status = 200;
        response.headerLines = {"UploadStatus: OK"};
        QVERIFY(!ConfirmsUpload(response));
    }
};

QTEST_APPLESS_MAIN(UploadConfirmationTest)
#include "upload_confirmation_test.moc"
