#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// Checked copies of the register, zipped into the folder backup/ beside it.
// A copy is taken online (SQLite's backup interface on a connection of its
// own, so the program and others may go on using the register), checked as a
// register file is, and only then given its name
// data-yyyyMMdd-HHmmss-<kind>.zip; a failed one leaves nothing behind. Every
// failure is a Failure whose text the operator can read.
namespace DatabaseBackup {

enum class Kind { Daily, BeforeImport, BeforeRestore, Manual };

struct Entry {
    QString path;
    QDateTime time;
    Kind kind = Kind::Manual;
    qint64 size = 0;
    // Rows of S_license in the copy; -1 when the archive does not say.
    qint64 records = -1;
};

// The folder backup/ beside the database file.
QString folderOf(const QString& databasePath);

// Takes a backup now, then rotates the folder.
Entry take(const QString& databasePath, Kind kind, const QDateTime& now);
// The day's first backup, unless the folder already holds one of now's date
// (of any kind) or another running copy of the program is taking it.
std::optional<Entry> takeDailyIfDue(const QString& databasePath, const QDateTime& now);

// The program's backups in the folder, newest first; other files are ignored.
QList<Entry> list(const QString& folder);
// Keeps the first backup of each of the last 14 days, of each of the last 8
// ISO weeks and of each of the last 12 months, and the last 10 taken before an
// import, before a restore or by hand; removes the program's other backups.
void rotate(const QString& folder, const QDate& today);

// A copy of the backup in another folder (a removable disk); never replaces a
// file there: a second copy is named with "-2", "-3"... Returns its path.
QString copyTo(const Entry& entry, const QString& folder);

// Writes the register held in the backup archive to the given file.
void extract(const QString& archivePath, const QString& target);
// True when the file name is one the program gives its backups.
bool isBackupName(const QString& fileName);

// "每日", "导入前", "恢复前", "手动".
QString kindText(Kind kind);

}  // namespace DatabaseBackup
