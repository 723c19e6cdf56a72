#include "core/Dm.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>

#include "core/DatabaseCheck.h"
#include "core/DatabaseRestore.h"
#include "core/Failure.h"
#include "core/MachineSetting.h"
#include "core/RegisterSchema.h"
#include "core/RegisterRestore.h"
#include "core/Share.h"
#include "core/SystemInfo.h"

namespace {

TfrmDm* current = nullptr;

const QString kFailed = QStringLiteral("失败");

QString inUseMessage(const QString& earlierFile) {
    return QStringLiteral(
               "您以前安装过本程序，且以前本程序运行时所需要的文件正在使用中，\r\n"
               "请关闭它，重新运行本程序。\r\n\r\n正在使用的文件名为：\r\n") +
           earlierFile;
}

QString copyFailedMessage() {
    return QStringLiteral(
               "您以前安装过本程序，现在还原以前数据时出错，\r\n原因可能是您打开了本程序目录下的"
               " ") +
           QStringLiteral("data.mdb") + QStringLiteral(" 文件。") + QStringLiteral("\r\n") +
           QStringLiteral("如果打开了，请关闭它，重新运行本程序；") + QStringLiteral("\r\n") +
           QStringLiteral("如果未打开，请检查磁盘是否可写，以及磁盘容量是否足够。");
}

QString unusableMessage(const QString& earlierFile, const QString& reason) {
    return QStringLiteral("以前安装的数据文件无法使用，未还原：\r\n") + earlierFile +
           QStringLiteral("\r\n") + reason;
}

bool isSameFolder(const QString& first, const QString& second) {
    if (first.isEmpty() || second.isEmpty()) return false;
    return QDir::cleanPath(first) == QDir::cleanPath(second) ||
           DatabaseRestore::isSameFile(first, second);
}

}  // namespace

TfrmDm::TfrmDm(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("frmDm"));
    current = this;
}

TfrmDm::~TfrmDm() {
    CloseConnection();
    if (current == this) current = nullptr;
}

TfrmDm* TfrmDm::instance() { return current; }

TfrmDm& TfrmDm::opened() {
    if (!current) throw DatabaseError(QStringLiteral("数据库尚未打开"));
    return *current;
}

bool TfrmDm::DataModuleCreate(const QString& installedDataFolder) {
    if (!RestoreEarlierData(installedDataFolder)) return false;
    TSystemInfo& info = TSystemInfo::instance();
    // The register a restore replaced is kept until this start only.
    QFile::remove(RegisterRestore::keptPath(info.DatabasePath()));
    if (!QFileInfo::exists(info.DatabasePath())) {
        TShare::instance().ShowError(
            QStringLiteral("未找到配置文件 %1,系统将退出!").arg(QStringLiteral("data.mdb")),
            QStringLiteral("错误"));
        return false;
    }
    try {
        OpenConnection(info.DatabasePath());
    } catch (const DatabaseError& error) {
        throw DatabaseError(QStringLiteral("数据库文件 %1 无法使用：\n%2")
                                .arg(QDir::toNativeSeparators(info.DatabasePath()), error.text()));
    }
    return true;
}

bool TfrmDm::RestoreEarlierData(const QString& installedDataFolder) {
    TSystemInfo& info = TSystemInfo::instance();
    const QString appFolder = info.AppFolder();
    // The operators share the installed program's register: moving another
    // one in, or naming this folder for a portable one to take, would leave
    // them without theirs.
    if (isSameFolder(appFolder, installedDataFolder)) return true;
    const auto earlier = MachineSetting::readDataDirectory();
    // Only an absolute folder names an earlier installation: anything else
    // would be read against the working folder.
    if (!earlier || !QDir::isAbsolutePath(*earlier)) {
        MachineSetting::writeDataDirectory(appFolder);
        return true;
    }
    // Folder names compare without regard to ASCII letter case only.
    auto asciiUpper = [](QString text) {
        for (QChar& c : text)
            if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
        return text;
    };
    if (asciiUpper(*earlier) == asciiUpper(appFolder)) return true;
    const QString earlierFile = *earlier + QStringLiteral("data.mdb");
    // No file data.mdb there (a folder of that name is none).
    if (!QFileInfo(earlierFile).isFile()) {
        MachineSetting::writeDataDirectory(appFolder);
        return true;
    }
    // This folder by another name: the earlier file is the local one.
    if (DatabaseRestore::isSameFile(earlierFile, info.DatabasePath())) return true;
    // The installed program's register, named by an earlier version of it,
    // stays where its operators find it.
    if (isSameFolder(*earlier, installedDataFolder) ||
        DatabaseRestore::isSameFile(earlierFile,
                                    installedDataFolder + QStringLiteral("data.mdb"))) {
        MachineSetting::writeDataDirectory(appFolder);
        return true;
    }
    TShare& share = TShare::instance();
    if (share.IsFileInUse(earlierFile)) {
        share.ShowWarning(inUseMessage(earlierFile), kFailed);
        return false;
    }
    QString reason;
    switch (DatabaseRestore::copyOver(earlierFile, info.DatabasePath(), &reason)) {
        case DatabaseRestore::Outcome::Restored:
            MachineSetting::writeDataDirectory(appFolder);
            QFile::remove(earlierFile);
            return true;
        case DatabaseRestore::Outcome::Unusable:
            // The earlier file stays where it is; later starts no longer look at it.
            MachineSetting::writeDataDirectory(appFolder);
            share.ShowWarning(unusableMessage(earlierFile, reason), kFailed);
            return true;
        case DatabaseRestore::Outcome::Failed:
            break;
    }
    share.ShowWarning(copyFailedMessage(), kFailed);
    return false;
}

void TfrmDm::OpenConnection(const QString& path) {
    CloseConnection();
    openedPath_ = path;
    QString error;
    if (!databaseLock_.lockShared(path, &error))
        throw DatabaseError(QStringLiteral("%1: %2").arg(path, error));
    DatabaseCheck::verifyHeader(databaseLock_.readHead(16));

    connectionName_ = QStringLiteral("pelvaris-%1").arg(quintptr(this));
    adoConn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    adoConn.setDatabaseName(path);
    // Another program may hold a short write lock; wait for it instead of failing.
    adoConn.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!adoConn.open()) throw DatabaseError(adoConn.lastError());
    DatabaseCheck::verifyContents(adoConn);
    readOnlyReason_.clear();
    if (const int version = RegisterSchema::versionOf(adoConn);
        version > RegisterSchema::kVersion) {
        // A register of a newer program: read, never changed.
        adoConn.close();
        adoConn.setConnectOptions(
            QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY"));
        if (!adoConn.open()) throw DatabaseError(adoConn.lastError());
        readOnlyReason_ = RegisterSchema::newerMessage(version);
    } else {
        RegisterSchema::upgrade(adoConn);
    }

    adoqryLocalTemp = QSqlQuery(adoConn);
    adoqryTmp = QSqlQuery(adoConn);
    TSystemInfo::instance().WorkQuery = &adoqryLocalTemp;
}

void TfrmDm::Close() { CloseConnection(); }

void TfrmDm::Reopen() { OpenConnection(openedPath_); }

void TfrmDm::CloseConnection() {
    TSystemInfo& info = TSystemInfo::instance();
    if (info.WorkQuery == &adoqryLocalTemp) info.WorkQuery = nullptr;
    adoqryLocalTemp = QSqlQuery();
    adoqryTmp = QSqlQuery();
    if (!connectionName_.isEmpty()) {
        adoConn.close();
        adoConn = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
        connectionName_.clear();
    }
    databaseLock_.release();
}
