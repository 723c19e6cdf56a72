/*
 * Replaces a register with a copy of an earlier one, building and checking the copy under a
 * temporary name first. copyOver runs the steps in a fixed order: copy, check, group rights, lock,
 * removal of old journals, rename. The first step that fails stops the rest and supplies the error
 * text. The internal steps report through Outcome, where Restored means only that the step
 * succeeded and copyOver may go on.
 */
#include "core/DatabaseRestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/DatabaseCheck.h"
#include "core/Failure.h"
#include "core/FileLock.h"
#include "core/FolderGroup.h"

namespace {

// Closes its handle on every way out. sqlite3_open_v2 can hand back a handle even when it fails,
// and closing a null one does nothing.
struct Connection {
    sqlite3* handle = nullptr;
    ~Connection() { sqlite3_close(handle); }
};

using DatabaseRestore::Outcome;

// A source that is no database, or a damaged one, will not copy at a later
// start either.
Outcome failureOf(int code) {
    // Extended codes keep the primary code in their low byte: 267 (SQLITE_CORRUPT_VTAB) & 0xff is
    // 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT ? Outcome::Unusable
                                                                 : Outcome::Failed;
}

Outcome backup(const QString& from, const QString& to, QString* error) {
    Connection source, copy;
    // Opened for writing so that SQLite can roll back a hot journal, but without
    // SQLITE_OPEN_CREATE, so a missing source is an error and not a new empty database.
    int rc = sqlite3_open_v2(QFile::encodeName(from).constData(), &source.handle,
                             SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_open_v2(QFile::encodeName(to).constData(), &copy.handle,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_backup* job = sqlite3_backup_init(copy.handle, "main", source.handle, "main");
        if (!job) {
            // A failed init leaves its error in the destination connection, not in the source.
            rc = sqlite3_errcode(copy.handle);
        } else {
            // -1 copies all pages in a single step.
            const int step = sqlite3_backup_step(job, -1);
            rc = sqlite3_backup_finish(job);
            // sqlite3_backup_finish does not report a step that ended with SQLITE_BUSY or
            // SQLITE_LOCKED, so the step's own code is needed to notice an unfinished copy.
            if (rc == SQLITE_OK && step != SQLITE_DONE) rc = step;
        }
    }
    if (rc != SQLITE_OK && error) {
        // The message belongs to the connection, so it is turned into a QString before the handles
        // close.
        sqlite3* failed = copy.handle ? copy.handle : source.handle;
        *error = QString::fromUtf8(failed ? sqlite3_errmsg(failed) : sqlite3_errstr(rc));
    }
    return rc == SQLITE_OK ? Outcome::Restored : failureOf(rc);
}

Outcome check(const QString& copy, QString* error) {
    try {
        DatabaseCheck::verifyFile(copy);
        return Outcome::Restored;
    } catch (const DatabaseError& failure) {
        if (error) *error = failure.text();
        return Outcome::Unusable;
    }
}

bool replaceFile(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
    // Without MOVEFILE_REPLACE_EXISTING the move would fail whenever the target exists.
    return MoveFileExW(reinterpret_cast<LPCWSTR>(from.utf16()),
                       reinterpret_cast<LPCWSTR>(to.utf16()), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

}  // namespace

namespace DatabaseRestore {

// Staying in the target's folder lets the final rename work within one file system.
QString temporaryPath(const QString& target) { return target + QStringLiteral(".restoring"); }

Outcome copyOver(const QString& earlier, const QString& target, QString* error) {
    const QString temporary = temporaryPath(target);
    // An interrupted run may have left these. SQLite would open the old file instead of starting a
    // new one, and could play the old journal into it.
    QFile::remove(temporary);
    QFile::remove(temporary + QStringLiteral("-journal"));
    Outcome outcome = backup(earlier, temporary, error);
    if (outcome == Outcome::Restored) outcome = check(temporary, error);
    bool ok = outcome == Outcome::Restored &&
              FolderGroup::shareWithFolderGroup(temporary, QFileInfo(target).absolutePath(), error);
    // Declared at function level so that the lock lasts through the journal removal and the
    // rename; the destructor releases it.
    FileLock targetLock;
    if (ok && QFileInfo::exists(target)) ok = targetLock.lockExclusive(target, error);
    // A journal left beside the replaced file belongs to that file: SQLite
    // would play it back into the restored one.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const QString leftover = target + QLatin1String(suffix);
        if (ok && QFileInfo::exists(leftover) && !QFile::remove(leftover)) {
            if (error) *error = QStringLiteral("cannot remove %1").arg(leftover);
            ok = false;
        }
    }
    if (ok && !replaceFile(temporary, target)) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    if (!ok) QFile::remove(temporary);
    // The copy and check may have passed while a later step failed. If the lock is refused, for
    // example, Restored becomes Failed here, while Unusable is passed on as it is.
    if (!ok && outcome == Outcome::Restored) outcome = Outcome::Failed;
    return outcome;
}

bool isSameFile(const QString& first, const QString& second) {
#ifdef Q_OS_WIN
    auto identify = [](const QString& path, BY_HANDLE_FILE_INFORMATION* info) {
        // Access 0 asks only for the file's attributes, and the share flags let others keep it
        // open.
        HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool known = GetFileInformationByHandle(file, info) != 0;
        CloseHandle(file);
        return known;
    };
    BY_HANDLE_FILE_INFORMATION a, b;
    if (identify(first, &a) && identify(second, &b))
        return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
               a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
#else
    struct stat a, b;
    // stat follows links. An inode number is unique only within its device, so both must match.
    if (::stat(QFile::encodeName(first).constData(), &a) == 0 &&
        ::stat(QFile::encodeName(second).constData(), &b) == 0)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
#endif
    const QString canonical = QFileInfo(first).canonicalFilePath();
    // The canonical path of a missing file is empty, so the test keeps two missing names from
    // comparing equal.
    return !canonical.isEmpty() && canonical == QFileInfo(second).canonicalFilePath();
}

}  // namespace DatabaseRestore
