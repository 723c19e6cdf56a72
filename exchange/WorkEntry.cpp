/*
 * Creates uniquely named temporary files and folders, and clears away those whose job has ended
 * without removing them. A lock on the open entry marks it as in use: WorkEntry holds it for its
 * whole life, and the sweep removes only what it can lock itself. Since a name can be removed or
 * reused between two calls, both sides check after locking that the name still leads to the entry
 * they hold.
 */
#include "exchange/WorkEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "exchange/package/PackageFolder.h"

namespace {

constexpr int kAttempts = 8;

QByteArray uniquePart() {
    // The process id keeps running jobs apart, the random number the entries of one job.
    return QByteArray::number(getpid()) + '-' +
           QByteArray::number(QRandomGenerator::system()->generate64(), 16);
}

// True when `name` in the folder open as folderFd is still the entry open as
// fd: a job that removed it may have held the lock a moment before.
bool stillThere(int folderFd, const char* name, int fd) {
    struct stat held;
    struct stat named;
    // Device and inode together identify an entry, so a new one under the same name is not
    // mistaken for the one held. A link is compared as itself, not as its target.
    return fstat(fd, &held) == 0 && fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Removes the entry whose lock the caller holds.
void removeHeld(int folderFd, const char* name, int fd, bool isFolder) {
    if (!stillThere(folderFd, name, fd)) return;
    if (isFolder) {
        // A folder can only be removed once it is empty.
        DeleteFolderContent(fd);
        unlinkat(folderFd, name, AT_REMOVEDIR);
    } else {
        unlinkat(folderFd, name, 0);
    }
}

// Does not wait: a lock held elsewhere gives false at once. The lock goes when the descriptor is
// closed, also when the process dies.
bool lockedNow(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

int openFolder(const QString& folder) {
    return open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::vector<std::string> namesIn(int folderFd) {
    std::vector<std::string> names;
    // Opened anew because closedir closes the descriptor it was given, while the caller goes on
    // using folderFd.
    const int listing = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) close(listing);
        return names;
    }
    while (const dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    closedir(dir);
    return names;
}

}  // namespace

WorkEntry::WorkEntry(const QString& folder, const QByteArray& prefix, const QByteArray& suffix,
                     Kind kind)
    : kind_(kind) {
    // Each failure below is a race with another job (a folder removed by an
    // export ending, a fresh entry taken for abandoned by a sweep before it
    // was locked): a new name is tried.
    for (int attempt = 0; attempt < kAttempts && fd_ < 0; ++attempt) {
        // Made again on each attempt, since another job may have removed it. If it cannot be made,
        // the object stays without an entry and its destructor does nothing.
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) return;
        const int folderFd = openFolder(folder);
        if (folderFd < 0) continue;
        const QByteArray name = prefix + uniquePart() + suffix;
        int fd = -1;
        if (kind == Kind::Folder) {
            if (mkdirat(folderFd, name.constData(), 0777) == 0)
                fd = openat(folderFd, name.constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } else {
            fd = openat(folderFd, name.constData(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }
        // The check must follow the lock: before it, a sweep could still remove the entry after
        // the check had passed.
        if (fd >= 0 && lockedNow(fd) && stillThere(folderFd, name.constData(), fd)) {
            fd_ = fd;
            folderFd_ = folderFd;
            name_ = name;
            path_ = QDir(folder).absolutePath() + QLatin1Char('/') + QFile::decodeName(name);
            return;
        }
        if (fd >= 0) close(fd);
        close(folderFd);
    }
}

WorkEntry::~WorkEntry() {
    if (fd_ < 0) return;
    // Removed while the lock is still held; closing first would let a sweep take the entry at the
    // same time.
    removeHeld(folderFd_, name_.constData(), fd_, kind_ == Kind::Folder);
    close(fd_);
    close(folderFd_);
}

void RemoveAbandonedWorkEntries(const QString& folder, const QByteArray& prefix,
                                const QByteArray& suffix) {
    const int folderFd = open(QFile::encodeName(folder).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) return;
    for (const std::string& name : namesIn(folderFd)) {
        const QByteArray bytes = QByteArray::fromStdString(name);
        if (!bytes.startsWith(prefix) || !bytes.endsWith(suffix)) continue;
        struct stat info;
        if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
            // Nothing a job opens: a link, a pipe.
            unlinkat(folderFd, name.c_str(), 0);
            continue;
        }
        // O_NONBLOCK keeps the open from hanging if a pipe has taken the name since the check
        // above.
        const int fd =
            openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // A failed lock means a job still uses the entry, so it is left alone.
        if (lockedNow(fd)) removeHeld(folderFd, name.c_str(), fd, S_ISDIR(info.st_mode));
        close(fd);
    }
    close(folderFd);
}
