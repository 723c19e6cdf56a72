/*
 * Checks the verification code that VerifyCode derives from a size and an addend, first on plain
 * numbers and then on a real file. The table rows fix the rule: the two numbers are added and the
 * sum, written as decimal digits, is hashed. The file test then ties MakeVerifyCode to the file's
 * size on disk plus the program's own addend.
 */
#include <QTemporaryDir>
#include <QTest>

#include "core/Failure.h"
#include "reporting/VerifyCode.h"

class VerifyCodeTest : public QObject {
    Q_OBJECT

private slots:
    void table_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("addend");
        QTest::addColumn<QString>("code");
        // MD5 of the digits "0", "1", "7", "100", "12345" and "1000000".
        QTest::newRow("0+0") << qint64(0) << qint64(0)
                             << QStringLiteral("cfcd208495d565ef66e7dff9f98764da");
        QTest::newRow("1+0") << qint64(1) << qint64(0)
                             << QStringLiteral("c4ca4238a0b923820dcc509a6f75849b");
        QTest::newRow("0+7") << qint64(0) << qint64(7)
                             << QStringLiteral("8f14e45fceea167a5a36dedd4bea2543");
        // 93 + 7 gives 100, so the hash is that of the text "100", not of "937".
        QTest::newRow("93+7") << qint64(93) << qint64(7)
                              << QStringLiteral("f899139df5e1059396431415e770c6dd");
        QTest::newRow("12345+0") << qint64(12345) << qint64(0)
                                 << QStringLiteral("827ccb0eea8a706c4c34a16891f84e7b");
        QTest::newRow("999999+1") << qint64(999999) << qint64(1)
                                  << QStringLiteral("8155bc545f84d9652f1012ef2bdfb6eb");
    }
    void table() {
        QFETCH(qint64, size);
        QFETCH(qint64, addend);
        QFETCH(QString, code);
        QCOMPARE(VerifyCode::ForSize(size, addend), code);
    }

    void codeOfAPackageFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("11000000_20070330140509.dat"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(12345, 'x'));
        // Closing flushes the bytes, so the size read from disk next is the full 12345.
        file.close();
        QCOMPARE(FileSizeOf(path), qint64(12345));
        QCOMPARE(MakeVerifyCode(path), VerifyCode::ForSize(12345, VerifyCode::Addend()));
        // Append keeps the existing bytes, whereas WriteOnly alone would truncate the file. One
        // more byte makes 12346 and must change the code.
        QVERIFY(file.open(QIODevice::Append));
        file.write("x");
        file.close();
        QCOMPARE(MakeVerifyCode(path), VerifyCode::ForSize(12346, VerifyCode::Addend()));
        QVERIFY(MakeVerifyCode(path) != VerifyCode::ForSize(12345, VerifyCode::Addend()));
        QVERIFY_THROWS_EXCEPTION(Failure, FileSizeOf(dir.filePath(QStringLiteral("none"))));
    }
};

QTEST_APPLESS_MAIN(VerifyCodeTest)
#include "verify_code_test.moc"
