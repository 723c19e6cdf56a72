/*
 * Runs the administrator's commands on a PostgreSQL register: making the schema, checking it, or
 * copying a data.mdb into it. run() checks the words before anything connects, then passes them to
 * a command function. That function holds its own ServerConnection for the length of the call,
 * leaves the work to ServerSchema or RegisterCopy and writes its report to `out`. A Failure thrown
 * on the way skips the rest of the report and ends in run(), which prints it to `err` and returns
 * the exit code.
 */
#include "core/RegisterTool.h"

#include "core/Failure.h"
#include "core/RegisterCopy.h"
#include "core/ServerConnection.h"
#include "core/ServerSchema.h"

#include <QTextStream>

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kNotUnderstood = 2;

// A narrow UTF-8 literal, so it has to go through QString::fromUtf8 before it is written to a
// QTextStream.
const char* const kUsage =
    "用法：\n"
    "  pelvaris-register create 服务名   在服务的空数据库中建立登记册结构\n"
    "  pelvaris-register check 服务名    显示登记册的结构版本和各表的记录数\n"
    "  pelvaris-register copy data.mdb 服务名\n"
    "                                    把 data.mdb 中的登记册复制到服务的空登记册中\n"
    "服务名是 pg_service.conf 中的连接服务；密码只放在 ~/.pgpass 中。\n";

int create(const QString& service, QTextStream& out) {
    ServerConnection server(service);
    // This has committed when it returns. The version reported below is therefore read back from
    // the server by check(), and a failure of that reading gives exit code 1 with the new schema
    // left in place.
    const int zones = ServerSchema::create(server);
    out << QStringLiteral("已在服务“%1”的数据库中建立登记册结构（结构版本 %2，地区 %3 个）。\n")
               .arg(service)
               .arg(ServerSchema::check(server).version)
               .arg(zones);
    return kDone;
}

int check(const QString& service, QTextStream& out) {
    ServerConnection server(service);
    const ServerSchema::Summary summary = ServerSchema::check(server);
    out << QStringLiteral("服务“%1”的登记册：结构版本 %2\n").arg(service).arg(summary.version);
    for (const ServerSchema::TableCount& table : summary.tables)
        out << QStringLiteral("%1：%2 条记录\n").arg(table.table).arg(table.rows);
    return kDone;
}

int copy(const QString& databasePath, const QString& service, QTextStream& out) {
    ServerConnection server(service);
    // The closing message about matching counts and the migrated mark rests on this call returning
    // normally; a Failure leaves before any line is written.
    const RegisterCopy::Result result = RegisterCopy::copy(databasePath, server);
    for (const RegisterCopy::ChangedRecord& record : result.changed)
        out << QStringLiteral("%1 记录 %2：已删除 %3 中的 NUL 字符（服务器不能保存）。\n")
                   .arg(record.table, record.key, record.columns.join(QStringLiteral("、")));
    QStringList counts;
    for (const RegisterCopy::TableCopy& table : result.tables)
        counts << QStringLiteral("%1 %2 条").arg(table.table).arg(table.rows);
    // The arg() with three strings fills the markers in one pass, so a path that itself contains
    // "%2" stays intact. Both %1 markers receive the path.
    out << QStringLiteral(
               "已将 %1 中的登记册复制到服务“%2”：%3；两边的记录数和内容摘要一致。\n"
               "%1 已标记为已迁移。\n")
               .arg(databasePath, service, counts.join(QStringLiteral("，")));
    return kDone;
}

// Needs a list with at least one word, since it calls first(); run() has already turned away the
// empty list. The sizes include the command word: "copy" with a path and a service makes 3,
// "check" with a service makes 2.
bool understood(const QStringList& arguments) {
    const QString command = arguments.first();
    if (command == QLatin1String("copy"))
        return arguments.size() == 3 && !arguments.at(1).isEmpty() && !arguments.at(2).isEmpty();
    return arguments.size() == 2 && !arguments.at(1).isEmpty();
}

}  // namespace

namespace RegisterTool {

int run(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    if (arguments.isEmpty()) {
        err << QString::fromUtf8(kUsage);
        return kNotUnderstood;
    }
    const QString command = arguments.first();
    const QStringList commands = {"create", "check", "copy"};
    // Tested before the argument count, because understood() treats every word but "copy" as a
    // command with one service name.
    if (!commands.contains(command)) {
        err << QStringLiteral("未知命令“%1”。\n").arg(command) << QString::fromUtf8(kUsage);
        return kNotUnderstood;
    }
    if (!understood(arguments)) {
        err << (command == QLatin1String("copy")
                    ? QStringLiteral("命令“copy”需要 data.mdb 的路径和一个服务名。\n")
                    : QStringLiteral("命令“%1”需要一个服务名。\n").arg(command))
            << QString::fromUtf8(kUsage);
        return kNotUnderstood;
    }
    try {
        if (command == QLatin1String("copy")) return copy(arguments.at(1), arguments.at(2), out);
        return command == QLatin1String("create") ? create(arguments.at(1), out)
                                                  : check(arguments.at(1), out);
    } catch (const Failure& failure) {
        err << failure.text() << '\n';
        return kFailed;
    }
}

}  // namespace RegisterTool
