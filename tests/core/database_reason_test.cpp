/*
 * Checks the message built from a headline and a database engine's error text. Each data row pairs
 * an engine text with the complete expected message, so line breaks and order count as much as the
 * words.
 */
#include <QTest>

#include "core/DatabaseReason.h"

class DatabaseReasonTest : public QObject {
    Q_OBJECT

private slots:
    void headlineThenReasonThenEngineText_data();
    void headlineThenReasonThenEngineText();
};

void DatabaseReasonTest::headlineThenReasonThenEngineText_data() {
    QTest::addColumn<QString>("engineText");
    QTest::addColumn<QString>("expected");
    const QString head = QStringLiteral("添加失败，请稍后重试！");
    // The known phrase is only the start of the engine text; the rest must not hinder the match
    // and is still shown in full.
    QTest::newRow("busy") << QStringLiteral("database is locked Unable to fetch row")
                          << head + QStringLiteral(
                                        "\n数据库被其他程序锁定\ndatabase is locked "
                                        "Unable to fetch row");
    // A different wording from the engine leads to the same reason line.
    QTest::newRow("table locked") << QStringLiteral("database table is locked")
                                  << head + QStringLiteral(
                                                "\n数据库被其他程序锁定\ndatabase "
                                                "table is locked");
    QTest::newRow("full") << QStringLiteral("database or disk is full")
                          << head + QStringLiteral("\n磁盘空间不足\ndatabase or disk is full");
    QTest::newRow("read-only") << QStringLiteral("attempt to write a readonly database")
                               << head + QStringLiteral(
                                             "\n数据库文件只读\nattempt to write a "
                                             "readonly database");
    // No reason is known for this error, so the engine text follows the headline directly.
    QTest::newRow("other") << QStringLiteral("disk I/O error")
                           << head + QStringLiteral("\ndisk I/O error");
    // Without an engine text the headline stands alone, with no line break after it.
    QTest::newRow("none") << QString() << head;
}

void DatabaseReasonTest::headlineThenReasonThenEngineText() {
    QFETCH(QString, engineText);
    QFETCH(QString, expected);
    QCOMPARE(DatabaseReason::message(QStringLiteral("添加失败，请稍后重试！"), engineText),
             expected);
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(DatabaseReasonTest)
#include "database_reason_test.moc"
