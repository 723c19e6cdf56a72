#pragma once

#include <QByteArray>
#include <QString>

// Marks a database file as used by this running program. On Linux it is an
// flock(2) lock on one descriptor kept open for the lock's whole life:
// closing any other descriptor of the file would drop the process's POSIX
// locks on it, SQLite's own among them, so no other descriptor is opened.
class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Shared: other programs may use the file too, but cannot take it exclusively.
    bool lockShared(const QString& path, QString* error);
    // Exclusive and without waiting: fails while anyone else holds a lock.
    bool lockExclusive(const QString& path, QString* error);
    // Reads the first bytes of the locked file through the lock's descriptor.
    QByteArray readHead(int size) const;
    void release();

    // True when an existing file cannot be opened for reading and writing
    // or is locked by another running program.
    static bool isInUse(const QString& path);

private:
    bool lock(const QString& path, bool exclusive, QString* error);
    int fd_ = -1;
};
