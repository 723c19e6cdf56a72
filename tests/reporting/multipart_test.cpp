/*
 * Compares the upload body and its boundary with bytes written out by hand. The boundary comes
 * only from the time passed in, so fixed times give repeatable results. The path is sent twice,
 * once as a field and once as the file name.
 */
#include <QTest>

#include "reporting/Multipart.h"

class MultipartTest : public QObject {
    Q_OBJECT

private slots:
    void goldenBody() {
        const QDateTime time(QDate(2007, 3, 30), QTime(14, 5, 9, 123));
        // The length is given because the data contains a zero byte; the 11 bytes include the zero
        // that ends the literal. The line break followed by two dashes looks like the start of a
        // delimiter and must pass through unchanged.
        const QByteArray package("PK\x03\x04\x00\r\n--x", 11);
        const MultipartBody body =
            BuildUploadBody(QStringLiteral("C:\\app\\11000000_20070330140509.dat"),
                            QStringLiteral("cfcd208495d565ef66e7dff9f98764da"), package, time);
        // Eight dashes, then month, day, two-digit year, hour, minute, second and milliseconds: 03
        // 30 07 14 05 09 123.
        QCOMPARE(body.boundary, QByteArray("--------033007140509123"));
        QCOMPARE(body.contentType(),
                 QByteArray("multipart/form-data; boundary=--------033007140509123"));
        // Each delimiter is two dashes and the boundary, so ten dashes in all, and the last one
        // has two more at its end. The name upload occurs twice, first as an empty field and then
        // as the file.
        const QByteArray expected =
            "----------033007140509123\r\n"
            "Content-Disposition: form-data; name=\"DataFile\"\r\n"
            "\r\n"
            "C:\\app\\11000000_20070330140509.dat\r\n"
            "----------033007140509123\r\n"
            "Content-Disposition: form-data; name=\"VerifyCode\"\r\n"
            "\r\n"
            "cfcd208495d565ef66e7dff9f98764da\r\n"
            "----------033007140509123\r\n"
            "Content-Disposition: form-data; name=\"upload\"\r\n"
            "\r\n"
            "\r\n"
            "----------033007140509123\r\n"
            "Content-Disposition: form-data; name=\"upload\"; "
            "filename=\"C:\\app\\11000000_20070330140509.dat\"\r\n"
            "Content-Type: file\r\n"
            "\r\n" +
            package +
            "\r\n"
            "\r\n"
            "----------033007140509123--\r\n";
        QCOMPARE(body.bytes, expected);
    }

    void pathInGbk() {
        const MultipartBody body = BuildUploadBody(QStringLiteral("D:\\药\u20AC\\1.dat"), "c", "",
                                                   QDateTime(QDate(2026, 12, 1), QTime(0, 0)));
        // The Chinese character becomes the two bytes D2 A9, and the euro sign becomes a question
        // mark. Both copies of the path must be encoded alike.
        QVERIFY(body.bytes.contains("\r\n\r\nD:\\\xD2\xA9?\\1.dat\r\n"));
        QVERIFY(body.bytes.contains("filename=\"D:\\\xD2\xA9?\\1.dat\"\r\n"));
    }

    void boundaryHasFifteenDigits_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QByteArray>("boundary");
        // Leading zeros are kept in every part, so the length never depends on the time.
        QTest::newRow("midnight") << QDateTime(QDate(2000, 1, 1), QTime(0, 0))
                                  << QByteArray("--------010100000000000");
        QTest::newRow("last millisecond") << QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59, 999))
                                          << QByteArray("--------123199235959999");
    }
    void boundaryHasFifteenDigits() {
        QFETCH(QDateTime, time);
        QFETCH(QByteArray, boundary);
        QCOMPARE(MultipartBoundary(time), boundary);
    }
};

QTEST_APPLESS_MAIN(MultipartTest)
#include "multipart_test.moc"
