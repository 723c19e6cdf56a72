#include <QSqlQuery>
#include <QTest>

#include <memory>

#include "core/Dispatch.h"
#include "core/Dm.h"
#include "core/JobWindow.h"
#include "core/SystemInfo.h"
#include "exchange/ExcelImport.h"
#include "exchange/ImportSetup.h"
#include "exchange/PackageImport.h"
#include "licence/LicenseList.h"
#include "register/DrugInfo.h"
#include "tests/support/EditorTestHelpers.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/Operator.h"
#include "tests/support/ProgressRecorder.h"
#include "tests/support/UploadFixture.h"

// A register of a newer program is only read: each job that would write to
// it says so at its start and goes no further.
class ReadOnlyJobsTest : public QObject {
    Q_OBJECT

private slots:
    void jobRefusesAtItsStart_data();
    void jobRefusesAtItsStart();
};

namespace {

// Makes the open register one of schema version 99 and opens it again, as
// the program would find it.
void becomeNewerRegister() {
    QSqlQuery(TfrmDm::opened().adoConn).exec(QStringLiteral("PRAGMA user_version = 99"));
    // The number is stored in the database file itself, so it is still there when the file is
    // opened again.
    TfrmDm::opened().OpenConnection(TSystemInfo::instance().DatabasePath());
}

// Runs the import command; the file dialog is never to be asked.
void runImport(void (*command)(const ImportSetup&), int& filesAsked) {
    ImportSetup setup;
    setup.database = TfrmDm::opened().adoConn;
    // Counts the call and still returns a real workbook, so a job that wrongly went on would have
    // something to import and would show up in the row count too.
    setup.chooseFile = [&filesAsked](const FileDialogRequest&) {
        ++filesAsked;
        return QStringLiteral(PELVARIS_SOURCE_DIR "/tests/exchange/fixtures/licences.xls");
    };
    setup.holdStill = [] { return std::shared_ptr<void>(); };
    setup.openWindow = [] { return std::make_unique<QuietWindow>(); };
    setup.reopenList = [] {};
    setup.askConflict = [](const THickeyInfo&) { return 1; };
    Dispatch([&] { command(setup); });
}

// Gives the workbook import exactly the pointer type that runImport() takes.
void importExcel(const ImportSetup& setup) { ImportExcel(setup); }

}  // namespace

void ReadOnlyJobsTest::jobRefusesAtItsStart_data() {
    QTest::addColumn<QString>("job");
    for (const char* job :
         {"workbook import", "package import", "full upload", "upload of the selection"})
        QTest::newRow(job) << QString::fromLatin1(job);
}

void ReadOnlyJobsTest::jobRefusesAtItsStart() {
    QFETCH(QString, job);
    // The server would accept any upload, so an empty request list means that nothing was sent,
    // not that sending failed.
    UploadFixture f([](const TestHttpServer::Request&) {
        return TestHttpServer::reply(200, "OK", {"UploadStatus: OK"});
    });
    // One licence that the uploads could send, inserted while the register is still of the
    // program's own schema.
    insertLicenseRow(f.database(), 1,
                     {{QStringLiteral("WORKING_MODE"), QStringLiteral("零售")},
                      {QStringLiteral("LICENSE_END_DATE"), QStringLiteral("2012-03-29")}});
    TSystemInfo::instance().SetMonitorOrgName(QStringLiteral("北京市药品监督管理局"));
    becomeNewerRegister();
    const QString reason = TfrmDm::opened().readOnlyReason();
    // An empty reason would mean that the register had opened for writing, and the checks below
    // would then say nothing about refusing.
    QVERIFY(!reason.isEmpty());

    int filesAsked = 0;
    if (job == "workbook import") {
        runImport(importExcel, filesAsked);
    } else if (job == "package import") {
        runImport(PackageImport::Execute, filesAsked);
    } else if (job == "full upload") {
        Dispatch([&] { f.upload().SendToSFDA(); });
    } else {
        LicenseList list;
        list.open(f.database());
        // Row 0 is the one licence inserted above, so the selection is not empty.
        Dispatch([&] { f.upload().SendSelectedToSFDA(list, {0}); });
    }

    QCOMPARE(f.messages.texts(), QStringList{reason});
    QCOMPARE(f.messages.boxes().first().caption, QStringLiteral("失败"));
    QCOMPARE(filesAsked, 0);
    QCOMPARE(f.windowsOpened, 0);
    QVERIFY(f.server.requests().isEmpty());
    QCOMPARE(licenseCount(), 1);
    // The licence still has status 0, so it was not marked by an upload.
    QCOMPARE(statusesInRowOrder(f.database()), QList<int>{0});
}

QTEST_MAIN(ReadOnlyJobsTest)
#include "read_only_jobs_test.moc"
