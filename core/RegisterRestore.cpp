/*
 * Replaces the running register in two steps that meet in the .chosen file beside data.mdb.
 * prepare() unpacks a zip, copies the chosen register there, counts its S_license rows and sets
 * prepared_, without which restore() refuses. restore() closes the data module, takes the lock,
 * makes a backup, keeps the old register under a second name and copies the candidate over it. Its
 * Failures after the closing go through failAndReopen, which tries to open the register again
 * before it reports.
 */
#include "core/RegisterRestore.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

#include "core/DatabaseReason.h"
#include "core/DatabaseRestore.h"
#include "core/Dm.h"
#include "core/Failure.h"
#include "core/FileLock.h"

namespace {

const QString kUnusable = QStringLiteral("所选文件无法用于恢复");
const QString kFailed = QStringLiteral("恢复失败");

[[noreturn]] void fail(const QString& headline, const QString& detail) {
    throw Failure(DatabaseReason::message(headline, detail));
}

// Goes by the first four bytes, not by the file name. A file that cannot be opened counts as no
// zip and is left for copyOver() to judge.
bool isZip(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("PK\x03\x04", 4);
}

qint64 recordsIn(const QString& path) {
    sqlite3* database = nullptr;
    sqlite3_stmt* statement = nullptr;
    // Stays -1 on failure, as a count is zero or more; a register without records is accepted.
    qint64 records = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &database, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(database, "SELECT COUNT(*) FROM S_license", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        records = sqlite3_column_int64(statement, 0);
    // Fetched before sqlite3_close() frees the handle the text comes from.
    const QString error = QString::fromUtf8(sqlite3_errmsg(database));
    sqlite3_finalize(statement);
    sqlite3_close(database);
    if (records < 0) fail(kUnusable, error);
    return records;
}

QDateTime timeOf(const QString& chosenFile) {
    const QFileInfo file(chosenFile);
    static const QRegularExpression stamp(QStringLiteral("^data-(\\d{8}-\\d{6})-"));
    // The stamp in a backup's name wins over the file time, which copying may change: its digits
    // 080500 are read as 08:05:00.
    const auto match = stamp.match(file.fileName());
    if (DatabaseBackup::isBackupName(file.fileName()) && match.hasMatch())
        return QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
    return file.lastModified();
}

// A second name for the register being replaced; a copy where links are not possible.
bool keepAside(const QString& databasePath, const QString& kept) {
    // Neither link() nor QFile::copy() overwrites an existing target, so one kept earlier has to
    // go first.
    QFile::remove(kept);
#ifndef Q_OS_WIN
    if (::link(QFile::encodeName(databasePath).constData(), QFile::encodeName(kept).constData()) ==
        0)
        return true;
#endif
    return QFile::copy(databasePath, kept);
}

// SQLite could take a leftover -journal for that of the next file with this name and roll it back
// into it, so both go together.
void removeWithJournal(const QString& path) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

}  // namespace

RegisterRestore::RegisterRestore(TfrmDm& dm, const QString& databasePath)
    : dm_(dm), databasePath_(databasePath) {}

RegisterRestore::~RegisterRestore() { removeWithJournal(candidatePath(databasePath_)); }

QString RegisterRestore::keptPath(const QString& databasePath) {
    return databasePath + QStringLiteral(".before-restore");
}

QString RegisterRestore::candidatePath(const QString& databasePath) {
    return databasePath + QStringLiteral(".chosen");
}

RegisterRestore::Candidate RegisterRestore::prepare(const QString& chosenFile) {
    // Cleared first and set last: after a failed second choice, restore() cannot run with either
    // file.
    prepared_ = false;
    const QString candidate = candidatePath(databasePath_);
    removeWithJournal(candidate);
    QString source = chosenFile;
    const QString unpacked = databasePath_ + QStringLiteral(".unpacked");
    if (isZip(chosenFile)) {
        DatabaseBackup::extract(chosenFile, unpacked);
        source = unpacked;
    }
    QString reason;
    const auto outcome = DatabaseRestore::copyOver(source, candidate, &reason);
    // Removed before the outcome is judged, since fail() throws.
    QFile::remove(unpacked);
    if (outcome == DatabaseRestore::Outcome::Unusable) fail(kUnusable, reason);
    if (outcome == DatabaseRestore::Outcome::Failed) fail(kFailed, reason);

    Candidate found;
    found.source = chosenFile;
    found.time = timeOf(chosenFile);
    found.records = recordsIn(candidate);
    prepared_ = true;
    return found;
}

DatabaseBackup::Entry RegisterRestore::restore(const QDateTime& now) {
    if (!prepared_) fail(kFailed, QStringLiteral("未选择要恢复的文件"));
    const QString kept = keptPath(databasePath_);
    dm_.Close();
    // On a failure the register is the one it was, and open again.
    auto failAndReopen = [this](const QString& detail) {
        // Both ways out throw, so the code after a call runs only when nothing failed. If
        // reopening fails too, its text follows on a new line.
        try {
            dm_.Reopen();
        } catch (const Failure& failure) {
            fail(kFailed, detail + QLatin1Char('\n') + failure.text());
        }
        fail(kFailed, detail);
    };

    FileLock onlyUser;
    QString error;
    if (!onlyUser.lockExclusive(databasePath_, &error))
        failAndReopen(
            QStringLiteral("本程序的另一个副本或其他程序正在使用数据库，请关闭后再恢复\n") + error);
    DatabaseBackup::Entry taken;
    try {
        taken = DatabaseBackup::take(databasePath_, DatabaseBackup::Kind::BeforeRestore, now);
    } catch (const Failure& failure) {
        failAndReopen(failure.text());
    }
    if (!keepAside(databasePath_, kept))
        failAndReopen(QStringLiteral("无法保留当前数据库：%1").arg(kept));
    onlyUser.release();
    const auto outcome =
        DatabaseRestore::copyOver(candidatePath(databasePath_), databasePath_, &error);
    if (outcome != DatabaseRestore::Outcome::Restored) {
        QFile::remove(kept);
        failAndReopen(error);
    }
    removeWithJournal(candidatePath(databasePath_));
    // The candidate is gone, so another restore() needs a new prepare().
    prepared_ = false;
    try {
        dm_.Reopen();
    } catch (const Failure& failure) {
        // The restored register does not open: the replaced one goes back.
        QString ignored;
        DatabaseRestore::copyOver(kept, databasePath_, &ignored);
        failAndReopen(failure.text());
    }
    return taken;
}
