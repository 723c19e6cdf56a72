/*
 * Gives a file its folder's group, with read and write rights for that group, when the folder is
 * setgid. Any other folder, or one that cannot be examined, counts as success with nothing
 * changed.
 */
#include "core/FolderGroup.h"

#include <QFile>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace FolderGroup {

bool shareWithFolderGroup(const QString& file, const QString& folder, QString* error) {
#ifdef Q_OS_WIN
    Q_UNUSED(file);
    Q_UNUSED(folder);
    Q_UNUSED(error);
    return true;
#else
    struct stat shared, own;
    const QByteArray name = QFile::encodeName(file);
    if (::stat(QFile::encodeName(folder).constData(), &shared) != 0 || !(shared.st_mode & S_ISGID))
        return true;
    // -1 keeps the owner. Mode 0600 becomes 0660.
    if (::stat(name.constData(), &own) != 0 ||
        (own.st_gid != shared.st_gid && ::chown(name.constData(), -1, shared.st_gid) != 0) ||
        ::chmod(name.constData(), (own.st_mode & 07777) | S_IRGRP | S_IWGRP) != 0) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
#endif
}

}  // namespace FolderGroup
