#include "core/RegisterTool.h"

#include "core/Failure.h"
#include "core/ServerConnection.h"
#include "core/ServerSchema.h"

#include <QTextStream>

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kNotUnderstood = 2;

const char* const kUsage =
    "用法：\n"
    "  pelvaris-register create 服务名   在服务的空数据库中建立登记册结构\n"
    "  pelvaris-register check 服务名    显示登记册的结构版本和各表的记录数\n"
    "服务名是 pg_service.conf 中的连接服务；密码只放在 ~/.pgpass 中。\n";

int create(const QString& service, QTextStream& out) {
    ServerConnection server(service);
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

}  // namespace

namespace RegisterTool {

int run(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    if (arguments.isEmpty()) {
        err << QString::fromUtf8(kUsage);
        return kNotUnderstood;
    }
    const QString command = arguments.first();
    if ((command != QLatin1String("create") && command != QLatin1String("check")) ||
        arguments.size() != 2 || arguments.at(1).isEmpty()) {
        err << (command == QLatin1String("create") || command == QLatin1String("check")
                    ? QStringLiteral("命令“%1”需要一个服务名。\n").arg(command)
                    : QStringLiteral("未知命令“%1”。\n").arg(command))
            << QString::fromUtf8(kUsage);
        return kNotUnderstood;
    }
    try {
        return command == QLatin1String("create") ? create(arguments.at(1), out)
                                                  : check(arguments.at(1), out);
    } catch (const Failure& failure) {
        err << failure.text() << '\n';
        return kFailed;
    }
}

}  // namespace RegisterTool
