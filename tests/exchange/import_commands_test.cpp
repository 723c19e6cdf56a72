/*
 * Runs the workbook import and the package import through the callbacks of an ImportSetup.
 * Surroundings supplies those callbacks and records their calls, so the tests can check the order
 * of events, the question put on a clash, and that a cancelled file choice goes no further. Both
 * commands share one data table and have to pass the same checks. The callbacks point back into
 * their Surroundings, which must therefore outlive the command.
 */
#include <QSqlQuery>
#include <QTest>

#include <memory>

#include "core/Dm.h"
#include "core/JobWindow.h"
#include "core/Modal.h"
#include "core/SystemInfo.h"
#include "exchange/ExcelImport.h"
#include "exchange/ImportRecord.h"
#include "exchange/ImportSetup.h"
#include "exchange/PackageImport.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ProgressRecorder.h"
#include "tests/support/TestFolder.h"

// The two import commands run on what the program around them hands in,
// with no window anywhere.
class ImportCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void importsWithWhatItIsHanded_data();
    void importsWithWhatItIsHanded();
    // Qt Test calls the _data slot of the same name before a test, so passing the call on gives
    // this test the same two rows.
    void asksTheConflictQuestionHandedIn_data() { importsWithWhatItIsHanded_data(); }
    void asksTheConflictQuestionHandedIn();
    void cancelledChoiceTakesNothing_data() { importsWithWhatItIsHanded_data(); }
    void cancelledChoiceTakesNothing();
};

namespace {

using Command = void (*)(const ImportSetup&);

// The progress window of the run: says when it opens, shows and closes.
class RecordedWindow : public JobWindow {
public:
    // Constructor and destructor write to the list, so the window's whole lifetime shows up among
    // the other events.
    explicit RecordedWindow(QStringList& events) : events_(events) { events_ << "open"; }
    ~RecordedWindow() override { events_ << "close"; }
    JobProgress& progress() override { return progress_; }
    void showNow() override { events_ << "show"; }

private:
    // A reference, because "close" is written as the window goes away and has to be readable
    // afterwards.
    QStringList& events_;
    ProgressRecorder progress_;
};

// The program around one import run, as plain recordings.
struct Surroundings {
    // Left empty, this is the answer of a cancelled file dialog.
    QString chosen;
    QStringList events;
    QList<FileDialogRequest> requests;
    QStringList asked;  // licence numbers of the clashes asked about

    // Needs an opened TfrmDm for its connection. The lambdas capture this, so the object must stay
    // where it is while the setup is in use.
    ImportSetup setup() {
        ImportSetup setup;
        setup.database = TfrmDm::opened().adoConn;
        setup.chooseFile = [this](const FileDialogRequest& request) {
            requests << request;
            return chosen;
        };
        setup.holdStill = [this] {
            events << "hold";
            // The int is only something to own: the deleter writes "release" when the last copy of
            // the pointer goes, so the event marks the true end of the hold.
            return std::shared_ptr<void>(new int(0), [this](void* held) {
                delete static_cast<int*>(held);
                events << "release";
            });
        };
        setup.openWindow = [this] { return std::make_unique<RecordedWindow>(events); };
        setup.reopenList = [this] { events << "reopen"; };
        setup.askConflict = [this](const THickeyInfo& record) {
            asked << record.LICENSE_NUM;
            // Stands for ticking "ignore all" in the question. The flag lives in the shared
            // TSystemInfo, not in the setup, and it keeps the later clashes of the run from being
            // asked about.
            TSystemInfo::instance().IgnoreAll = true;
            return 9;
        };
        return setup;
    }
};

int storedRows() {
    QSqlQuery query(TfrmDm::opened().adoConn);
    query.exec(QStringLiteral("SELECT count(*) FROM S_license"));
    query.next();
    return query.value(0).toInt();
}

// Gives the workbook import a function of exactly the Command type, which the data table can
// store.
void importExcel(const ImportSetup& setup) { ImportExcel(setup); }

}  // namespace

void ImportCommandsTest::importsWithWhatItIsHanded_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("filterStart");
    // The cast matters: a test data value must have the very type its column was declared with.
    QTest::newRow("workbook") << Command(importExcel)
                              << QStringLiteral(PELVARIS_SOURCE_DIR
                                                "/tests/exchange/fixtures/licences.xls")
                              << QStringLiteral("Excel 文件 (*.xls)");
    QTest::newRow("package") << Command(PackageImport::Execute)
                             << QStringLiteral(PELVARIS_SOURCE_DIR
                                               "/tests/exchange/package/fixtures/enterprises.unc")
                             << QStringLiteral("unc 文件");
}

void ImportCommandsTest::importsWithWhatItIsHanded() {
    QFETCH(Command, command);
    QFETCH(QString, file);
    QFETCH(QString, filterStart);
    // Made before setup() is called, which takes its connection from the opened register.
    const TestRegister reg;
    const MessageRecorder boxes;
    Surroundings around;
    around.chosen = file;

    command(around.setup());

    QCOMPARE(around.requests.size(), 1);
    QVERIFY(around.requests.first().filter.startsWith(filterStart));
    // The hold encloses everything else, and the list is reopened while the progress window is
    // still up.
    QCOMPARE(around.events, QStringList({"hold", "open", "show", "reopen", "close", "release"}));
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY(boxes.texts().first().startsWith(QStringLiteral("导入完成！其中：")));
    QVERIFY(storedRows() > 0);
    // The register was empty, so there was nothing to clash with.
    QVERIFY(around.asked.isEmpty());
}

void ImportCommandsTest::asksTheConflictQuestionHandedIn() {
    QFETCH(Command, command);
    QFETCH(QString, file);
    const TestRegister reg;
    const MessageRecorder boxes;
    Surroundings first;
    first.chosen = file;
    command(first.setup());
    const int stored = storedRows();

    // A fresh recorder, so the question of the second run is counted from zero.
    Surroundings again;
    again.chosen = file;
    command(again.setup());

    // Every record clashes now: the first is asked about, "ignore all" keeps the rest.
    QCOMPARE(again.asked.size(), 1);
    QVERIFY(!again.asked.first().isEmpty());
    // Ignored clashes neither add nor remove rows.
    QCOMPARE(storedRows(), stored);
}

void ImportCommandsTest::cancelledChoiceTakesNothing() {
    QFETCH(Command, command);
    const TestRegister reg;
    const MessageRecorder boxes;
    Surroundings around;

    command(around.setup());

    // The dialog was asked for once, and the empty answer ended the command before the hold, the
    // window or a message.
    QCOMPARE(around.requests.size(), 1);
    QVERIFY(around.events.isEmpty());
    QVERIFY(boxes.texts().isEmpty());
}

QTEST_MAIN(ImportCommandsTest)
#include "import_commands_test.moc"
