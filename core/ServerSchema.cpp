/*
 * Creates the register's tables on a PostgreSQL server and recognises them again later. create()
 * does everything in one transaction: it insists on a database without tables, runs the schema
 * script, loads the zone list and records the version. check() needs no earlier call; it first
 * establishes that the tables exist, then reads the version and counts the rows. Both report a
 * refusal as a Failure that names the service.
 */
#include "core/ServerSchema.h"

#include "core/Failure.h"
#include "core/RegisterSchema.h"
#include "core/ServerConnection.h"
#include "core/ServerSchemaSteps.h"

namespace {

const QString kVersionTable = QStringLiteral("S_schema_version");

qlonglong tablesInPublicSchema(ServerConnection& server) {
    return server.number(
        QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = 'public'"));
}

bool tableExists(ServerConnection& server, const QString& table) {
    // PostgreSQL folds unquoted names to lower case, so S_license is listed in the catalogue as
    // s_license; without lower() the mixed-case names used here would not be found.
    return server.number(QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables "
                                        "WHERE schemaname = 'public' AND tablename = lower($1)"),
                         {table}) > 0;
}

int storeZones(ServerConnection& server) {
    const QStringList lines = QString::fromUtf8(ServerSchemaSteps::kZones).split(QLatin1Char('\n'));
    int stored = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {  // after the title line
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const qsizetype comma = line.indexOf(QLatin1Char(','));
        // Skips lines without a comma, such as the empty piece after a final line break, and
        // leaves them out of the count. Only the first comma divides: "12,a,b" gives the code "12"
        // and the name "a,b".
        if (comma < 0) continue;
        server.execute(QStringLiteral("INSERT INTO S_zone (ZONE_CODE, ZONE_NAME) VALUES ($1, $2)"),
                       {line.left(comma), line.mid(comma + 1)});
        ++stored;
    }
    return stored;
}

}  // namespace

namespace ServerSchema {

QStringList tables() {
    return {QStringLiteral("S_license"), QStringLiteral("S_config"), QStringLiteral("S_zone"),
            QStringLiteral("S_license_history")};
}

int create(ServerConnection& server) {
    server.begin();
    try {
        // Counts any table in the public schema, not just the register's own, so the script never
        // runs beside someone else's data.
        if (tablesInPublicSchema(server) > 0)
            throw Failure(
                QStringLiteral("服务“%1”的数据库中已有数据表，不能在其中建立登记册结构。\n"
                               "请为登记册使用一个空数据库。")
                    .arg(server.service()));
        // Sent without parameters, which is what allows a script of several statements. It has to
        // come before the zones and the version, whose tables must exist by then.
        server.execute(QString::fromUtf8(ServerSchemaSteps::kSchema));
        const int zones = storeZones(server);
        server.execute(QStringLiteral("INSERT INTO S_schema_version (VERSION) VALUES ($1)"),
                       {QString::number(RegisterSchema::kVersion)});
        server.commit();
        return zones;
    } catch (...) {
        // PostgreSQL also undoes CREATE TABLE on rollback, so a failure at any step leaves the
        // database as it was. The rollback does not throw, and the bare throw passes on the
        // original exception.
        server.rollback();
        throw;
    }
}

Summary check(ServerConnection& server) {
    QStringList missing;
    // The version table must exist but is not in tables(), so it gets no row count in the summary.
    // Missing tables are collected first so that one message names them all.
    const QStringList expected = tables() << kVersionTable;
    for (const QString& table : expected) {
        if (!tableExists(server, table)) missing << table;
    }
    if (!missing.isEmpty())
        throw Failure(QStringLiteral("服务“%1”的数据库不是本程序的登记册：没有数据表 %2。")
                          .arg(server.service(), missing.join(QStringLiteral("、"))));
    Summary summary;
    const QList<QStringList> versions =
        server.rows(QStringLiteral("SELECT VERSION FROM S_schema_version"));
    // Guarantees the single row that first().first() relies on below.
    if (versions.size() != 1)
        throw Failure(
            QStringLiteral("服务“%1”的登记册没有唯一的结构版本（S_schema_version 有 %2 行）。")
                .arg(server.service())
                .arg(versions.size()));
    summary.version = versions.first().first().toInt();
    for (const QString& table : tables()) {
        summary.tables << TableCount{
            table, server.number(QStringLiteral("SELECT count(*) FROM %1").arg(table))};
    }
    return summary;
}

}  // namespace ServerSchema
