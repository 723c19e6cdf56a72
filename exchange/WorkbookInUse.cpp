#include "exchange/WorkbookInUse.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QSysInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

#ifdef Q_OS_WIN

// Another program has the file open for writing: it cannot be opened for
// reading while others may only read it.
bool writeLockHeld(const QString& path) {
    HANDLE file =
        CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(file);
    return false;
}

bool libreOfficeRunsHere() { return true; }

#else

// Opened for reading only, so a file nobody may write is asked too. A
// file that cannot be opened at all is left to the reader, which refuses it.
bool writeLockHeld(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_RDLCK;  // meets only a write lock of another process
    probe.l_whence = SEEK_SET;
    bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    if (!held) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
            ::flock(fd, LOCK_UN);
        else
            held = errno == EWOULDBLOCK;
    }
    ::close(fd);
    return held;
}

bool libreOfficeRunsHere() {
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        QFile comm(processes.next() + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly)) continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name == "soffice.bin" || name == "soffice" || name == "oosplash") return true;
    }
    return false;
}

#endif

// The fields of a LibreOffice lock file: separated by ',', ended by ';',
// with '\\' escaping the next character (a comma in the holder's name).
QStringList lockFields(const QString& text) {
    QStringList fields{QString()};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size())
            fields.last() += text.at(++i);
        else if (c == QLatin1Char(','))
            fields << QString();
        else if (c == QLatin1Char(';'))
            break;
        else
            fields.last() += c;
    }
    return fields;
}

QString shortHost(const QString& host) { return host.section(QLatin1Char('.'), 0, 0).toLower(); }

// Excel's owner file: the user's name, its length in the first byte, in a
// record of at least 54 bytes. Excel runs on another machine; whether it is
// still open there cannot be seen, so a well-formed one counts.
bool excelOwnerFileLooksAlive(const QByteArray& owner) {
    if (owner.size() < 54) return false;
    const int nameLength = static_cast<unsigned char>(owner.at(0));
    return nameLength > 0 && nameLength < 54;
}

QByteArray head(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(4096);
}

}  // namespace

bool LibreOfficeLockLooksAlive(const QByteArray& lockText, const QString& thisHost,
                               bool libreOfficeRunsHere) {
    const QStringList fields = lockFields(QString::fromUtf8(lockText));
    if (fields.size() < 4) return false;  // names no holder
    const QString host = fields.at(2).trimmed();
    if (host.isEmpty()) return false;
    if (shortHost(host) != shortHost(thisHost)) return true;
    return libreOfficeRunsHere;
}

bool IsWorkbookBeingWritten(const QString& path) {
    if (writeLockHeld(path)) return true;
    const QFileInfo workbook(path);
    const QDir folder = workbook.absoluteDir();
    const QString libreOfficeLock =
        folder.filePath(QStringLiteral(".~lock.") + workbook.fileName() + QLatin1Char('#'));
    if (QFileInfo(libreOfficeLock).isFile() &&
        LibreOfficeLockLooksAlive(head(libreOfficeLock), QSysInfo::machineHostName(),
                                  libreOfficeRunsHere()))
        return true;
    const QString excelOwner = folder.filePath(QStringLiteral("~$") + workbook.fileName());
    return QFileInfo(excelOwner).isFile() && excelOwnerFileLooksAlive(head(excelOwner));
}
