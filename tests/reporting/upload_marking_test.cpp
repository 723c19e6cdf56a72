/*
 * Checks which records MarkUploaded() sets to uploaded after a transfer. Each test fills a
 * register, describes the records as they were written with writtenAs(), and compares the statuses
 * afterwards. A record is matched by row id, time stamp and a digest of its content, and the
 * marking succeeds or fails as one piece.
 */
#include <QSqlQuery>
#include <QTest>

#include "core/Dm.h"
#include "core/Failure.h"
#include "reporting/UploadMarking.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/TestFolder.h"

namespace {

// A row as insertLicenseRow made it, as it went into the document.
UploadedRecord writtenAs(int number, qint64 rowId, const QVariant& time) {
    // Builds the same texts that insertLicenseRow() stored, such as "CORP_NAME 3" for number 3.
    // The digest is taken over them, so the two must stay in step.
    UploadDocument::Record record;
    for (int field = 0; field < UploadDocument::FieldCount; ++field)
        record[size_t(field)] =
            QStringLiteral("%1 %2").arg(UploadDocument::elementName(field)).arg(number);
    record[UploadDocument::ID] = licenseRowId(number);
    record[UploadDocument::IS_LOGOUT] = QStringLiteral("0");
    return {rowId, time, DigestOf(record)};
}

}  // namespace

class UploadMarkingTest : public QObject {
    Q_OBJECT

private slots:
    void marksOnlyRecordsUnchangedSinceWritten() {
        TestRegister test;
        QSqlDatabase& db = test.dm().adoConn;
        const QString then = QStringLiteral("2007-03-30 14:05:09");
        const qint64 kept = insertLicenseRow(db, 1);
        const qint64 savedMeanwhile = insertLicenseRow(db, 2);
        const qint64 uploadedMeanwhile = insertLicenseRow(db, 3);
        const qint64 notInTheDocument = insertLicenseRow(db, 4);
        // SQL's = does not match NULL with NULL, yet this record is unchanged and must still be
        // marked.
        const qint64 noTime = insertLicenseRow(db, 5, {{"LAST_UPDATE_TIME", QVariant()}});
        const qint64 savedInTheSameSecond = insertLicenseRow(db, 6);
        QSqlQuery query(db);
        query.exec(QStringLiteral("UPDATE S_license SET LAST_UPDATE_TIME = '2007-03-30 14:05:10' "
                                  "WHERE rowid = %1")
                       .arg(savedMeanwhile));
        query.exec(QStringLiteral("UPDATE S_license SET STATUS = 1 WHERE rowid = %1")
                       .arg(uploadedMeanwhile));
        // The time stamp stays the same, so only the digest can show that this record was edited.
        query.exec(QStringLiteral("UPDATE S_license SET GSP_NUM = 'new' WHERE rowid = %1")
                       .arg(savedInTheSameSecond));
        Q_UNUSED(notInTheDocument);
        const int marked = MarkUploaded(
            db, {writtenAs(1, kept, then), writtenAs(2, savedMeanwhile, then),
                 writtenAs(3, uploadedMeanwhile, then), writtenAs(5, noTime, QVariant()),
                 writtenAs(6, savedInTheSameSecond, then)});
        // Only rows 1 and 5 count. Row 3 also ends at 1, but it had been marked before and adds
        // nothing to the result.
        QCOMPARE(marked, 2);
        QCOMPARE(statusesInRowOrder(db), QList<int>({1, 0, 1, 0, 1, 0}));
    }

    void aFailureMarksNothing() {
        TestRegister test;
        QSqlDatabase& db = test.dm().adoConn;
        const qint64 first = insertLicenseRow(db, 1);
        const qint64 second = insertLicenseRow(db, 2);
        QSqlQuery query(db);
        // Lets the update of the first record pass and aborts that of the second, so the zeros
        // below show that the first was rolled back.
        QVERIFY(query.exec(
            QStringLiteral(
                "CREATE TRIGGER refuse BEFORE UPDATE OF STATUS ON S_license WHEN old.rowid = %1 "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(second)));
        const QString then = QStringLiteral("2007-03-30 14:05:09");
        QVERIFY_THROWS_EXCEPTION(DatabaseError, MarkUploaded(db, {writtenAs(1, first, then),
                                                                  writtenAs(2, second, then)}));
        QCOMPARE(statusesInRowOrder(db), QList<int>({0, 0}));
    }
};

QTEST_GUILESS_MAIN(UploadMarkingTest)
#include "upload_marking_test.moc"
