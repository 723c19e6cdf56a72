#include <QSqlQuery>
#include <QTest>

#include "core/Dm.h"
#include "core/Failure.h"
#include "reporting/UploadMarking.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/TestFolder.h"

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
        const qint64 noTime = insertLicenseRow(db, 5, {{"LAST_UPDATE_TIME", QVariant()}});
        QSqlQuery query(db);
        query.exec(QStringLiteral("UPDATE S_license SET LAST_UPDATE_TIME = '2007-03-30 14:05:10' "
                                  "WHERE rowid = %1")
                       .arg(savedMeanwhile));
        query.exec(QStringLiteral("UPDATE S_license SET STATUS = 1 WHERE rowid = %1")
                       .arg(uploadedMeanwhile));
        Q_UNUSED(notInTheDocument);
        const int marked = MarkUploaded(db, {{kept, then},
                                             {savedMeanwhile, then},
                                             {uploadedMeanwhile, then},
                                             {noTime, QVariant()}});
        QCOMPARE(marked, 2);
        QCOMPARE(statusesInRowOrder(db), QList<int>({1, 0, 1, 0, 1}));
    }

    void aFailureMarksNothing() {
        TestRegister test;
        QSqlDatabase& db = test.dm().adoConn;
        const qint64 first = insertLicenseRow(db, 1);
        const qint64 second = insertLicenseRow(db, 2);
        QSqlQuery query(db);
        QVERIFY(query.exec(
            QStringLiteral(
                "CREATE TRIGGER refuse BEFORE UPDATE OF STATUS ON S_license WHEN old.rowid = %1 "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(second)));
        const QString then = QStringLiteral("2007-03-30 14:05:09");
        QVERIFY_THROWS_EXCEPTION(DatabaseError, MarkUploaded(db, {{first, then}, {second, then}}));
        QCOMPARE(statusesInRowOrder(db), QList<int>({0, 0}));
    }
};

QTEST_GUILESS_MAIN(UploadMarkingTest)
#include "upload_marking_test.moc"
