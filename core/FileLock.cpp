/*
 * Holds or probes a whole-file lock that tells running programs a database is in use. Outside
 * Windows, both lock calls go through lock, which keeps the descriptor in fd_ until release, and
 * readHead reads through that same descriptor. One object holds at most one lock.
 */
#include "core/FileLock.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#include <QFile>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

FileLock::~FileLock() { release(); }

bool FileLock::lockShared(const QString& path, QString* error) { return lock(path, false, error); }

bool FileLock::lockExclusive(const QString& path, QString* error) {
    return lock(path, true, error);
}

#ifdef Q_OS_WIN

// Windows locks files by their sharing mode when they are opened.
bool FileLock::lock(const QString&, bool, QString*) { return true; }
void FileLock::release() {}
QByteArray FileLock::readHead(int) const { return {}; }

bool FileLock::isInUse(const QString& path) {
    if (!QFileInfo::exists(path)) return false;
    // Share mode 0 makes the open fail while anyone else has the file open.
    HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                              0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    CloseHandle(file);
    return false;
}

#else

bool FileLock::lock(const QString& path, bool exclusive, QString* error) {
    release();
    // O_CLOEXEC keeps started programs from inheriting the descriptor, which would hold the lock
    // after this program closes it.
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0 || ::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        // errno is read before release, whose close may change it.
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        release();
        return false;
    }
    return true;
}

void FileLock::release() {
    if (fd_ >= 0) ::close(fd_);
    // Resetting to -1 makes a second release harmless.
    fd_ = -1;
}

QByteArray FileLock::readHead(int size) const {
    QByteArray head(size, '\0');
    const ssize_t got = fd_ >= 0 ? ::pread(fd_, head.data(), size, 0) : -1;
    // A short file gives fewer bytes, and a failed read or no lock gives none.
    head.resize(got > 0 ? int(got) : 0);
    return head;
}

bool FileLock::isInUse(const QString& path) {
    if (!QFileInfo::exists(path)) return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    // The trial lock fails even against a shared one; if obtained, it goes with the close.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

#endif
