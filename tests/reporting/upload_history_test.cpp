/*
 * Uploads to a test server that confirms each request, then reads the history rows that the
 * marking left. A successful marking must leave one batch with one STATUS change per record sent.
 * When the history refuses to record, the marking must fail as a whole and leave the records
 * pending.
 */
#include <QJsonObject>
#include <QTest>

#include "core/Dispatch.h"
#include "tests/support/HistoryRows.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/UploadFixture.h"

// What a confirmed upload's marking leaves in the licence history.
class UploadHistoryTest : public QObject {
    Q_OBJECT

private slots:
    void markingIsOneBatchOfStatuses();
    void unrecordableMarkingMarksNothing();
};

namespace {

TestHttpServer::Answer confirmed(const TestHttpServer::Request&) {
    return TestHttpServer::reply(200, "OK", {"UploadStatus: OK"});
}

}  // namespace

void UploadHistoryTest::markingIsOneBatchOfStatuses() {
    UploadFixture f(confirmed);
    for (int i = 1; i <= 3; ++i) insertLicenseRow(f.database(), i);
    // Already uploaded, so four records must give only three history rows.
    insertLicenseRow(f.database(), 4, {{"STATUS", 1}});
    Dispatch([&] { f.upload().SendToSFDA(); });
    QCOMPARE(f.messages.texts().last(), QStringLiteral("上传成功！"));

    const QList<HistoryRow> rows = historyRows(f.database());
    QCOMPARE(rows.size(), 3);
    QCOMPARE(batchesOf(rows).size(), 1);
    for (const HistoryRow& row : rows) {
        QCOMPARE(row.action, QStringLiteral("上传标记"));
        QCOMPARE(row.source, QStringLiteral("上传"));
        // The whole object is compared, so a column other than STATUS in the history row would
        // fail the test.
        QCOMPARE(row.before, (QJsonObject{{"STATUS", 0}}));
        QCOMPARE(row.after, (QJsonObject{{"STATUS", 1}}));
    }
}

// The records were sent but stay pending, as with any marking that fails.
void UploadHistoryTest::unrecordableMarkingMarksNothing() {
    UploadFixture f(confirmed);
    insertLicenseRow(f.database(), 1);
    insertLicenseRow(f.database(), 2);
    refuseHistory(f.database());
    Dispatch([&] { f.upload().SendToSFDA(); });
    QVERIFY2(f.messages.texts().last().startsWith(QStringLiteral(
                 "国家局已收到这些记录，但无法将它们标记为已上传：它们仍为待上传，下次上传时将"
                 "再次发送。\n磁盘空间不足")),
             qPrintable(f.messages.texts().last()));
    // A status may not change without its history row, so both records stay at 0.
    QCOMPARE(statusesInRowOrder(f.database()), QList<int>({0, 0}));
    QCOMPARE(historyRows(f.database()).size(), 0);
}

QTEST_MAIN(UploadHistoryTest)
#include "upload_history_test.moc"
