#pragma once

#include <QByteArray>
#include <QString>

// A work file or folder of one running job, inside a work folder that every
// copy of the program on the data folder shares ("tempdir", "exporttemp").
// The job holds an flock(2) lock on the entry's own descriptor for as long
// as it runs; the system lets the lock go when the process ends, however it
// ends, so the entry of a copy that was killed is one nobody holds, and the
// next job of its kind removes it.
class WorkEntry {
public:
    enum class Kind { File, Folder };

    // A fresh entry named prefix + a part unique between processes + suffix,
    // inside `folder` (made when missing), locked. A file is made empty, a
    // folder without content. path() is empty when it cannot be made.
    WorkEntry(const QString& folder, const QByteArray& prefix, const QByteArray& suffix, Kind kind);
    // Removes the entry, a folder with all its content, then lets the lock go.
    ~WorkEntry();
    WorkEntry(const WorkEntry&) = delete;
    WorkEntry& operator=(const WorkEntry&) = delete;

    const QString& path() const { return path_; }

private:
    QString path_;
    QByteArray name_;
    Kind kind_;
    int folderFd_ = -1;
    int fd_ = -1;
};

// Removes every entry of `folder` whose name begins with `prefix` and ends
// with `suffix` and that no running job holds: the work of jobs that ended
// without clearing up. Links are removed as the links they are.
void RemoveAbandonedWorkEntries(const QString& folder, const QByteArray& prefix,
                                const QByteArray& suffix);
