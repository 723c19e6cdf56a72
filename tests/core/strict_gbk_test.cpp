/*
 * Checks the strict GBK codec in both directions: encoding with question marks or with a caller's
 * own substitute, and decoding. Nothing here needs an application object, hence the APPLESS main
 * at the end.
 */
#include <QTest>

#include "core/StrictGbk.h"

class StrictGbkTest : public QObject {
    Q_OBJECT

private slots:
    void encodes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("A1 -") << QByteArray("A1 -");
        QTest::newRow("han") << QStringLiteral("药品") << QByteArray("\xD2\xA9\xC6\xB7");
        QTest::newRow("euro") << QStringLiteral("\u20AC") << QByteArray("?");
        QTest::newRow("private use") << QStringLiteral("\uE000") << QByteArray("?");
        // A character beyond U+FFFF is two units in a QString but gives one question mark.
        QTest::newRow("outside the BMP") << QString::fromUcs4(U"\U00020BB7") << QByteArray("?");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
        QTest::newRow("full-width") << QStringLiteral("Ａ１") << QByteArray("\xA3\xC1\xA3\xB1");
    }
    void encodes() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(StrictGbk::encodeWithQuestionMarks(text), bytes);
    }

    void everyFormDecodesBack() {
        // Walks the whole Basic Multilingual Plane and skips code points without a GBK form, which
        // give empty bytes.
        for (char32_t c = 0; c < 0x10000; ++c) {
            const QByteArrayView bytes = StrictGbk::bytesOf(c);
            if (bytes.isEmpty()) continue;
            const QString back = StrictGbk::decode(bytes);
            QVERIFY2(back.size() == 1 && back[0].unicode() == c,
                     qPrintable(QString::number(c, 16)));
        }
    }

    void substitutesCharacterReferences() {
        QByteArray out;
        StrictGbk::append(out, QString::fromUcs4(U"a\U00020BB7b"),
                          [](QByteArray& bytes, char32_t c) {
                              // The callback writes the substitute itself, here in upper-case hex:
                              // U+20BB7 becomes &#x20BB7;.
                              bytes += "&#x" + QByteArray::number(uint(c), 16).toUpper() + ";";
                          });
        QCOMPARE(out, QByteArray("a&#x20BB7;b"));
    }

    void decodesStrictly() {
        // Some GBK tables read the single byte 0x80 as the euro sign; here it is an error and
        // gives U+FFFD.
        QCOMPARE(StrictGbk::decode("\x80"), QString(QChar::ReplacementCharacter));
        QCOMPARE(StrictGbk::decode("\xD2\xA9x"), QStringLiteral("药x"));
    }
};

QTEST_APPLESS_MAIN(StrictGbkTest)
#include "strict_gbk_test.moc"
