/*
 * Tests the merging of imported licence records into the table S_license: a new record is
 * inserted, a clashing one is put to the operator and then overridden or ignored, and the work is
 * committed in batches. A typical test builds a Run, fills the global ImportRecord through
 * incoming(), queues a dialog answer and calls mergeRecord(), then compares the counters, the
 * progress log and the table. Constructing an ImportMerge empties ImportRecord and resets the
 * override and ignore flags, so the Run has to exist before incoming() is called. A second
 * connection to the same database file shows what has been committed and whether a lock is held.
 */
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

#include "core/Clock.h"
#include "core/Dm.h"
#include "core/Failure.h"
#include "core/SystemInfo.h"
#include "exchange/ImportRecord.h"
#include "exchange/Merge.h"
#include "exchange/StatementText.h"
#include "licence/ChangeHistory.h"
#include "register/OverrideOrIgnore.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/ProgressRecorder.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestFolder.h"

namespace {

// The moment init() gives to Clock before each test. It appears in LAST_UPDATE_TIME, in the stamp
// of a log entry and in the log's file name, so the three can be compared as fixed text.
const QDateTime kNow(QDate(2007, 3, 30), QTime(10, 20, 30));
const QString kNowText = QStringLiteral("2007-03-30 10:20:30");

QSqlDatabase& db() { return TfrmDm::instance()->adoConn; }

// Positional values are bound in list order. On an error QVERIFY2 marks the running test as failed
// but returns from this helper only, so the caller goes on with its next line.
void exec(const QString& sql, const QVariantList& values = {}) {
    QSqlQuery query(db());
    QVERIFY2(query.prepare(sql), qPrintable(query.lastError().text()));
    for (const QVariant& value : values) query.addBindValue(value);
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
}

// Gives the first column of the first row. A failing statement and an empty result both give an
// invalid QVariant, which toInt() reads as 0 and toString() as empty text. The query ends with the
// call, so no open read is left on the connection.
QVariant scalar(const QString& sql, QSqlDatabase database = db()) {
    QSqlQuery query(database);
    if (!query.exec(sql) || !query.next()) return QVariant();
    return query.value(0);
}

// The old time, the old address and status 1 all differ from what an override writes, so a test
// can tell from these columns whether a row was touched.
void store(const QString& id, const QString& name, const QString& number, int status = 1) {
    exec(QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, STATUS, "
                        "LAST_UPDATE_TIME, REG_ADDRESS) VALUES (?, ?, ?, ?, "
                        "'2001-01-01 00:00:00', '旧地址')"),
         {id, name, number, status});
}

// Puts a full record into ImportRecord.
void incoming(const QString& name, const QString& number, const QString& id = {}) {
    THickeyInfo& r = ImportRecord;
    // Without this, fields that are not set below, such as LICENSE_START_DATE, could carry values
    // over from the record before.
    r.clear();
    // Without an explicit id it is derived from the number: 津AA1 gives ID-津AA1. An override keeps
    // the stored row's ID, so this value reaches the table only through an insert.
    r.Id = id.isEmpty() ? QStringLiteral("ID-") + number : id;
    r.CORP_NAME = name;
    r.REG_ADDRESS = QStringLiteral("北京市朝阳区建国路1号");
    r.CORPORATION = QStringLiteral("王伟");
    r.PRINCIPAL = QStringLiteral("李芳");
    r.QUALITY_PRINCIPAL = QStringLiteral("张敏");
    r.WORKING_MODE = QStringLiteral("批发(非法人)");
    r.WORKING_SCOPE = QStringLiteral("中成药、化学药制剂");
    r.STOREHOUSE_ADDRESS = QStringLiteral("一号库$$二号库");
    r.LICENSE_NUM = number;
    r.MONITOR_ORG_NAME = QStringLiteral("北京市食品药品监督管理局");
    r.LICENSE_DATE = QStringLiteral("2005-03-30");
    r.LICENSE_END_DATE = QStringLiteral("2010-03-29");
    r.GSP_NUM = QStringLiteral("A-BJ-01-0001");
    r.GSP_DATE = QStringLiteral("2005-05-01");
    r.GSP_END_DATE = QStringLiteral("2010-04-30");
    r.IS_LOGOUT = 1;
    r.LOGOUT_DATE = QStringLiteral("2006-01-01");
}

// Reads the log of the fixed day, log/20070330.log, as GBK text with one entry per CRLF-ended
// line. A file that cannot be opened gives an empty list, so callers that use value(0) then
// compare against empty text.
QStringList dailyLog() {
    QFile file(TSystemInfo::instance().AppFolder() + QStringLiteral("log/") +
               kNow.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringDecoder gbk("GBK");
    QStringList lines = QString(gbk.decode(file.readAll())).split(QStringLiteral("\r\n"));
    // Drops the empty piece that split() leaves after the last CRLF, so the size of the list is
    // the number of entries.
    lines.removeAll(QString());
    return lines;
}

// A second connection to the same file, as another copy of the program has.
struct OtherProgram {
    QSqlDatabase connection;
    OtherProgram() {
        // The connection needs a name of its own: the same name would replace an existing
        // connection instead of adding one. The name is fixed, so one OtherProgram can exist at a
        // time.
        connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        // DatabasePath() is read here, at construction, so the test register has to be set up
        // first; the tests declare their Run before it.
        connection.setDatabaseName(TSystemInfo::instance().DatabasePath());
        connection.open();
    }
    ~OtherProgram() {
        connection.close();
        // The member is itself a handle to the connection. It has to be let go before
        // removeDatabase(), or Qt warns that the connection is still in use.
        connection = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    }
    // Counts committed rows only, since SQLite hides another connection's open transaction. A
    // difference between this and a count through db() is what the run has not committed yet.
    int rows() {
        return scalar(QStringLiteral("SELECT count(*) FROM S_license"), connection).toInt();
    }
    bool canWrite() {
        QSqlQuery query(connection);
        // BEGIN IMMEDIATE asks for the write lock at once rather than at the first write, so it
        // fails while the run holds a write transaction. The ROLLBACK hands the lock straight back
        // and changes nothing.
        const bool ok = query.exec(QStringLiteral("BEGIN IMMEDIATE"));
        if (ok) query.exec(QStringLiteral("ROLLBACK"));
        return ok;
    }
};

// Member order matters here. Members are destroyed in reverse, so merge goes first, while the
// batch, the progress recorder and the register it works with still exist; its destructor can
// still commit, as unwindingKeepsWhatWasMerged() checks.
struct Run {
    TestRegister reg;
    MessageRecorder boxes;
    DialogDriver dialogs;
    ProgressRecorder progress;
    // Counts the calls of the callback handed to ImportMerge; summary() uses it to check when and
    // how often the callback runs.
    int reopened = 0;
    ImportCounters counters;
    std::unique_ptr<ChangeBatch> changes;
    std::unique_ptr<ImportMerge> merge;

    Run() {
        changes =
            std::make_unique<ChangeBatch>(db(), ChangeBatch::Kind::Import, QStringLiteral("a.xls"));
        // The callback keeps the address of this Run, so the object must stay where it was built.
        // The batch is dereferenced here and therefore has to be created first.
        merge = std::make_unique<ImportMerge>(
            db(), *changes, progress, [this] { ++reopened; }, AskOverrideOrIgnore);
    }
    void mergeRecord() { merge->MergeImportedRecord(counters); }
    // Queues the answer to one coming question and must be called before the mergeRecord() that
    // asks it. As the tests show, BitBtn4 overrides this record and BitBtn5 ignores it, BitBtn1
    // overrides and BitBtn2 ignores this and later clashes, and BitBtn3 cancels, which counts as
    // ignored.
    void answer(const QString& button) {
        // The name is captured by copy because the handler runs later, when the parameter of
        // answer() is gone.
        dialogs.then([button](QDialog& dialog) {
            click(control<QPushButton>(dialog, button));
            return dialog.result();
        });
    }
    // The order is overridden, ignored, imported, failed. An overridden record counts as imported
    // too, so one override gives {1, 0, 1, 0} while one plain insert gives {0, 0, 1, 0}.
    QList<int> counts() const {
        return {counters.overridden, counters.ignored, counters.imported, counters.failed};
    }
};

}  // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it. A slot
// whose name ends in _data supplies the rows for the slot named before that ending, and init() and
// cleanup() then run for every row.
class MergeTest : public QObject {
    Q_OBJECT
private slots:
    void init() { Clock::setNow(kNow); }
    // Gives the system time back, so that the fixed moment does not outlast the test that needed
    // it.
    void cleanup() { Clock::useSystemTime(); }

    void nullToEmpty_data();
    void nullToEmpty();
    void startingARunClearsTheBufferAndTheAnswers();
    void emptyKeyIsIgnored_data();
    void emptyKeyIsIgnored();
    void newRecordIsInserted();
    void clashes_data();
    void clashes();
    void overrideWritesTheIncomingKeys_data();
    void overrideWritesTheIncomingKeys();
    void overrideReachesEveryMatchingRow();
    void overrideAllDecidesLaterClashes();
    void recordsOfTheSameRunClash();
    void failedInsertLeavesNothingAndIsLogged();
    void failedMultiRowOverrideLeavesNothing();
    void batchTakenBackEndsTheRun();
    void failingClashTestEndsTheRun();
    void nothingWaitsBehindAQuestion();
    void brokenSurrogateIsStoredAsReplacement();
    void clashesFollowTheTable_data();
    void clashesFollowTheTable();
    void clashTestIsNeverNarrowerThanTheTable_data();
    void clashTestIsNeverNarrowerThanTheTable();
    void ignoringRunCommitsEverySecond();
    void unwindingKeepsWhatWasMerged();
    void fullDiskTakesBackTheBatch();
    void refusedCommitTakesBackTheBatch();
    void summary_data();
    void summary();
    void loggedStatementRunsAsItWas();
};

// Only the exact four ASCII letters, in any case, count as a null marker. One more letter, a
// trailing space or full-width letters make it ordinary text that has to come back unchanged.
void MergeTest::nullToEmpty_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::newRow("upper") << "NULL"
                           << "";
    QTest::newRow("lower") << "null"
                           << "";
    QTest::newRow("mixed") << "NuLl"
                           << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("longer") << "NULLL"
                            << "NULLL";
    QTest::newRow("with a space") << "NULL "
                                  << "NULL ";
    QTest::newRow("full-width") << "ＮＵＬＬ"
                                << "ＮＵＬＬ";
    QTest::newRow("text") << "天津药店"
                          << "天津药店";
}

void MergeTest::nullToEmpty() {
    QFETCH(QString, text);
    QFETCH(QString, result);
    QCOMPARE(NullToEmpty(text), result);
}

void MergeTest::startingARunClearsTheBufferAndTheAnswers() {
    TestRegister reg;
    ProgressRecorder progress;
    // The buffer and both flags are filled before the ImportMerge exists, so the checks below show
    // that its constructor cleared them. IS_LOGOUT, for instance, goes from 1 to 0.
    incoming(QStringLiteral("天津药店"), QStringLiteral("津AA1"));
    TSystemInfo::instance().OverrideAll = true;
    TSystemInfo::instance().IgnoreAll = true;
    const ChangeBatch changes(db(), ChangeBatch::Kind::Import, QStringLiteral("a.xls"));
    ImportMerge merge(db(), changes, progress, {}, AskOverrideOrIgnore);
    QVERIFY(ImportRecord.CORP_NAME.isEmpty());
    QVERIFY(ImportRecord.Id.isEmpty());
    QCOMPARE(ImportRecord.IS_LOGOUT, 0);
    QVERIFY(!TSystemInfo::instance().OverrideAll);
    QVERIFY(!TSystemInfo::instance().IgnoreAll);
}

void MergeTest::emptyKeyIsIgnored_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("number");
    QTest::newRow("no name") << ""
                             << "津AA1";
    QTest::newRow("no number") << "天津药店"
                               << "";
    QTest::newRow("neither") << ""
                             << "";
}

void MergeTest::emptyKeyIsIgnored() {
    QFETCH(QString, name);
    QFETCH(QString, number);
    Run run;
    // The stored row carries the same name and number as the half-filled records. With 津AA1 and no
    // name, the number alone would clash, yet no dialog opens: the test for empty keys comes
    // before the clash test.
    store(QStringLiteral("S"), QStringLiteral("天津药店"), QStringLiteral("津AA1"));
    incoming(name, number);
    run.mergeRecord();
    QCOMPARE(run.counts(), QList<int>({0, 1, 0, 0}));
    QCOMPARE(run.progress.log(), QStringList{QStringLiteral("许可证号或企业名称为空，忽略此记录")});
    QVERIFY(run.dialogs.opened().isEmpty());
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM S_license")).toInt(), 1);
}

void MergeTest::newRecordIsInserted() {
    Run run;
    incoming(QStringLiteral("天津药店"), QStringLiteral("津AA1"), QStringLiteral("NEWID"));
    // Cleared to show how an empty text is stored. The check at the end uses = '', which does not
    // hold for NULL, so it passes only if an empty string was written.
    ImportRecord.GSP_NUM.clear();
    // Set to 1 on purpose: the row must still come out with STATUS 0, because the merge writes its
    // own status and not the record's.
    ImportRecord.STATUS = 1;
    run.mergeRecord();
    run.merge->Commit();
    QCOMPARE(run.counts(), QList<int>({0, 0, 1, 0}));
    QVERIFY(run.progress.log().isEmpty());
    QSqlQuery query(db());
    QVERIFY(query.exec(QStringLiteral("SELECT * FROM S_license")));
    QVERIFY(query.next());
    const QSqlRecord row = query.record();
    QCOMPARE(row.value("ID").toString(), QStringLiteral("NEWID"));
    QCOMPARE(row.value("CORP_NAME").toString(), QStringLiteral("天津药店"));
    QCOMPARE(row.value("WORKING_MODE").toString(), QStringLiteral("批发(非法人)"));
    QCOMPARE(row.value("STOREHOUSE_ADDRESS").toString(), QStringLiteral("一号库$$二号库"));
    QCOMPARE(row.value("STATUS").toInt(), 0);
    QCOMPARE(row.value("LAST_UPDATE_TIME").toString(), kNowText);
    QCOMPARE(row.value("IS_LOGOUT").toInt(), 1);
    QCOMPARE(row.value("LOGOUT_DATE").toString(), QStringLiteral("2006-01-01"));
    QCOMPARE(row.value("GSP_END_DATE").toString(), QStringLiteral("2010-04-30"));
    // Empty texts are stored as empty texts.
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM S_license WHERE GSP_NUM = '' AND "
                                   "LICENSE_START_DATE = ''"))
                 .toInt(),
             1);
}

void MergeTest::clashes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("overridden");
    QTest::newRow("same number, overridden") << "别的药店"
                                             << "津AA1"
                                             << "BitBtn4" << true;
    QTest::newRow("same name, ignored") << "天津药店"
                                        << "津AA9"
                                        << "BitBtn5" << false;
    // The letters differ from the stored 津AA1 in case only, and this still has to count as a
    // clash. Cancelling the dialog leaves the stored row alone, just as ignoring does.
    QTest::newRow("number in another case, cancelled") << "别的药店"
                                                       << "津aa1"
                                                       << "BitBtn3" << false;
}

void MergeTest::clashes() {
    QFETCH(QString, name);
    QFETCH(QString, number);
    QFETCH(QString, button);
    QFETCH(bool, overridden);
    Run run;
    store(QStringLiteral("S"), QStringLiteral("天津药店"), QStringLiteral("津AA1"));
    // Asks the clash test directly before any record is merged: a match on one key is enough, and
    // a pair in which neither key matches must not clash.
    QVERIFY(run.merge->RecordClashes(number, name));
    QVERIFY(!run.merge->RecordClashes(QStringLiteral("津AA2"), QStringLiteral("北京药店")));
    incoming(name, number);
    run.answer(button);
    run.mergeRecord();
    run.merge->Commit();
    QCOMPARE(run.dialogs.opened(), QStringList{QStringLiteral("TfrmOverrideOrIgnore")});
    const QString tail = number + QStringLiteral("   企业名称：") + name;
    if (overridden) {
        QCOMPARE(run.counts(), QList<int>({1, 0, 1, 0}));
        QCOMPARE(
            run.progress.log(),
            QStringList{QStringLiteral("许可证号或企业名称有重复，覆盖原记录。许可证号：") + tail});
        // Joining the columns checks five of them at once. The ID stays S although the record
        // brought an ID of its own, while name, time and address are the incoming ones and STATUS
        // drops from 1 to 0.
        QCOMPARE(scalar(QStringLiteral("SELECT ID || CORP_NAME || STATUS || LAST_UPDATE_TIME || "
                                       "REG_ADDRESS FROM S_license"))
                     .toString(),
                 QStringLiteral("S") + name + QStringLiteral("0") + kNowText +
                     QStringLiteral("北京市朝阳区建国路1号"));
    } else {
        QCOMPARE(run.counts(), QList<int>({0, 1, 0, 0}));
        QCOMPARE(
            run.progress.log(),
            QStringList{QStringLiteral("许可证号或企业名称有重复，忽略此记录。许可证号：") + tail});
        // Name and status as store() wrote them, which shows that the row was not updated.
        QCOMPARE(scalar(QStringLiteral("SELECT CORP_NAME || STATUS FROM S_license")).toString(),
                 QStringLiteral("天津药店1"));
    }
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM S_license")).toInt(), 1);
}

void MergeTest::overrideWritesTheIncomingKeys_data() {
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QString>("storedNumber");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("number");
    QTest::newRow("both keys as stored") << "yi药店"
                                         << "津aa1"
                                         << "yi药店"
                                         << "津aa1";
    QTest::newRow("the name in other letter case") << "yi药店"
                                                   << "津aa1"
                                                   << "YI药店"
                                                   << "津aa1";
    QTest::newRow("the number in other letter case") << "yi药店"
                                                     << "津aa1"
                                                     << "yi药店"
                                                     << "津AA1";
    // The number matches, so the row clashes whatever the table makes of the space. After the
    // override the stored name must have lost it.
    QTest::newRow("a stored name with a trailing space") << "yi药店 "
                                                         << "津aa1"
                                                         << "yi药店"
                                                         << "津aa1";
}

// Every column of the one clashing row takes the record's value, the keys
// byte for byte, also when "全部覆盖" answered before and nothing asks.
void MergeTest::overrideWritesTheIncomingKeys() {
    QFETCH(QString, storedName);
    QFETCH(QString, storedNumber);
    QFETCH(QString, name);
    QFETCH(QString, number);
    Run run;
    // This row exists to be overridden first: its clash opens the one dialog of the test, and the
    // BitBtn1 answer then decides the record under test without a question.
    store(QStringLiteral("FIRST"), QStringLiteral("甲药店"), QStringLiteral("津AA9"));
    store(QStringLiteral("S"), storedName, storedNumber);
    incoming(QStringLiteral("甲药店"), QStringLiteral("津AA9"));
    run.answer(QStringLiteral("BitBtn1"));
    run.mergeRecord();
    incoming(name, number);
    run.mergeRecord();
    run.merge->Commit();
    QCOMPARE(run.dialogs.opened().size(), 1);
    // Two overrides, each counted under overridden and under imported.
    QCOMPARE(run.counts(), QList<int>({2, 0, 2, 0}));
    QSqlQuery query(db());
    QVERIFY(query.exec(
        QStringLiteral("SELECT ID, CORP_NAME, LICENSE_NUM, STATUS, LAST_UPDATE_TIME, REG_ADDRESS, "
                       "LOGOUT_DATE FROM S_license WHERE ID = 'S'")));
    QVERIFY(query.next());
    QStringList row;
    // Reads the seven columns in the order of the SELECT, which is also the order of the expected
    // list. LOGOUT_DATE was never set by store(), so its value can only come from the record.
    for (int c = 0; c < 7; ++c) row << query.value(c).toString();
    QCOMPARE(row, QStringList(
                      {"S", name, number, "0", kNowText, "北京市朝阳区建国路1号", "2006-01-01"}));
    // The indexes find the row by its new keys, byte for byte.
    QCOMPARE(scalar(QStringLiteral("SELECT ID FROM S_license INDEXED BY S_license_CORP_NAME "
                                   "WHERE CORP_NAME = '%1' AND CAST(CORP_NAME AS BLOB) = "
                                   "CAST('%1' AS BLOB)")
                        .arg(name))
                 .toString(),
             QStringLiteral("S"));
    // The plain = may accept other letter case, so the cast to BLOB adds the comparison byte for
    // byte. INDEXED BY makes SQLite refuse the statement if it cannot use that index, and scalar()
    // would then give empty text and fail the comparison.
    QCOMPARE(scalar(QStringLiteral("SELECT ID FROM S_license INDEXED BY S_license_LICENSE_NUM "
                                   "WHERE LICENSE_NUM = '%1' AND CAST(LICENSE_NUM AS BLOB) = "
                                   "CAST('%1' AS BLOB)")
                        .arg(number))
                 .toString(),
             QStringLiteral("S"));
}

void MergeTest::overrideReachesEveryMatchingRow() {
    Run run;
    store(QStringLiteral("BYNUMBER"), QStringLiteral("甲药店"), QStringLiteral("津AA1"));
    store(QStringLiteral("BYNAME"), QStringLiteral("乙药店"), QStringLiteral("津AA2"));
    store(QStringLiteral("OTHER"), QStringLiteral("丙药店"), QStringLiteral("津AA3"));
    // The name belongs to one stored row and the number to another, so a single record matches two
    // rows.
    incoming(QStringLiteral("乙药店"), QStringLiteral("津AA1"));
    run.answer(QStringLiteral("BitBtn4"));
    run.mergeRecord();
    run.merge->Commit();
    // The counters count records, not rows: two rows were updated, but overridden is 1.
    QCOMPARE(run.counts(), QList<int>({1, 0, 1, 0}));
    QSqlQuery query(db());
    QVERIFY(
        query.exec(QStringLiteral("SELECT ID, CORP_NAME, LICENSE_NUM, STATUS FROM S_license "
                                  "ORDER BY ID")));
    QStringList rows;
    while (query.next())
        rows << QStringList{query.value(0).toString(), query.value(1).toString(),
                            query.value(2).toString(), query.value(3).toString()}
                    .join(QLatin1Char('|'));
    // Both matching rows end with the same name and number and keep their own IDs; the third row
    // still has status 1.
    QCOMPARE(rows, QStringList({"BYNAME|乙药店|津AA1|0", "BYNUMBER|乙药店|津AA1|0",
                                "OTHER|丙药店|津AA3|1"}));
}

void MergeTest::overrideAllDecidesLaterClashes() {
    Run run;
    for (int i = 1; i <= 3; ++i)
        store(QStringLiteral("S%1").arg(i), QStringLiteral("药店%1").arg(i),
              QStringLiteral("津AA%1").arg(i));
    // One answer is queued for three clashing records. If a later clash opened a dialog as well,
    // the count of opened dialogs below would no longer be 1.
    run.answer(QStringLiteral("BitBtn1"));
    for (int i = 1; i <= 3; ++i) {
        incoming(QStringLiteral("药店%1").arg(i), QStringLiteral("津AA%1").arg(i));
        run.mergeRecord();
    }
    QCOMPARE(run.dialogs.opened().size(), 1);
    QCOMPARE(run.counts(), QList<int>({3, 0, 3, 0}));
    QCOMPARE(run.progress.log().size(), 3);
    QVERIFY(run.progress.log().at(2).endsWith(QStringLiteral("津AA3   企业名称：药店3")));
}

void MergeTest::recordsOfTheSameRunClash() {
    Run run;
    incoming(QStringLiteral("天津药店"), QStringLiteral("津AA1"));
    run.mergeRecord();
    // The first record has not been committed explicitly, yet it must be found: this one clashes
    // with it by name and the next by number. Only the first clash asks, since BitBtn2 settles the
    // rest, which gives two ignored and one imported.
    incoming(QStringLiteral("天津药店"), QStringLiteral("津AA2"));
    run.answer(QStringLiteral("BitBtn2"));
    run.mergeRecord();
    incoming(QStringLiteral("别的"), QStringLiteral("津AA1"));
    run.mergeRecord();
    QCOMPARE(run.dialogs.opened().size(), 1);
    QCOMPARE(run.counts(), QList<int>({0, 2, 1, 0}));
}

void MergeTest::failedInsertLeavesNothingAndIsLogged() {
    Run run;
    // RAISE(ABORT) undoes the failing statement but leaves the transaction open, so the good
    // records before and after the bad one can still be committed.
    exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON S_license "
                       "WHEN NEW.CORP_NAME LIKE '坏%' BEGIN SELECT RAISE(ABORT, '拒绝'); END"));
    incoming(QStringLiteral("好药店"), QStringLiteral("津AA1"));
    run.mergeRecord();
    incoming(QStringLiteral("坏药店"), QStringLiteral("津AA2"), QStringLiteral("BAD"));
    // A quote and a line break are the characters that would spoil a logged statement. The quote
    // has to be doubled and the break written as char(13) and char(10), which keeps the entry on
    // one line of the log.
    ImportRecord.REG_ADDRESS = QStringLiteral("O'Brien路\r\n2号");
    run.mergeRecord();
    incoming(QStringLiteral("好药店二"), QStringLiteral("津AA3"));
    run.mergeRecord();
    run.merge->Commit();
    QCOMPARE(run.counts(), QList<int>({0, 0, 2, 1}));
    QCOMPARE(run.progress.log(),
             QStringList{QStringLiteral("导入记录失败！许可证号：津AA2   企业名称：坏药店")});
    QCOMPARE(scalar(QStringLiteral("SELECT group_concat(LICENSE_NUM) FROM S_license")).toString(),
             QStringLiteral("津AA1,津AA3"));
    const QStringList log = dailyLog();
    QCOMPARE(log.size(), 1);
    QVERIFY2(log.first().startsWith(QStringLiteral("[2007-03-30 10:20:30] 导入记录失败！SQL："
                                                   "INSERT INTO S_license (ID, CORP_NAME")),
             qPrintable(log.first()));
    QVERIFY(log.first().contains(
        QStringLiteral("VALUES ('BAD', '坏药店', 'O''Brien路'||char(13)||''||char(10)||'2号', ")));
    QVERIFY(log.first().contains(QStringLiteral("0, '2007-03-30 10:20:30', 'A-BJ-01-0001'")));
}

void MergeTest::failedMultiRowOverrideLeavesNothing() {
    Run run;
    store(QStringLiteral("A"), QStringLiteral("甲药店"), QStringLiteral("津AA1"));
    store(QStringLiteral("B"), QStringLiteral("乙药店"), QStringLiteral("津AA2"));
    // The second row's update fails after the first row's has been made.
    exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON S_license WHEN OLD.ID = 'B' "
                       "BEGIN SELECT RAISE(FAIL, '拒绝'); END"));
    // The record takes its number from A and its name from B, so one UPDATE covers both rows.
    // RAISE(FAIL) stops at B without undoing A, unlike ABORT, so the merge has to take A's change
    // back itself.
    incoming(QStringLiteral("乙药店"), QStringLiteral("津AA1"));
    run.answer(QStringLiteral("BitBtn4"));
    run.mergeRecord();
    run.merge->Commit();
    // A failed override counts as failed and nothing else, neither as overridden nor as imported.
    QCOMPARE(run.counts(), QList<int>({0, 0, 0, 1}));
    QCOMPARE(run.progress.log(),
             QStringList{QStringLiteral("覆盖记录失败！许可证号：津AA1   企业名称：乙药店")});
    // The inner SELECT sorts by ID before the values are joined. Status 1 on both rows shows that
    // A has its old contents again.
    QCOMPARE(scalar(QStringLiteral("SELECT group_concat(CORP_NAME || STATUS) FROM "
                                   "(SELECT * FROM S_license ORDER BY ID)"))
                 .toString(),
             QStringLiteral("甲药店1,乙药店1"));
    QVERIFY(
        dailyLog().value(0).contains(QStringLiteral("覆盖记录失败！SQL：UPDATE S_license SET "
                                                    "CORP_NAME = '乙药店'")));
    QVERIFY(dailyLog().value(0).endsWith(
        QStringLiteral("WHERE LICENSE_NUM = '津AA1' OR CORP_NAME = '乙药店'")));
}

void MergeTest::batchTakenBackEndsTheRun() {
    Run run;
    // RAISE(ROLLBACK) ends the whole transaction and not just the statement, so earlier records of
    // the batch are lost with it. The merge cannot simply count one failure and go on, and
    // therefore throws DatabaseError.
    exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON S_license "
                       "WHEN NEW.CORP_NAME = '坏药店' BEGIN SELECT RAISE(ROLLBACK, '撤销'); END"));
    incoming(QStringLiteral("好药店"), QStringLiteral("津AA1"));
    run.mergeRecord();
    incoming(QStringLiteral("坏药店"), QStringLiteral("津AA2"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, run.mergeRecord());
    // The good record went with the batch: it is not reported as imported.
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM S_license")).toInt(), 0);
    // Destroying the merge normally commits what is still open. After the rollback there must be
    // nothing left for it to store.
    run.merge.reset();
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM S_license")).toInt(), 0);
}

void MergeTest::failingClashTestEndsTheRun() {
    Run run;
    incoming(QStringLiteral("好药店"), QStringLiteral("津AA1"));
    run.mergeRecord();
    // Commits the first record before the table is renamed, so the count at the end shows that the
    // later error leaves it in place.
    run.merge->Commit();
    // With the table gone under its old name, the query that looks for clashes fails. That must
    // end the run with an exception rather than pass for no clash; the counters stay at {0, 0, 1,
    // 0}, so the second record is not counted at all.
    exec(QStringLiteral("ALTER TABLE S_license RENAME TO S_license_gone"));
    incoming(QStringLiteral("好药店二"), QStringLiteral("津AA2"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, run.mergeRecord());
    QCOMPARE(run.counts(), QList<int>({0, 0, 1, 0}));
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM S_license_gone")).toInt(), 1);
}

void MergeTest::nothingWaitsBehindAQuestion() {
    Run run;
    OtherProgram other;
    incoming(QStringLiteral("天津药店"), QStringLiteral("津AA1"));
    run.mergeRecord();
    // The first record is still inside the open batch, so the other connection sees an empty
    // table.
    QCOMPARE(other.rows(), 0);
    // Starts at a value no count can have, so the comparison also fails if the dialog handler
    // never ran.
    int seen = -1;
    bool writable = false;
    // Looks at the database while the question is open. One visible row and a free write lock mean
    // that the batch was committed before the dialog appeared, so an operator who takes long to
    // answer blocks no other program.
    run.dialogs.then([&](QDialog& dialog) {
        seen = other.rows();
        writable = other.canWrite();
        click(control<QPushButton>(dialog, "BitBtn5"));
        return dialog.result();
    });
    incoming(QStringLiteral("天津药店"), QStringLiteral("津AA2"));
    run.mergeRecord();
    QCOMPARE(seen, 1);
    QVERIFY(writable);
    run.boxes.clear();
    int seenAtSummary = -1;
    // Looks at the table at the moment the summary box is shown. Two visible rows mean that the
    // last record was committed before the operator reads the figures.
    Modal::setMessageHandler([&](const MessageBoxRequest&) {
        seenAtSummary = other.rows();
        return QMessageBox::Ok;
    });
    incoming(QStringLiteral("北京药店"), QStringLiteral("京AA1"));
    run.mergeRecord();
    run.merge->ShowImportSummary(run.counters, 3);
    // The handler refers to local variables of this test, so it has to be removed before they go
    // out of scope.
    Modal::setMessageHandler({});
    QCOMPARE(seenAtSummary, 2);
}

// The clash test answers from what the table holds at that moment: rows
// another program stores while the run waits, rows an override renamed, and
// keys that differ in ASCII letter case only.
void MergeTest::brokenSurrogateIsStoredAsReplacement() {
    Run run;
    QString broken = QStringLiteral("药店");
    // Puts half of a surrogate pair between the two characters. Alone it stands for no character
    // and has no valid UTF-8 form, so it is stored as U+FFFD.
    broken.insert(1, QChar(0xD800));
    incoming(broken, QStringLiteral("津AA1"));
    run.mergeRecord();
    QCOMPARE(scalar(QStringLiteral("SELECT CORP_NAME FROM S_license")).toString(),
             QStringLiteral("药\uFFFD店"));
    // The same name again, broken or mended, clashes.
    incoming(broken, QStringLiteral("津AA2"));
    // The number is new, so the clash can only come from the name. It is found only if the clash
    // test treats the broken name in the same way as the insert did.
    run.mergeRecord();
    incoming(QStringLiteral("药\uFFFD店"), QStringLiteral("津AA3"));
    run.mergeRecord();
    QCOMPARE(run.dialogs.opened().size(), 2);
    // One insert and two clashes. No answer was queued for the two dialogs, and both records end
    // as ignored.
    QCOMPARE(run.counts(), QList<int>({0, 2, 1, 0}));
}

void MergeTest::clashesFollowTheTable_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("clashes");
    // When the second record arrives, the table holds A as YI药店 with 津AA1 and the new row E as
    // 别处药店 with 津BB1, while D is gone. This record meets E by number and the next one meets it by
    // name.
    QTest::newRow("stored elsewhere while the question waited, by number") << "新药店"
                                                                           << "津BB1" << true;
    QTest::newRow("stored elsewhere while the question waited, by name") << "别处药店"
                                                                         << "津BB9" << true;
    QTest::newRow("deleted elsewhere while the question waited") << "丁药店"
                                                                 << "津DD1" << false;
    // Free again, because the override gave row A the name YI药店. A list of names read once at the
    // start of the run would still report a clash.
    QTest::newRow("the name an override replaced") << "甲药店"
                                                   << "津CC1" << false;
    QTest::newRow("the override's name in other letter case") << "yi药店"
                                                              << "津CC2" << true;
    QTest::newRow("the override's number in other letter case") << "某药店"
                                                                << "津aa1" << true;
    QTest::newRow("nothing like it") << "戊药店"
                                     << "津EE1" << false;
}

void MergeTest::clashesFollowTheTable() {
    QFETCH(QString, name);
    QFETCH(QString, number);
    QFETCH(bool, clashes);
    Run run;
    OtherProgram other;
    store(QStringLiteral("A"), QStringLiteral("甲药店"), QStringLiteral("津AA1"));
    store(QStringLiteral("D"), QStringLiteral("丁药店"), QStringLiteral("津DD1"));
    // The first record overrides A, renaming it, while another program
    // stores one row and deletes another.
    incoming(QStringLiteral("YI药店"), QStringLiteral("津AA1"));
    // The other program writes while the question is open, which works only as long as the run
    // holds no write lock at that point. BitBtn1 then overrides A and also decides the second
    // record, so no further dialog opens.
    run.dialogs.then([&](QDialog& dialog) {
        QSqlQuery query(other.connection);
        query.exec(
            QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM) VALUES "
                           "('E', '别处药店', '津BB1')"));
        query.exec(QStringLiteral("DELETE FROM S_license WHERE ID = 'D'"));
        click(control<QPushButton>(dialog, "BitBtn1"));
        return dialog.result();
    });
    run.mergeRecord();
    QCOMPARE(run.counts(), QList<int>({1, 0, 1, 0}));
    // Two rows at the start, one added and one deleted: 2 + 1 - 1 = 2.
    QCOMPARE(other.rows(), 2);
    QCOMPARE(run.merge->RecordClashes(number, name), clashes);
    incoming(name, number);
    run.mergeRecord();
    run.merge->Commit();
    QCOMPARE(run.dialogs.opened().size(), 1);
    // A clash makes the second record another override and leaves two rows. Without one it is
    // inserted, so overridden stays at 1, imported reaches 2 and the table has three rows.
    QCOMPARE(run.counts(), clashes ? QList<int>({2, 0, 2, 0}) : QList<int>({1, 0, 2, 0}));
    QCOMPARE(other.rows(), clashes ? 2 : 3);
}

// The zero character is added by hand because fromUtf16() without a length stops at the first
// zero. The tail may be empty: u"abc" and u"" give abc followed by a NUL.
QString withNul(const char16_t* before, const char16_t* after) {
    return QString::fromUtf16(before) + QChar(u'\0') + QString::fromUtf16(after);
}

// No column says whether a pair clashes, because the test asks the table itself for the expected
// answer. The rows collect pairs on which a comparison in C++ and one in SQLite could disagree:
// text after a NUL, and letter case inside and outside ASCII.
void MergeTest::clashTestIsNeverNarrowerThanTheTable_data() {
    QTest::addColumn<QString>("storedNumber");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("numbers differing after a NUL")
        << withNul(u"粤CTL", u" 1") << "甲药店" << withNul(u"粤CTL", u" 2") << "乙药店";
    QTest::newRow("names differing after a NUL")
        << "粤AA1" << withNul(u"甲", u"药店") << "粤AA2" << withNul(u"甲", u"乙店");
    QTest::newRow("a NUL, then other letters in other case")
        << withNul(u"ab", u"c") << "甲药店" << withNul(u"AB", u"z") << "乙药店";
    QTest::newRow("a NUL, then a longer tail")
        << withNul(u"粤CTL", u"1") << "甲药店" << withNul(u"粤CTL", u"12") << "乙药店";
    QTest::newRow("a NUL where the other has a letter")
        << withNul(u"ab", u"c") << "甲药店" << withNul(u"abc", u"") << "乙药店";
    QTest::newRow("ASCII letters in other case") << "粤aB1"
                                                 << "甲药店"
                                                 << "粤Ab1"
                                                 << "乙药店";
    QTest::newRow("full-width letters in other case") << "粤ａ1"
                                                      << "甲药店"
                                                      << "粤Ａ1"
                                                      << "乙药店";
    QTest::newRow("Greek letters in other case") << "粤α1"
                                                 << "甲药店"
                                                 << "粤Α1"
                                                 << "乙药店";
}

// Whatever the table takes for equal, the clash test finds, for rows stored
// before the run and rows the run wrote itself.
void MergeTest::clashTestIsNeverNarrowerThanTheTable() {
    QFETCH(QString, storedNumber);
    QFETCH(QString, storedName);
    QFETCH(QString, number);
    QFETCH(QString, name);
    // Each pass builds a fresh Run, so the row of the first pass cannot answer for the second.
    for (const bool writtenByTheRun : {false, true}) {
        Run run;
        if (writtenByTheRun) {
            incoming(storedName, storedNumber);
            run.mergeRecord();
            QCOMPARE(run.counts(), QList<int>({0, 0, 1, 0}));
        } else {
            store(QStringLiteral("S"), storedName, storedNumber);
        }
        // Runs on the run's own connection and therefore also sees a row that the run has inserted
        // but not yet committed.
        QSqlQuery query(db());
        QVERIFY(query.prepare(QStringLiteral(
            "SELECT count(*) FROM S_license WHERE LICENSE_NUM = ? OR CORP_NAME = ?")));
        query.addBindValue(number);
        query.addBindValue(name);
        QVERIFY(query.exec() && query.next());
        const bool tableSays = query.value(0).toInt() > 0;
        // Ends the read before the clash test uses the same connection.
        query.finish();
        // Compares for equality, so the clash test may neither miss a row the table finds nor
        // report one it does not find.
        QCOMPARE(run.merge->RecordClashes(number, name), tableSays);
    }
}

void MergeTest::ignoringRunCommitsEverySecond() {
    Run run;
    OtherProgram other;
    incoming(QStringLiteral("甲药店"), QStringLiteral("津AA1"));
    run.mergeRecord();
    // From here every record is ignored without a question or a write; a
    // second after the batch began, what it holds is committed all the same.
    TSystemInfo::instance().IgnoreAll = true;
    // ImportRecord is unchanged, so the record clashes with its own row and is ignored because of
    // the flag. The batch is still young, and the other connection must not see the row yet.
    run.mergeRecord();
    QCOMPARE(other.rows(), 0);
    // Waits in real time, 100 ms beyond the one-second limit.
    QTest::qWait(1100);
    run.mergeRecord();
    QCOMPARE(other.rows(), 1);
    QCOMPARE(run.counts(), QList<int>({0, 2, 1, 0}));
}

void MergeTest::unwindingKeepsWhatWasMerged() {
    auto run = std::make_unique<Run>();
    incoming(QStringLiteral("天津药店"), QStringLiteral("津AA1"));
    run->mergeRecord();
    OtherProgram other;
    QCOMPARE(other.rows(), 0);
    // No Commit() is called: destroying the merge alone has to store the open batch, so a run that
    // is left early keeps its finished records.
    run->merge.reset();
    QCOMPARE(other.rows(), 1);
}

// The batch does not fit on the disk when the summary commits it: nothing of
// it is stored, nothing is reported imported, and the operator is told why.
void MergeTest::fullDiskTakesBackTheBatch() {
    // Declared before the disk, so the folder is removed only after the SmallDisk object inside it
    // is gone.
    QTemporaryDir folder;
    const SmallDisk disk(folder.path(), 1);
    if (!disk.mounted()) QSKIP("mounting a small filesystem needs the rights of root");
    const QString app = folder.path() + QLatin1Char('/');
    QVERIFY(QFile::copy(QStringLiteral(PELVARIS_DELIVERED_DB), app + "data.mdb"));
    TSystemInfo::instance().SetAppFolder(app);
    {
        // This test has its own data module on the small disk instead of a Run. The block around
        // it destroys the module, and with it the open database, before the disk object goes.
        TfrmDm dm;
        dm.OpenConnection(app + "data.mdb");
        MessageRecorder boxes;
        ProgressRecorder progress;
        int reopened = 0;
        ImportCounters counters;
        {
            const ChangeBatch changes(dm.adoConn, ChangeBatch::Kind::Import,
                                      QStringLiteral("a.xls"));
            ImportMerge merge(
                dm.adoConn, changes, progress, [&] { ++reopened; }, AskOverrideOrIgnore);
            for (int i = 1; i <= 60; ++i) {
                incoming(QStringLiteral("药店%1").arg(i), QStringLiteral("津AA%1").arg(i));
                // Makes each record large: 8000 of these characters take 24,000 bytes in UTF-8, so
                // 60 records bring about 1.44 million bytes of text.
                ImportRecord.WORKING_SCOPE = QString(8000, QChar(u'药'));
                merge.MergeImportedRecord(counters);
            }
            // Records count as imported as soon as they are merged, before the commit. When the
            // commit in the summary fails, these 60 have to move over to failed.
            QCOMPARE(counters.imported, 60);
            merge.ShowImportSummary(counters, 60);
        }
        // The error box comes first and the summary second. The summary has imported down from 60
        // to 0 and failed up from 0 to 60, and since all 60 records were read, none is left as
        // unread.
        QCOMPARE(boxes.texts(),
                 QStringList({"数据库出错，导入已中止！\n磁盘空间不足\ndatabase or disk is full",
                              "导入已中止！其中：\r\n\r\n待导入记录：60 条\r\n成功导入：0 条\r\n"
                              "覆盖记录：0 条\r\n忽略记录：0 条\r\n导入失败：60 条\r\n"
                              "未读取：0 条"}));
        QCOMPARE(reopened, 1);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM S_license"), dm.adoConn).toInt(), 0);
    }
}

// Another program reads while the batch is full: the commit is refused, and
// every record of the batch, the last one with it, is counted failed once.
void MergeTest::refusedCommitTakesBackTheBatch() {
    Run run;
    OtherProgram other;
    QSqlQuery reading(other.connection);
    QVERIFY(reading.exec(QStringLiteral("BEGIN")));
    // Fetching a row inside the transaction gives this connection a read lock, which it keeps
    // until its COMMIT. SQLite then lets the run collect its changes but answers its commit with
    // database is locked.
    QVERIFY(reading.exec(QStringLiteral("SELECT count(*) FROM S_license")) && reading.next());
    // The batch's first commit comes at its record limit or a second after it
    // began, whichever is first on this machine; every record of it is taken back.
    int merged = 0;
    bool stopped = false;
    // The bound only keeps the loop from running for ever if no commit is refused; the check of
    // stopped below then fails the test.
    while (merged < 10000 && !stopped) {
        ++merged;
        incoming(QStringLiteral("药店%1").arg(merged), QStringLiteral("津AA%1").arg(merged));
        try {
            run.mergeRecord();
        } catch (const DatabaseError& error) {
            // Stands in for the caller of the merge: it hands the exception's text on, and the
            // counters are corrected and the error box shown.
            run.merge->StopOnDatabaseError(run.counters, error.text());
            stopped = true;
        }
    }
    QVERIFY(stopped);
    // With n records merged the result is {0, 0, 0, n}. The record whose merge threw is part of n
    // and must not be counted a second time.
    QCOMPARE(run.counts(), QList<int>({0, 0, 0, merged}));
    // The statement has to be finished and the transaction closed, so that the count below reads
    // the present state of the table and not the old one.
    reading.finish();
    QVERIFY(reading.exec(QStringLiteral("COMMIT")));
    QCOMPARE(other.rows(), 0);
    QCOMPARE(run.boxes.texts(),
             QStringList{"数据库出错，导入已中止！\n数据库被其他程序锁定\ndatabase is locked"});
}

void MergeTest::summary_data() {
    QTest::addColumn<bool>("aborted");
    QTest::addColumn<int>("total");
    QTest::newRow("to the end") << false << 65535;
    QTest::newRow("stopped") << true << 65535;
    // The total equals the number of records read, so nothing was left out although the operator
    // stopped the run.
    QTest::newRow("stopped after the last record") << true << 14;
}

// 7 + 3 + 4 records were read.
void MergeTest::summary() {
    QFETCH(bool, aborted);
    QFETCH(int, total);
    // Overridden records are contained in the imported ones and are not added again, which gives
    // 14. With a total of 65535 there are 65535 - 14 = 65521 unread records; with a total of 14
    // the run counts as complete in spite of the stop.
    const bool unfinished = aborted && total > 14;
    Run run;
    if (aborted) {
        // Asks for a stop after one unit and then passes that unit's boundary, so the progress
        // recorder is already stopped when the summary starts.
        run.progress.abortAfterUnits(1);
        run.progress.unitBoundary();
    }
    int reopenedAtBox = -1;
    MessageBoxRequest box;
    Modal::setMessageHandler([&](const MessageBoxRequest& request) {
        reopenedAtBox = run.reopened;
        box = request;
        return QMessageBox::Ok;
    });
    // The order of the arguments is overridden, ignored, imported, failed, total. The four numbers
    // differ, so a swapped pair would show up in the text.
    run.merge->ShowImportSummary(2, 3, 7, 4, total);
    Modal::setMessageHandler({});
    QCOMPARE(box.caption, QStringLiteral("提示"));
    QCOMPARE(box.icon, QMessageBox::Information);
    const QString headline = unfinished ? "导入已中止！其中：" : "导入完成！其中：";
    QCOMPARE(box.text, headline +
                           QStringLiteral("\r\n\r\n待导入记录：%1 条\r\n"
                                          "成功导入：7 条\r\n覆盖记录：2 条\r\n"
                                          "忽略记录：3 条\r\n导入失败：4 条")
                               .arg(total) +
                           (unfinished ? QStringLiteral("\r\n未读取：65521 条") : QString()));
    // The log takes the same figures as separate lines, but without the failed records, which
    // appear in the box alone. An empty line comes before the headline, and after a stop the note
    // 用户中止 stands before both.
    QStringList expected = {"",
                            headline,
                            QStringLiteral("    待导入记录：%1 条").arg(total),
                            "    成功导入：7 条",
                            "    覆盖记录：2 条",
                            "    忽略记录：3 条"};
    if (aborted) expected.prepend(QStringLiteral("用户中止"));
    if (unfinished) expected.append(QStringLiteral("    未读取：65521 条"));
    QCOMPARE(run.progress.log(), expected);
    // The position has to reach its maximum after a stop too, so the progress display always ends
    // full.
    QCOMPARE(run.progress.position(), std::numeric_limits<qint64>::max());
    // The callback runs once, and only after the box has been closed: the count is still 0 while
    // the box is open.
    QCOMPARE(reopenedAtBox, 0);
    QCOMPARE(run.reopened, 1);
}

void MergeTest::loggedStatementRunsAsItWas() {
    TestRegister reg;
    // Holds what could break a statement with its values written in: quotes, line breaks, a
    // semicolon, a comment mark and a question mark that must not be taken for a placeholder.
    const QString awkward = QStringLiteral("O'Brien\r\n'';--?\n");
    const QString sql = StatementWithValues(
        QStringLiteral("INSERT INTO S_config (CNAME, CVALUE) VALUES (?, ?)"), {awkward, 42});
    // The daily log is read line by line, so the statement must not contain a real line break.
    QVERIFY(!sql.contains(QLatin1Char('\n')) && !sql.contains(QLatin1Char('\r')));
    // Running the text and reading the value back shows that the written-out statement stores
    // exactly what the bound one would have stored.
    exec(sql);
    QCOMPARE(scalar(QStringLiteral("SELECT CNAME FROM S_config WHERE CVALUE = 42")).toString(),
             awkward);
    // A null QString is still a text and becomes an empty literal, whereas a QVariant without a
    // value becomes NULL.
    QCOMPARE(SqlLiteral(QString()), QStringLiteral("''"));
    QCOMPARE(SqlLiteral(QVariant()), QStringLiteral("NULL"));
}

// Supplies main() with the application object that the dialogs need. The moc file is included
// after it because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(MergeTest)
#include "merge_test.moc"
