/*
 * Deletes folder trees and picks the XML file to import, working through directory descriptors and
 * lstat-like calls so that links are not followed. DeleteFolder and DeleteFolderContent both hand
 * an open descriptor to removeContent, which recurses and closes it. A failed entry does not stop
 * the rest from being removed; it only turns the result to false.
 */
#include "exchange/package/PackageFolder.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Empties the folder open as fd, never leaving it through a link.
bool removeContent(int fd) {
    // From here the stream owns fd and closedir closes it. When fdopendir fails, fd is still ours
    // and is closed by hand, so callers never close what they passed in.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    bool removed = true;
    // Names are gathered before anything is removed, because deleting during readdir leaves it
    // unspecified which entries are still listed.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    const int dirFd = dirfd(dir);
    for (const std::string& name : names) {
        struct stat info;
        if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            removed = false;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            // O_NOFOLLOW makes the open fail if the entry has become a link since fstatat looked
            // at it.
            const int child =
                openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !removeContent(child) ||
                unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0)
                removed = false;
        } else if (unlinkat(dirFd, name.c_str(), 0) != 0) {
            removed = false;
        }
    }
    closedir(dir);
    return removed;
}

// Works on unsigned bytes and ignores the locale, so bytes of UTF-8 names pass unchanged and the
// order is the same on every machine.
unsigned char asciiLower(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
}

bool endsWithXml(const char* name) {
    const size_t length = std::strlen(name);
    if (length < 4) return false;
    const char* suffix = name + length - 4;
    return suffix[0] == '.' && asciiLower(suffix[1]) == 'x' && asciiLower(suffix[2]) == 'm' &&
           asciiLower(suffix[3]) == 'l';
}

// ASCII letters folded first; names equal that way go byte by byte.
bool listedBefore(const std::string& a, const std::string& b) {
    // "B.xml" comes after "a.xml" since 'b' > 'a'. "A.xml" and "a.xml" fold to the same text, so
    // the bytes decide and 'A' (65) comes first. Equal only for identical names, as a strict order
    // needs.
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return asciiLower(a[i]) < asciiLower(b[i]);
    if (a.size() != b.size()) return a.size() < b.size();
    for (size_t i = 0; i < common; ++i)
        if (a[i] != b[i])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    return false;
}

}  // namespace

bool DeleteFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    struct stat info;
    // A path that does not exist already meets the goal; any other lstat error is a failure.
    if (lstat(path.constData(), &info) != 0) return errno == ENOENT;
    if (!S_ISDIR(info.st_mode)) return unlink(path.constData()) == 0;
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool emptied = removeContent(fd);
    // rmdir is tried even after a failed entry. The descriptor was already closed by
    // removeContent.
    return rmdir(path.constData()) == 0 && emptied;
}

bool DeleteFolderContent(int folderFd) {
    // A description of its own: reading the listing moves no offset of the caller's.
    const int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 && removeContent(fd);
}

QString FindXmlFile(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = opendir(path.constData());
    if (!dir) return {};
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (!endsWithXml(entry->d_name)) continue;
        struct stat info;
        // A link named like an XML file is not a regular file under AT_SYMLINK_NOFOLLOW, so it is
        // passed over.
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    if (names.empty()) return {};
    // readdir gives no fixed order; taking the smallest name makes the choice repeatable.
    const auto first = std::min_element(names.begin(), names.end(), listedBefore);
    QString result = folder;
    if (!result.endsWith(QLatin1Char('/'))) result += QLatin1Char('/');
    return result + QFile::decodeName(QByteArray::fromStdString(*first));
}
