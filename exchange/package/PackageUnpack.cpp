/*
 * Unpacks a package's zip archive into a run folder and leaves the XML file found there as
 * tmp.xml. PackageRunFolder clears abandoned work and makes a locked folder; UnpackDataFile then
 * runs an Unpacker over the entries and looks for the XML file. The folder must exist before
 * unpacking, since the Unpacker opens it and creates everything relative to that descriptor.
 * Limits on entries and bytes bound the run, and a shortage of disk space is reported apart from
 * other failures.
 */
#include "exchange/package/PackageUnpack.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "core/JobProgress.h"
#include "core/SystemInfo.h"
#include "exchange/package/PackageFolder.h"
#include "exchange/package/ZipEntryName.h"

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kGiB = 1024 * kMiB;
constexpr qint64 kKeepAliveBytes = 4 * kMiB;
constexpr int kZipUnixSystem = 3;

// A used-up quota counts as a full disk, because the user's remedy is the same: make room.
bool isDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

// zip_discard closes the archive without writing anything back to the package.
struct ZipCloser {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Owns one file descriptor, -1 meaning none. Moving from it leaves -1 behind, so no descriptor is
// closed twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        // The old descriptor passes to `other` and is closed when that is destroyed. With a
        // temporary on the right, that is at the end of the statement.
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// What the entry says about itself.
struct EntryInfo {
    QString name;  // decoded, with slashes
    bool link = false;
    mode_t mode = 0644;
    time_t mtime = 0;
};

EntryInfo describe(zip_t* zip, zip_uint64_t index) {
    EntryInfo info;
    const char* raw = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
    const char* strict = zip_get_name(zip, index, ZIP_FL_ENC_STRICT);
    const QByteArray rawName(raw ? raw : "");
    // libzip converts unflagged names from CP437 and leaves flagged ones as
    // they are: equal texts with bytes above ASCII mean the UTF-8 flag.
    const bool utf8Flag = strict && rawName == QByteArray(strict);
    info.name = ZipEntryName::withSlashes(ZipEntryName::decode(rawName, utf8Flag));

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) == 0 &&
        system == kZipUnixSystem) {
        // Unix archivers keep the file mode in the upper 16 bits: 0x81ED0000 gives 0x81ED, a
        // regular file with mode 0755, which the mask below turns into 0644.
        const mode_t unixMode = attributes >> 16;
        info.link = S_ISLNK(unixMode);
        info.mode = unixMode;
    }
    // Never set-id, sticky or executable; always readable and writable by
    // the owner.
    info.mode = (info.mode & 0666) | 0600;

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_MTIME))
        info.mtime = stat.mtime;
    return info;
}

// Writes the entries in archive order and stops at the first one that fails. The byte total and
// the keep-alive mark run across all entries, so an object serves one run.
class Unpacker {
public:
    Unpacker(zip_t* zip, const QString& folder, JobProgress& progress, const UnpackLimits& limits)
        : zip_(zip), folder_(folder), progress_(progress), limits_(limits), buffer_(256 * 1024) {}

    // False when the archive cannot be read or passes a limit.
    bool run() {
        const zip_int64_t count = zip_get_num_entries(zip_, 0);
        if (count <= 0 || count > limits_.maxEntries) return false;
        root_ = Descriptor(open(QFile::encodeName(folder_).constData(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!root_.valid()) return false;
        for (zip_int64_t index = 0; index < count; ++index)
            if (!unpackEntry(zip_uint64_t(index))) return false;
        // Skipped entries do not count, so an archive with nothing but links or refused names
        // fails.
        return written_ > 0;
    }

    // Whether the run stopped for want of room on the disk.
    bool diskFull() const { return diskFull_; }

private:
    // Must directly follow the failed call, before anything else can change errno. Once set,
    // diskFull_ stays set.
    void noteError() { diskFull_ = diskFull_ || isDiskFull(errno); }

    bool unpackEntry(zip_uint64_t index) {
        const EntryInfo entry = describe(zip_, index);
        // Such an entry is logged and left out, and the run goes on with the next one.
        if (entry.link || ZipEntryName::isUnsafe(entry.name)) {
            progress_.appendLog(QStringLiteral("已跳过不安全的文件：") + entry.name);
            return true;
        }
        // Empty and "." parts vanish: "a//./b.xml" becomes folder "a" and file "b.xml".
        QStringList parts = entry.name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        parts.removeAll(QStringLiteral("."));
        const bool isFolder = entry.name.endsWith(QLatin1Char('/'));
        // With a trailing slash every part names a folder, so "a/b/" opens both and leaves the
        // file name empty.
        const QString fileName = isFolder || parts.isEmpty() ? QString() : parts.takeLast();
        Descriptor folder = openFolders(parts);
        if (!folder.valid()) return false;
        if (fileName.isEmpty()) {
            ++written_;
            return true;
        }
        return writeFile(index, folder.get(), QFile::encodeName(fileName), entry);
    }

    // Opens (creating where missing) the folders below the work folder.
    Descriptor openFolders(const QStringList& parts) {
        // A duplicate, because `current` is replaced and closed at each step while root_ must stay
        // open for later entries.
        Descriptor current(dup(root_.get()));
        for (const QString& part : parts) {
            const QByteArray name = QFile::encodeName(part);
            // EEXIST is accepted because entries often share folders. If the existing name is a
            // file or a link, the openat below refuses it and the run fails.
            if (mkdirat(current.get(), name.constData(), 0777) != 0 && errno != EEXIST) {
                noteError();
                return Descriptor();
            }
            // openat runs while `current` is still the parent; the assignment then closes the
            // parent. Going down one part at a time with O_NOFOLLOW keeps links from leading out
            // of the work folder.
            current = Descriptor(openat(current.get(), name.constData(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!current.valid()) return Descriptor();
        }
        return current;
    }

    bool writeFile(zip_uint64_t index, int folder, const QByteArray& name, const EntryInfo& entry) {
        ZipFile source(zip_fopen_index(zip_, index, 0));
        if (!source) return false;
        // Private to the owner while being written; the entry's own mode is set after the content.
        // O_TRUNC lets a later entry of the same name replace the earlier one.
        Descriptor target(openat(folder, name.constData(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!target.valid()) {
            noteError();
            return false;
        }
        const bool complete =
            copy(source.get(), target.get()) && fchmod(target.get(), entry.mode) == 0;
        if (!complete) {
            // A half-written file is removed, so it cannot be taken for a complete one.
            unlinkat(folder, name.constData(), 0);
            return false;
        }
        // Set after the last write, which would otherwise move the time again. 0 means the archive
        // gave none, and a failure here does not matter to the import.
        if (entry.mtime > 0) {
            const timespec times[2] = {{entry.mtime, 0}, {entry.mtime, 0}};
            futimens(target.get(), times);
        }
        ++written_;
        return true;
    }

    // Counts the bytes that really come out of the entry, whatever it
    // declares.
    bool copy(zip_file_t* source, int target) {
        for (;;) {
            const zip_int64_t got = zip_fread(source, buffer_.data(), buffer_.size());
            if (got < 0) return false;
            if (got == 0) return true;
            total_ += got;
            // Checked before writing, so the bytes on disk never pass the limit.
            if (total_ > limits_.maxTotalBytes) {
                // Passing the fixed limit means the archive is too large; passing one derived from
                // free space means the disk is too small.
                diskFull_ = limits_.setByFreeSpace;
                return false;
            }
            if (!writeAll(target, buffer_.data(), size_t(got))) {
                noteError();
                return false;
            }
            // Small entries add up too, as the count spans entries: a thousand files of 5 KiB
            // still lead to a sign of life.
            if (total_ - lastKeepAlive_ >= kKeepAliveBytes) {
                lastKeepAlive_ = total_;
                progress_.keepAlive();
            }
        }
    }

    static bool writeAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            const ssize_t done = write(fd, data, size);
            if (done < 0) {
                // A signal that interrupts the write before any byte went out is no error; the
                // write is repeated.
                if (errno == EINTR) continue;
                return false;
            }
            // write may take less than asked for, so the loop goes on with the rest.
            data += done;
            size -= size_t(done);
        }
        return true;
    }

    zip_t* zip_;
    QString folder_;
    JobProgress& progress_;
    UnpackLimits limits_;
    std::vector<char> buffer_;
    Descriptor root_;
    qint64 total_ = 0;
    qint64 lastKeepAlive_ = 0;
    // Files written and folder entries made; parent folders created along the way are not counted.
    int written_ = 0;
    bool diskFull_ = false;
};

// The work folder as a real folder: a file or link in its place is removed.
QString preparedWorkFolder() {
    const QString folder = PackageWorkFolder();
    struct stat info;
    if (lstat(QFile::encodeName(folder).constData(), &info) == 0 && !S_ISDIR(info.st_mode))
        DeleteFolder(folder);
    // Whatever is there and no running import holds: the folders of imports
    // that were killed, and what earlier versions left loose.
    RemoveAbandonedWorkEntries(folder, {}, {});
    return folder;
}

}  // namespace

// The clean-up runs while the argument is worked out, before this run's own folder exists, so it
// cannot remove that one.
PackageRunFolder::PackageRunFolder()
    : folder_(preparedWorkFolder(), "run-", {}, WorkEntry::Kind::Folder) {}

QString PackageWorkFolder() {
    return TSystemInfo::instance().AppFolder() + QStringLiteral("tempdir");
}

UnpackLimits DefaultUnpackLimits(const QString& folder) {
    UnpackLimits limits;
    limits.maxEntries = 10000;
    limits.maxTotalBytes = 4 * kGiB;
    struct statvfs disk;
    if (statvfs(QFile::encodeName(folder).constData(), &disk) == 0) {
        // Keeps 256 MiB of the disk free: with 3 GiB available the limit is 2816 MiB, with 100 MiB
        // the result is negative and becomes 0 below. If statvfs fails, the 4 GiB limit stays.
        const qint64 room = qint64(disk.f_bavail) * qint64(disk.f_frsize) - 256 * kMiB;
        if (room < limits.maxTotalBytes) {
            limits.maxTotalBytes = std::max<qint64>(room, 0);
            limits.setByFreeSpace = true;
        }
    }
    return limits;
}

UnpackResult UnpackDataFile(const QString& packagePath, const QString& runFolder,
                            JobProgress& progress, const UnpackLimits& limits) {
    UnpackResult result;
    struct stat package;
    // A package file already larger than the room left is reported as a full disk without being
    // opened.
    if (limits.setByFreeSpace && stat(QFile::encodeName(packagePath).constData(), &package) == 0 &&
        package.st_size > limits.maxTotalBytes) {
        result.diskFull = true;
        return result;
    }
    // A work entry's path is empty when its folder could not be made.
    if (runFolder.isEmpty()) return result;

    int error = 0;
    ZipArchive zip(zip_open(QFile::encodeName(packagePath).constData(), ZIP_RDONLY, &error));
    if (!zip) return result;
    // Declared after `zip`, whose raw pointer it borrows, so the archive outlives it.
    Unpacker unpacker(zip.get(), runFolder, progress, limits);
    if (!unpacker.run()) {
        result.diskFull = unpacker.diskFull();
        return result;
    }

    const QString dataFile = runFolder + QStringLiteral("/tmp.xml");
    // Looks directly in the run folder, not below it, so an XML file inside a subfolder of the
    // archive is not picked up.
    const QString xmlFile = FindXmlFile(runFolder);
    // rename(2) replaces an entry named tmp.xml; a found tmp.xml stays.
    if (!xmlFile.isEmpty() && rename(QFile::encodeName(xmlFile).constData(),
                                     QFile::encodeName(dataFile).constData()) != 0)
        return result;
    result.dataFile = dataFile;
    return result;
}
