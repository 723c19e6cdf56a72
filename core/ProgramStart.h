#pragma once

#include <QString>

#include <memory>

#include "core/SystemInfo.h"

class TfrmDm;

struct StartupOptions {
    // The folder that holds data.mdb and log/; empty for the executable's folder.
    QString appFolder;
    // The installed program's data folder. Started in it, the program keeps
    // the register it finds there: it takes none from elsewhere and leaves
    // the machine-wide value alone. Started elsewhere, it never takes that
    // folder's register.
    QString installedDataFolder = TSystemInfo::PackageDataFolder();
};

// The start-up steps below the windows: the services and the program's
// folder, then the data module, which finds, restores and checks the
// register. Null when the program must end at once (the operator was told).
std::unique_ptr<TfrmDm> OpenRegister(const StartupOptions& options);
