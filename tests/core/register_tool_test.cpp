/*
 * Runs the register tool as a separate process against a temporary PostgreSQL server and compares
 * its output, error text and exit code. initTestCase starts the server once and prepares one
 * service for each situation the tests need, and cleanupTestCase stops it. Success is expected on
 * standard output with code 0, a refusal on standard error with code 1 or 2. The messages are
 * compared as the administrator reads them, so rewording one in the tool means changing it here
 * too.
 */
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include "tests/support/TestFolder.h"
#include "tests/support/TestPostgres.h"

#include <memory>

// pelvaris-register as the administrator runs it, against a real PostgreSQL
// server of the test's own: what it prints and its exit code.
class RegisterToolTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void createThenCheck();
    void copyListsTheRecordsItChanged();
    void refusals_data();
    void refusals();

private:
    std::unique_ptr<TestPostgres> server_;
};

namespace {

struct Outcome {
    // Stays -1 if the tool could not be started or crashed, which matches none of the expected
    // codes 0, 1 and 2.
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome runTool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral(PELVARIS_REGISTER_TOOL), arguments);
    // Waits without a time limit, as the length of a copy depends on the machine.
    if (!tool.waitForFinished(-1) || tool.exitStatus() != QProcess::NormalExit) return {};
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
            QString::fromUtf8(tool.readAllStandardError())};
}

}  // namespace

void RegisterToolTest::initTestCase() {
    const QString unavailable = TestPostgres::unavailableReason();
    // A skip in initTestCase skips the whole class, so no test runs without a server.
    if (!unavailable.isEmpty()) QSKIP(qPrintable(unavailable));
    server_ = std::make_unique<TestPostgres>();
    QString error;
    QVERIFY2(server_->start(&error), qPrintable(error));
    // Given a register here so that a second create has something to refuse. other_program stays
    // empty, for the check that must not recognise it, and copy_target stays empty until the copy
    // test.
    server_->createDatabase(QStringLiteral("occupied"));
    QCOMPARE(runTool({"create", "occupied"}).exitCode, 0);
    server_->createDatabase(QStringLiteral("other_program"));
    server_->addUnreachableService(QStringLiteral("server_down"));
    server_->createDatabase(QStringLiteral("copy_target"));
}

// After a skip the pointer is still null and reset does nothing.
void RegisterToolTest::cleanupTestCase() { server_.reset(); }

void RegisterToolTest::createThenCheck() {
    const Outcome created = runTool({"create", TestPostgres::service()});
    // Standard error is compared first, so a failing run shows the tool's own message.
    QCOMPARE(created.err, QString());
    QCOMPARE(created.out, QStringLiteral("已在服务“pelvaris_test”的数据库中建立登记册结构"
                                         "（结构版本 2，地区 3218 个）。\n"));
    QCOMPARE(created.exitCode, 0);

    const Outcome checked = runTool({"check", TestPostgres::service()});
    QCOMPARE(checked.err, QString());
    QCOMPARE(checked.out, QStringLiteral("服务“pelvaris_test”的登记册：结构版本 2\n"
                                         "S_license：0 条记录\n"
                                         "S_config：0 条记录\n"
                                         "S_zone：3218 条记录\n"
                                         "S_license_history：0 条记录\n"));
    QCOMPARE(checked.exitCode, 0);
}

void RegisterToolTest::copyListsTheRecordsItChanged() {
    TestFolder folder;
    folder.installDatabase();
    const QString path = folder.file(QStringLiteral("data.mdb"));
    {
        // The connection is named after the path. The block ends both the query and the database
        // handle before removeDatabase, which requires that nothing uses the connection any more,
        // and the file is closed before the tool opens it.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), path);
        database.setDatabaseName(path);
        QVERIFY(database.open());
        // char(0) puts a NUL character inside the address of A1, which PostgreSQL text cannot
        // store, so the copy drops it and reports the record. The address of B2 is NULL, which is
        // no text at all, and gets no line.
        QVERIFY(QSqlQuery(database).exec(
            "INSERT INTO S_license (ID, CORP_NAME, REG_ADDRESS) VALUES "
            "('A1', '同仁堂', '前门' || char(0) || '大街'), ('B2', '康泰', NULL)"));
    }
    QSqlDatabase::removeDatabase(path);
    QCOMPARE(runTool({"create", "copy_target"}).exitCode, 0);

    const Outcome copied = runTool({"copy", path, "copy_target"});
    QCOMPARE(copied.err, QString());
    // The single arg(path) fills both places marked %1. The 3218 zones come from the delivered
    // database, the 2 licenses from the insert above.
    QCOMPARE(
        copied.out,
        QStringLiteral("S_license 记录 A1：已删除 REG_ADDRESS 中的 NUL 字符（服务器不能保存）。\n"
                       "已将 %1 中的登记册复制到服务“copy_target”：S_license 2 条，"
                       "S_config 0 条，S_zone 3218 条，S_license_history 0 条；"
                       "两边的记录数和内容摘要一致。\n"
                       "%1 已标记为已迁移。\n")
            .arg(path));
    QCOMPARE(copied.exitCode, 0);
    // A fresh run of the tool counts the records on the server, independently of what copy
    // reported.
    QVERIFY(runTool({"check", "copy_target"}).out.contains(QStringLiteral("S_license：2 条记录")));
}

// Code 2 stands for a command line that is wrong in itself, code 1 for a proper command that could
// not be carried out.
void RegisterToolTest::refusals_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("no arguments") << QStringList{} << 2 << "用法：\n  pelvaris-register create";
    QTest::newRow("unknown command")
        << QStringList{"drop", "occupied"} << 2 << "未知命令“drop”。\n用法：";
    QTest::newRow("no service") << QStringList{"check"} << 2 << "命令“check”需要一个服务名。";
    QTest::newRow("copy without service")
        << QStringList{"copy", "data.mdb"} << 2 << "命令“copy”需要 data.mdb 的路径和一个服务名。";
    // The service named here exists, so the missing file is the only reason to refuse.
    QTest::newRow("copy of no file") << QStringList{"copy", "/nonexistent/data.mdb", "occupied"}
                                     << 1 << "找不到数据库文件 /nonexistent/data.mdb。";
    QTest::newRow("no such service") << QStringList{"check", "nowhere"} << 1
                                     << "找不到连接服务“nowhere”：pg_service.conf 中没有这个服务。";
    QTest::newRow("server not reachable")
        << QStringList{"create", "server_down"} << 1 << "无法连接服务“server_down”的数据库服务器。";
    QTest::newRow("database not empty")
        << QStringList{"create", "occupied"} << 1 << "服务“occupied”的数据库中已有数据表";
    QTest::newRow("not our schema") << QStringList{"check", "other_program"} << 1
                                    << "服务“other_program”的数据库不是本程序的登记册";
}

void RegisterToolTest::refusals() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const Outcome outcome = runTool(arguments);
    QCOMPARE(outcome.out, QString());
    // Only part of the text is compared, since some messages go on, for example with the usage
    // lines after an unknown command.
    QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
    QCOMPARE(outcome.exitCode, exitCode);
}

QTEST_GUILESS_MAIN(RegisterToolTest)
#include "register_tool_test.moc"
