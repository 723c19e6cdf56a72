#pragma once

#include <QString>

// One upload at a time per data folder, also across running programs: the
// upload holds "upload.lock" in the folder from its start to its end. The
// system lets go of the lock when its holder ends, however it ends, so a
// file left by a program that died blocks nothing.
class UploadLock {
public:
    UploadLock() = default;
    ~UploadLock();
    UploadLock(const UploadLock&) = delete;
    UploadLock& operator=(const UploadLock&) = delete;

    static QString pathIn(const QString& folder);

    // False when another upload holds the lock; Failure when the lock file
    // cannot be opened.
    bool tryLock(const QString& folder);
    void release();

private:
#ifdef Q_OS_WIN
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};
