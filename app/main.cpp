#include <QApplication>

#include "core/SystemInfo.h"
#include "register/Program.h"
#include "register/Startup.h"
#include "reporting/BureauClient.h"

#include <sys/stat.h>

int main(int argc, char** argv) {
    // In the shared data folder, what one operator creates (the daily log,
    // work files, packages) stays writable for the others of the group.
    if (!TSystemInfo::InstalledDataFolder().isEmpty()) umask(002);
    BureauClient::InitOnce();
    QApplication app(argc, argv);
    return Program({}, Startup::CreateWindows).run();
}
