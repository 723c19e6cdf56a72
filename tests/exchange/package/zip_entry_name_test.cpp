#include <QTest>

#include "exchange/package/ZipEntryName.h"

class ZipEntryNameTest : public QObject {
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void isUnsafe_data();
    void isUnsafe();
};

void ZipEntryNameTest::decode_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("utf8Flag");
    QTest::addColumn<QString>("name");
    QTest::newRow("ASCII") << QByteArray("data.xml") << false << "data.xml";
    QTest::newRow("GBK without the flag")
        << QByteArray("\xc6\xf3\xd2\xb5.xml") << false << QStringLiteral("企业.xml");
    QTest::newRow("valid UTF-8 without the flag")
        << QByteArray("\xe4\xbc\x81\xe4\xb8\x9a.xml") << false << QStringLiteral("企业.xml");
    QTest::newRow("UTF-8 with the flag")
        << QByteArray("\xe4\xbc\x81\xe4\xb8\x9a.xml") << true << QStringLiteral("企业.xml");
    QTest::newRow("GBK of 珺镕") << QByteArray("\xac\x42\xe9\x46") << false
                                 << QStringLiteral("珺镕");
}

void ZipEntryNameTest::decode() {
    QFETCH(QByteArray, raw);
    QFETCH(bool, utf8Flag);
    QFETCH(QString, name);
    QCOMPARE(ZipEntryName::decode(raw, utf8Flag), name);
}

void ZipEntryNameTest::isUnsafe_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unsafe");
    QTest::newRow("plain") << "data.xml" << false;
    QTest::newRow("in a folder") << "sub/data.xml" << false;
    QTest::newRow("folder entry") << "sub/" << false;
    QTest::newRow("dots inside a name") << "a..b/..c" << false;
    QTest::newRow("current folder") << "./data.xml" << false;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("parent") << "../x" << true;
    QTest::newRow("parent at the end") << "a/.." << true;
    QTest::newRow("climbing out") << "a/../../x" << true;
    QTest::newRow("absolute") << "/x" << true;
    QTest::newRow("drive") << "C:/x" << true;
    QTest::newRow("drive-relative") << "c:x" << true;
    QTest::newRow("network share") << "//server/share/x" << true;
    QTest::newRow("colon later") << "ab:c" << false;
}

void ZipEntryNameTest::isUnsafe() {
    QFETCH(QString, name);
    QFETCH(bool, unsafe);
    QCOMPARE(ZipEntryName::isUnsafe(ZipEntryName::withSlashes(name)), unsafe);
}

QTEST_APPLESS_MAIN(ZipEntryNameTest)
#include "zip_entry_name_test.moc"
