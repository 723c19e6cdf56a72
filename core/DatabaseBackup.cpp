/*
 * Copies a live SQLite database into a dated zip in a folder beside it, and lists, thins out,
 * copies and unpacks such zips. A new backup passes through temporary files: online copy, record
 * count, compression alongside a check, then the rename to its final name and the rotation. The
 * file name carries time, occasion and sequence, and the zip comment the record count, so a
 * listing needs nothing but the folder. Trouble while making a backup is thrown as Failure, and
 * guard objects then release the handles and remove the temporary files.
 */
#include "core/DatabaseBackup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "core/DatabaseCheck.h"
#include "core/DatabaseReason.h"
#include "core/Failure.h"
#include "core/FileLock.h"
#include "core/FolderGroup.h"

namespace DatabaseBackup {
namespace {

const QString kFailed = QStringLiteral("备份失败");
// Written by zipChecked and looked up by extract: with another name here, backups already made
// could no longer be unpacked.
const char* const kEntryName = "data.mdb";
// Another program's write waits this long for the copy, and the copy for it.
const int kBusyMilliseconds = 5000;
// Deflate level: a backup must be quick rather than small.
const int kLevel = 1;

// SQLite usually hands out a handle even when opening fails; error() reads the reason from it and
// the destructor must still close it. Closing a null handle does nothing.
struct Connection {
    sqlite3* handle = nullptr;
    ~Connection() { sqlite3_close(handle); }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(handle)); }
};

// Discarding drops unsaved changes, which suits both reading and a write given up halfway. A
// successful zip_close frees the handle itself, so the owner must then set it to null.
struct Archive {
    zip_t* handle = nullptr;
    ~Archive() {
        if (handle) zip_discard(handle);
    }
    QString error() const { return QString::fromUtf8(zip_strerror(handle)); }
};

// Removes the files of a backup under way unless it is finished.
struct Leftovers {
    QStringList files;
    // A file that was already removed or renamed is simply not found here, so success needs no
    // special case. Declare this guard before the objects that hold the files open: they are then
    // destroyed, and the files closed, first.
    ~Leftovers() {
        for (const QString& file : files) QFile::remove(file);
    }
};

[[noreturn]] void fail(const QString& headline, const QString& detail) {
    throw Failure(DatabaseReason::message(headline, detail));
}

// These words become part of the file names and must match the alternatives in backupName, or list
// no longer sees the files.
QString nameOf(Kind kind) {
    switch (kind) {
        case Kind::Daily:
            return QStringLiteral("daily");
        case Kind::BeforeImport:
            return QStringLiteral("import");
        case Kind::BeforeRestore:
            return QStringLiteral("restore");
        case Kind::Manual:
            break;
    }
    return QStringLiteral("manual");
}

const QRegularExpression& backupName() {
    // The three groups are time, occasion and the optional sequence: a name ending in
    // -import-2.zip gives "import" and "2", one ending in -import.zip has no third group.
    static const QRegularExpression name(
        QStringLiteral("^data-(\\d{8}-\\d{6})-(daily|import|restore|manual)(?:-(\\d+))?\\.zip$"));
    return name;
}

struct ParsedName {
    QDateTime time;
    Kind kind = Kind::Manual;
    // A name without a number is the first of its second; placeUnder numbers the later ones from
    // 2.
    int sequence = 1;
};

std::optional<ParsedName> parse(const QString& fileName) {
    const auto match = backupName().match(fileName);
    if (!match.hasMatch()) return std::nullopt;
    ParsedName parsed;
    parsed.time = QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
    // The pattern only asks for digits, so a month of 13 gets this far and is turned away here.
    if (!parsed.time.isValid()) return std::nullopt;
    for (Kind kind : {Kind::Daily, Kind::BeforeImport, Kind::BeforeRestore, Kind::Manual})
        if (nameOf(kind) == match.captured(2)) parsed.kind = kind;
    if (match.hasCaptured(3)) parsed.sequence = match.captured(3).toInt();
    return parsed;
}

void copyOnline(const QString& databasePath, const QString& copyPath) {
    Connection source, copy;
    // Opened read-only, so a wrong path is an error and does not create an empty database.
    int rc = sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &source.handle,
                             SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) fail(kFailed, source.error());
    sqlite3_busy_timeout(source.handle, kBusyMilliseconds);
    rc = sqlite3_open_v2(QFile::encodeName(copyPath).constData(), &copy.handle,
                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The copy is checked and zipped before it counts: no journal needed.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(copy.handle, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr,
                          nullptr, nullptr);
    if (rc != SQLITE_OK) fail(kFailed, copy.error());
    // SQLite leaves the error of a failed start in the destination connection, so the text is
    // taken from copy, not from source.
    sqlite3_backup* job = sqlite3_backup_init(copy.handle, "main", source.handle, "main");
    if (!job) fail(kFailed, copy.error());
    // One step copies every page under one read lock: a consistent snapshot.
    int step = SQLITE_BUSY;
    // Allows 51 tries, at 0, 100 and so on up to 5000, with a pause of 100 ms after each busy one,
    // which adds up to about five seconds of pauses. Any other result, good or bad, ends the loop
    // at once.
    for (int waited = 0; waited <= kBusyMilliseconds; waited += 100) {
        step = sqlite3_backup_step(job, -1);
        if (step != SQLITE_BUSY && step != SQLITE_LOCKED) break;
        sqlite3_sleep(100);
    }
    // Finishing frees the job and must come before the connections close. It does not report a
    // step that stayed busy, so step is tested separately below.
    rc = sqlite3_backup_finish(job);
    if (step != SQLITE_DONE)
        fail(kFailed, QString::fromUtf8(sqlite3_errstr(step)) + QLatin1Char('\n') + copy.error());
    if (rc != SQLITE_OK) fail(kFailed, copy.error());
}

qint64 countRecords(const QString& copyPath) {
    Connection copy;
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(copyPath).constData(), &copy.handle,
                             SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(copy.handle, "SELECT COUNT(*) FROM S_license", -1, &statement,
                                nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
    // The value must be read before the statement is finalized. An empty table still gives one row
    // with 0; -1 only stands in until the failure is thrown below.
    const qint64 records = rc == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW) fail(kFailed, copy.error());
    return records;
}

// Compresses the copy while another thread checks it: both read the file.
void zipChecked(const QString& copyPath, const QString& zipPath, qint64 records) {
    Archive archive;
    int code = 0;
    archive.handle =
        zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    // Without a handle there is no archive to ask, so the text is built from the bare error code.
    if (!archive.handle) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        fail(kFailed, zipPath + QStringLiteral(": ") + text);
    }
    // This only notes which file to read, from 0 to its end (-1). The copy must therefore stay in
    // place until zip_close has read it.
    zip_source_t* source =
        zip_source_file(archive.handle, QFile::encodeName(copyPath).constData(), 0, -1);
    if (!source) fail(kFailed, archive.error());
    const zip_int64_t index = zip_file_add(archive.handle, kEntryName, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // The archive owns the source only once it has been added; after a failed add it must be
        // freed here, and after a good one it must not.
        zip_source_free(source);
        fail(kFailed, archive.error());
    }
    // Kept as the archive's comment, for example "records=1200", so that recordsOf can read the
    // count without unpacking the database.
    const QByteArray comment = "records=" + QByteArray::number(records);
    if (zip_set_file_compression(archive.handle, zip_uint64_t(index), ZIP_CM_DEFLATE, kLevel) !=
            0 ||
        zip_set_archive_comment(archive.handle, comment.constData(),
                                zip_uint16_t(comment.size())) != 0)
        fail(kFailed, archive.error());

    std::exception_ptr checkFailure;
    // An exception leaving a thread would end the program, so it is stored and rethrown after the
    // join.
    std::thread check([&copyPath, &checkFailure] {
        try {
            DatabaseCheck::verifyFile(copyPath);
        } catch (...) {
            checkFailure = std::current_exception();
        }
    });
    // The compressing happens in this call, on the calling thread, while the check runs on the
    // other.
    const bool written = zip_close(archive.handle) == 0;
    // Joined before anything below can throw: destroying a thread still joinable ends the program,
    // and the thread refers to local variables.
    check.join();
    // After a failure the handle stays valid, so error() can still read it and the guard discards
    // it.
    if (written) archive.handle = nullptr;
    // A failed check is reported ahead of a failed write. A Failure is thrown again under the
    // backup's headline; other exceptions pass through unchanged.
    if (checkFailure) {
        try {
            std::rethrow_exception(checkFailure);
        } catch (const Failure& failure) {
            fail(kFailed, failure.text());
        }
    }
    if (!written) fail(kFailed, archive.error());
}

// Gives the file its name, or the first free one of name-2, name-3...
QString placeUnder(const QString& from, const QString& folder, const QString& base,
                   const QString& headline) {
    for (int sequence = 1; sequence < 10000; ++sequence) {
        const QString name = sequence == 1 ? base + QStringLiteral(".zip")
                                           : base + QStringLiteral("-%1.zip").arg(sequence);
        const QString target = QDir(folder).filePath(name);
        if (QFileInfo::exists(target)) continue;
        // QFile::rename never replaces an existing file.
        QFile file(from);
        if (file.rename(target)) return target;
        // If the target exists now, someone took the name between the test and the rename, and the
        // next number is tried. If it does not, the rename failed for another reason and more
        // numbers would not help.
        if (!QFileInfo::exists(target))
            fail(headline, target + QStringLiteral(": ") + file.errorString());
    }
    fail(headline, QStringLiteral("%1: too many files").arg(folder));
}

void makeFolder(const QString& folder, const QString& headline) {
    // An existing folder is left as it is; only a newly made one is given the sharing below.
    if (QFileInfo(folder).isDir()) return;
    if (!QDir().mkpath(folder))
        fail(headline, QStringLiteral("无法建立文件夹：%1").arg(QDir::toNativeSeparators(folder)));
    QString error;
    if (!FolderGroup::shareWithFolderGroup(folder, QFileInfo(folder).absolutePath(), &error))
        fail(headline, folder + QStringLiteral(": ") + error);
}

QString workName(const QString& folder, const QString& base) {
    // The process id separates running programs and the counter separates calls within one, so two
    // backups of the same second never share a work file.
    static std::atomic<int> counter{0};
    return QDir(folder).filePath(QStringLiteral("%1.%2-%3")
                                     .arg(base)
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(++counter));
}

qint64 recordsOf(const QString& archivePath) {
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &code);
    if (!archive) return -1;
    int length = 0;
    const char* comment = zip_get_archive_comment(archive, &length, ZIP_FL_ENC_RAW);
    // Uses the length given by libzip, since the comment need not end in a zero byte.
    const QByteArray text = comment ? QByteArray(comment, length) : QByteArray();
    zip_discard(archive);
    bool ok = false;
    // The prefix is 8 characters long, so "records=1200" gives 1200. Without the prefix ok stays
    // false, and the result is -1, as for an unreadable number or archive.
    const qint64 records = text.startsWith("records=") ? text.mid(8).trimmed().toLongLong(&ok) : -1;
    return ok ? records : -1;
}

}  // namespace

QString folderOf(const QString& databasePath) {
    return QFileInfo(databasePath).absoluteDir().filePath(QStringLiteral("backup"));
}

bool isBackupName(const QString& fileName) { return parse(fileName).has_value(); }

Entry take(const QString& databasePath, Kind kind, const QDateTime& now) {
    const QString folder = folderOf(databasePath);
    makeFolder(folder, kFailed);
    const QString base = QStringLiteral("data-%1-%2")
                             .arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss")), nameOf(kind));
    const QString work = workName(folder, base);
    Leftovers leftovers;
    // Both names end in .part, so list, which looks for data-*.zip, never takes a backup under way
    // for a finished one.
    leftovers.files = {work + QStringLiteral(".mdb.part"), work + QStringLiteral(".zip.part")};
    // These refer to elements of the guard's list, which must not change while they are in use.
    const QString& copyPath = leftovers.files[0];
    const QString& zipPath = leftovers.files[1];

    copyOnline(databasePath, copyPath);
    const qint64 records = countRecords(copyPath);
    zipChecked(copyPath, zipPath, records);
    QFile::remove(copyPath);
    QString error;
    // Shared before the rename, so the file has its access rights when it appears under its final
    // name, and a failure here leaves no backup behind.
    if (!FolderGroup::shareWithFolderGroup(zipPath, folder, &error)) fail(kFailed, error);
    Entry entry;
    entry.path = placeUnder(zipPath, folder, base, kFailed);
    // Drops the milliseconds, which the file name does not hold, so the entry has the same time as
    // the one list later reads back.
    entry.time =
        QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    entry.kind = kind;
    entry.size = QFileInfo(entry.path).size();
    entry.records = records;
    // Comes last, so older backups are deleted only once the new one is in place.
    rotate(folder, now.date());
    return entry;
}

std::optional<Entry> takeDailyIfDue(const QString& databasePath, const QDateTime& now) {
    const QString folder = folderOf(databasePath);
    makeFolder(folder, kFailed);
    const QString lockPath = QDir(folder).filePath(QStringLiteral(".daily.lock"));
    QFile lockFile(lockPath);
    if (!lockFile.exists() && !lockFile.open(QIODevice::WriteOnly | QIODevice::Append))
        fail(kFailed, lockPath + QStringLiteral(": ") + lockFile.errorString());
    lockFile.close();
    // Held until the function returns, so looking for today's backup and taking it are one step
    // for other running copies.
    FileLock lock;
    // Another running copy of the program is taking the day's backup.
    if (!lock.lockExclusive(lockPath, nullptr)) return std::nullopt;
    // A backup of whatever kind counts: one taken before an import this morning means no daily one
    // today.
    for (const Entry& entry : list(folder))
        if (entry.time.date() == now.date()) return std::nullopt;
    return take(databasePath, Kind::Daily, now);
}

QList<Entry> list(const QString& folder) {
    // The sequence travels beside the entry because Entry does not carry it and the sort needs it.
    QList<std::pair<int, Entry>> found;
    const QDir dir(folder);
    for (const QFileInfo& file : dir.entryInfoList({QStringLiteral("data-*.zip")}, QDir::Files)) {
        const auto parsed = parse(file.fileName());
        if (!parsed) continue;
        Entry entry;
        entry.path = file.absoluteFilePath();
        entry.time = parsed->time;
        entry.kind = parsed->kind;
        entry.size = file.size();
        entry.records = recordsOf(entry.path);
        found.append({parsed->sequence, entry});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        // Newest first; within one second the higher sequence is the newer, so -3 comes before -2
        // and that before the name without a number.
        if (a.second.time != b.second.time) return a.second.time > b.second.time;
        return a.first > b.first;
    });
    QList<Entry> entries;
    for (const auto& item : found) entries.append(item.second);
    return entries;
}

void rotate(const QString& folder, const QDate& today) {
    QSet<QDate> days;
    QSet<QPair<int, int>> weeks, months;
    // Today and the 13 days before it.
    for (int back = 0; back < 14; ++back) days.insert(today.addDays(-back));
    for (int back = 0; back < 8; ++back) {
        int year = 0;
        // The year comes from the week, not from the calendar: the last days of December can
        // belong to week 1 of the next year. The entries below are keyed the same way, so the
        // pairs match.
        const int week = today.addDays(-7 * back).weekNumber(&year);
        weeks.insert({year, week});
    }
    for (int back = 0; back < 12; ++back) {
        // addMonths falls back to the last day of a shorter month, so going back from the 31st
        // skips no month.
        const QDate month = today.addMonths(-back);
        months.insert({month.year(), month.month()});
    }

    QSet<QString> keep;
    QSet<QDate> dayTaken;
    QSet<QPair<int, int>> weekTaken, monthTaken;
    int events = 0;
    QList<Entry> entries = list(folder);
    // Newest first: the last ten taken on an occasion.
    for (const Entry& entry : entries) {
        // Daily backups do not use up these ten places.
        if (entry.kind != Kind::Daily && events < 10) {
            keep.insert(entry.path);
            ++events;
        }
        // A clock set back later must not cost the backups "from the future".
        if (entry.time.date() > today) keep.insert(entry.path);
    }
    // Oldest first: the first of each day, week and month.
    std::reverse(entries.begin(), entries.end());
    // The rules add up: an entry stays if at least one of them picks it. A daily backup 20 days
    // old is past the 14 days and stays only as the first of its week or month. Going from the
    // oldest means a later backup does not push out the one already chosen for that period.
    for (const Entry& entry : entries) {
        const QDate date = entry.time.date();
        int year = 0;
        const int weekNumber = date.weekNumber(&year);
        const QPair<int, int> isoWeek{year, weekNumber};
        const QPair<int, int> month{date.year(), date.month()};
        if (days.contains(date) && !dayTaken.contains(date)) {
            dayTaken.insert(date);
            keep.insert(entry.path);
        }
        if (weeks.contains(isoWeek) && !weekTaken.contains(isoWeek)) {
            weekTaken.insert(isoWeek);
            keep.insert(entry.path);
        }
        if (months.contains(month) && !monthTaken.contains(month)) {
            monthTaken.insert(month);
            keep.insert(entry.path);
        }
    }
    // The result is ignored: a file that cannot be deleted now is listed again and tried at the
    // next rotation.
    for (const Entry& entry : entries)
        if (!keep.contains(entry.path)) QFile::remove(entry.path);
}

QString copyTo(const Entry& entry, const QString& folder) {
    const QString headline = QStringLiteral("复制备份失败");
    makeFolder(folder, headline);
    const QString base = QFileInfo(entry.path).completeBaseName();
    const QString work = workName(folder, base) + QStringLiteral(".part");
    Leftovers leftovers;
    leftovers.files = {work};
    QFile source(entry.path);
    if (!source.open(QIODevice::ReadOnly))
        fail(headline, entry.path + QStringLiteral(": ") + source.errorString());
    QFile target(work);
    if (!target.open(QIODevice::WriteOnly))
        fail(headline, work + QStringLiteral(": ") + target.errorString());
    QByteArray block(1 << 20, Qt::Uninitialized);
    // read gives 0 at the end and a negative number on an error, so the loop must also go on for
    // negatives to reach the test.
    for (qint64 got; (got = source.read(block.data(), block.size())) != 0;) {
        if (got < 0) fail(headline, entry.path + QStringLiteral(": ") + source.errorString());
        if (target.write(block.constData(), got) != got)
            fail(headline, work + QStringLiteral(": ") + target.errorString());
    }
    // Buffered bytes may only fail to reach the disk here, for instance when it is full, so this
    // is checked before the copy gets its final name.
    if (!target.flush()) fail(headline, work + QStringLiteral(": ") + target.errorString());
    target.close();
    return placeUnder(work, folder, base, headline);
}

void extract(const QString& archivePath, const QString& target) {
    const QString headline = QStringLiteral("备份文件无法读取");
    Leftovers leftovers;
    // Guarded from the start: after a failure at any later point the target is deleted, even if a
    // file stood there before the call.
    leftovers.files = {target};
    int code = 0;
    Archive archive;
    archive.handle = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &code);
    if (!archive.handle) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        fail(headline, archivePath + QStringLiteral(": ") + text);
    }
    const zip_int64_t index = zip_name_locate(archive.handle, kEntryName, 0);
    if (index < 0) fail(headline, archivePath + QStringLiteral(": no data.mdb"));
    zip_file_t* entry = zip_fopen_index(archive.handle, zip_uint64_t(index), 0);
    if (!entry) fail(headline, archive.error());
    QFile out(target);
    // Errors are collected instead of thrown until the entry is closed, since no guard closes it.
    // A target that does not open skips the loop.
    QString error;
    if (!out.open(QIODevice::WriteOnly)) error = target + QStringLiteral(": ") + out.errorString();
    QByteArray block(1 << 20, Qt::Uninitialized);
    while (error.isEmpty()) {
        const zip_int64_t got = zip_fread(entry, block.data(), zip_uint64_t(block.size()));
        // Reading on to 0 matters: libzip compares the checksum at the end of the data and reports
        // a mismatch as a failed read.
        if (got == 0) break;
        if (got < 0)
            error =
                archivePath + QStringLiteral(": ") + QString::fromUtf8(zip_file_strerror(entry));
        else if (out.write(block.constData(), got) != got)
            error = target + QStringLiteral(": ") + out.errorString();
    }
    zip_fclose(entry);
    if (error.isEmpty() && !out.flush()) error = target + QStringLiteral(": ") + out.errorString();
    if (!error.isEmpty()) fail(headline, error);
    // From here on the file belongs to the caller; with the list empty the guard leaves it in
    // place.
    leftovers.files.clear();
}

// Text for display, separate from nameOf: changing it does not touch the names of files.
QString kindText(Kind kind) {
    switch (kind) {
        case Kind::Daily:
            return QStringLiteral("每日");
        case Kind::BeforeImport:
            return QStringLiteral("导入前");
        case Kind::BeforeRestore:
            return QStringLiteral("恢复前");
        case Kind::Manual:
            break;
    }
    return QStringLiteral("手动");
}

}  // namespace DatabaseBackup
