/*
 * Runs a throwaway PostgreSQL cluster in a temporary directory and reaches it through libpq
 * service names. start() has to succeed first: it creates and starts the cluster, points
 * PGSERVICEFILE at a file in the folder, then uses the administrator's service to create the role
 * and the first database. Each further service is appended to services_ and the file is rewritten
 * whole. The destructor stops the server before dir_ goes and takes the cluster with it.
 */
#include "tests/support/TestPostgres.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include "core/Failure.h"
#include "core/ServerConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kBinaries = QStringLiteral("/usr/lib/postgresql/15/bin/");
const QString kRole = QStringLiteral("pelvaris_test");
const QString kAdminService = QStringLiteral("pelvaris_test_admin");

// A port number nobody listens on: the number names the server's socket file.
int freePort() {
    // Binding to port 0 makes the kernel pick a free port, which is read back and released at
    // once. The result stays 0 if that fails.
    const int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(socketFd);
    return port;
}

}  // namespace

QString TestPostgres::unavailableReason() {
    for (const char* program : {"initdb", "pg_ctl", "postgres"}) {
        if (!QFile::exists(kBinaries + QLatin1String(program)))
            return QStringLiteral("PostgreSQL 15 is not installed (%1%2 is missing)")
                .arg(kBinaries, QLatin1String(program));
    }
    return {};
}

TestPostgres::~TestPostgres() {
    stop();
    if (hadServiceFile_)
        qputenv("PGSERVICEFILE", previousServiceFile_);
    else
        qunsetenv("PGSERVICEFILE");
}

bool TestPostgres::run(const QString& program, const QStringList& arguments, QString* error) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Under root the program goes through runuser to the postgres account, because initdb and the
    // server refuse to run as root.
    if (::geteuid() == 0)
        process.start(QStringLiteral("runuser"),
                      QStringList{"-u", "postgres", "--", kBinaries + program} + arguments);
    else
        process.start(kBinaries + program, arguments);
    // Waits without a time limit. Only a normal exit with code 0 counts as success; otherwise the
    // error text carries the program's output, stderr merged in.
    const bool done = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
                      process.exitCode() == 0;
    if (!done && error)
        *error = QStringLiteral("%1 failed: %2%3")
                     .arg(program, process.errorString(), QString::fromUtf8(process.readAll()));
    return done;
}

bool TestPostgres::start(QString* error) {
    if (!dir_.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // QTemporaryDir gives access to its owner only, so under root the folder must change hands
    // before initdb runs as postgres.
    if (::geteuid() == 0) {
        const passwd* postgres = ::getpwnam("postgres");
        if (!postgres || ::chown(QFile::encodeName(dir_.path()).constData(), postgres->pw_uid,
                                 postgres->pw_gid) != 0) {
            *error = QStringLiteral("cannot give the folder to the postgres user");
            return false;
        }
    }
    port_ = freePort();
    const QString data = dir_.filePath(QStringLiteral("data"));
    if (!run(QStringLiteral("initdb"),
             {"-D", data, "-U", "postgres", "-A", "trust", "-E", "UTF8", "--no-locale", "-N"},
             error))
        return false;
    // The empty listen_addresses turns TCP off, so the port only forms the name of the socket file
    // in the folder. Without fsync a crash could damage the data, which does not matter for a
    // cluster that is thrown away.
    const QString options = QStringLiteral(
                                "-c listen_addresses='' -c unix_socket_directories='%1' "
                                "-c port=%2 -c fsync=off")
                                .arg(dir_.path())
                                .arg(port_);
    if (!run(QStringLiteral("pg_ctl"),
             {"start", "-w", "-s", "-D", data, "-l", dir_.filePath(QStringLiteral("server.log")),
              "-o", options},
             error))
        return false;
    // Set before the steps that can still fail, so that the destructor stops the server after
    // those failures too.
    running_ = true;

    // The flag is kept beside the value because qgetenv gives the same empty result for an unset
    // variable and an empty one.
    hadServiceFile_ = qEnvironmentVariableIsSet("PGSERVICEFILE");
    previousServiceFile_ = qgetenv("PGSERVICEFILE");
    qputenv("PGSERVICEFILE", QFile::encodeName(dir_.filePath(QStringLiteral("pg_service.conf"))));
    addService(kAdminService, dir_.path(), QStringLiteral("postgres"), QStringLiteral("postgres"));
    try {
        ServerConnection(kAdminService).execute(QStringLiteral("CREATE ROLE %1 LOGIN").arg(kRole));
        createDatabase(service());
    } catch (const Failure& failure) {
        *error = failure.text();
        return false;
    }
    return true;
}

QString TestPostgres::createDatabase(const QString& name) {
    // The name goes into the SQL unquoted, so it must be a plain lower-case identifier: PostgreSQL
    // folds capitals there, while the service entry keeps them.
    ServerConnection(kAdminService)
        .execute(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(name, kRole));
    addService(name, dir_.path(), name, kRole);
    return name;
}

QString TestPostgres::addUnreachableService(const QString& name) {
    addService(name, dir_.filePath(QStringLiteral("nobody-here")), name, kRole);
    return name;
}

void TestPostgres::addService(const QString& name, const QString& socketFolder,
                              const QString& database, const QString& user) {
    // libpq takes a host that begins with a slash as the folder of a Unix socket.
    services_ += QStringLiteral("[%1]\nhost=%2\nport=%3\ndbname=%4\nuser=%5\n\n")
                     .arg(name, socketFolder)
                     .arg(port_)
                     .arg(database, user);
    QFile file(dir_.filePath(QStringLiteral("pg_service.conf")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(services_.toUtf8()) != services_.toUtf8().size())
        qFatal("cannot write pg_service.conf");
}

void TestPostgres::stop() {
    if (!running_) return;
    running_ = false;
    // Fast mode ends open sessions instead of waiting for them, and -w returns only after the
    // shutdown, when the folder is no longer in use.
    run(QStringLiteral("pg_ctl"),
        {"stop", "-w", "-s", "-m", "fast", "-D", dir_.filePath(QStringLiteral("data"))}, nullptr);
}
