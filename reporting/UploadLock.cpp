/*
 * Keeps a second upload out of a data folder by holding upload.lock open, and turns it away at
 * once instead of letting it wait. tryLock stores the open handle or descriptor, which is the lock
 * itself; release closes it, and the destructor calls release. The file stays on disk afterwards,
 * since only an open hold on it counts.
 */
#include "reporting/UploadLock.h"

#include <QDir>
#include <QFile>

#include "core/Failure.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

[[noreturn]] void cannotOpen(const QString& path, const QString& reason) {
    throw Failure(
        QStringLiteral("无法打开上传锁文件 %1：%2").arg(QDir::toNativeSeparators(path), reason));
}

}  // namespace

UploadLock::~UploadLock() { release(); }

QString UploadLock::pathIn(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("upload.lock"));
}

#ifdef Q_OS_WIN

// Opened without sharing: nobody else opens it while it is held.
bool UploadLock::tryLock(const QString& folder) {
    release();
    const QString path = pathIn(folder);
    HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                              0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        handle_ = file;
        return true;
    }
    if (GetLastError() == ERROR_SHARING_VIOLATION) return false;
    cannotOpen(path, QStringLiteral("Windows error %1").arg(GetLastError()));
}

void UploadLock::release() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
}

#else

bool UploadLock::tryLock(const QString& folder) {
    // The old descriptor goes first: flock belongs to the open file, so a second open here would
    // be refused by this object's own lock.
    release();
    const QString path = pathIn(folder);
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) cannotOpen(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    // release() closes the descriptor, which may overwrite errno, so the reason is kept
    // beforehand.
    const int error = errno;
    release();
    if (error == EWOULDBLOCK) return false;
    cannotOpen(path, QString::fromLocal8Bit(std::strerror(error)));
}

void UploadLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

#endif
