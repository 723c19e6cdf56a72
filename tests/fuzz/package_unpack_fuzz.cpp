// UnpackDataFile over any bytes, with small limits. Whatever the archive
// holds, nothing may appear in the application folder beside the package and
// the work folder, and the work folder may hold no link.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QString>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/JobProgress.h"
#include "core/SystemInfo.h"
#include "exchange/package/PackageFolder.h"
#include "exchange/package/PackageUnpack.h"

namespace {

// The process id in the path keeps fuzzers running side by side out of each other's folders.
const QString& appFolder() {
    static const QString folder =
        QStringLiteral("/dev/shm/package_unpack_fuzz.%1/app/").arg(getpid());
    return folder;
}

// Traps at once, so a broken rule ends the run as a crash.
void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The initialiser of a static runs on the first input and is skipped on later ones.
    static const bool prepared = [] {
        QDir().mkpath(appFolder());
        TSystemInfo::instance().SetAppFolder(appFolder());
        return true;
    }();
    (void)prepared;
    const QString package = appFolder() + QStringLiteral("package.unc");
    // "wb" empties the package left by the input before, so no old bytes trail a shorter one.
    FILE* file = std::fopen(QFile::encodeName(package).constData(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    SilentProgress progress;
    // Held in an optional so that reset() below can end the run folder's life before the function
    // returns.
    std::optional<PackageRunFolder> run(std::in_place);
    const QString result =
        UnpackDataFile(package, run->path(), progress, {8 * 1024 * 1024, 200}).dataFile;
    // Either no data file was unpacked, or it is exactly tmp.xml directly in this run's folder.
    check(result.isEmpty() || result == run->path() + QStringLiteral("/tmp.xml"));
    // QDir::System is needed to list links whose target does not exist; without it a dangling link
    // would go unnoticed.
    QDirIterator inside(PackageWorkFolder(),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
    while (inside.hasNext()) check(!QFileInfo(inside.next()).isSymLink());
    run.reset();
    check(QDir(PackageWorkFolder()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System));

    const QStringList beside =
        QDir(appFolder())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // entryList sorts by name, so these two orders suffice; the work folder itself may be there or
    // not.
    check(beside == (QStringList{"package.unc", "tempdir"}) ||
          beside == QStringList{"package.unc"});
    // The next input starts without a work folder from this one.
    DeleteFolder(PackageWorkFolder());
    return 0;
}
