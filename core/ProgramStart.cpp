/*
 * Opens the register without any window: it sets the application folder on the shared TSystemInfo,
 * then has a new TfrmDm load, and gives the caller ownership only of one that came up.
 */
#include "core/ProgramStart.h"

#include "core/Dm.h"
#include "core/Failure.h"
#include "core/Share.h"

std::unique_ptr<TfrmDm> OpenRegister(const StartupOptions& options) {
    TShare::instance();
    TSystemInfo& info = TSystemInfo::instance();
    info.SetAppFolder(options.appFolder);
    info.IgnoreAll = info.OverrideAll = false;

    auto dm = std::make_unique<TfrmDm>();
    try {
        if (!dm->DataModuleCreate(options.installedDataFolder)) return nullptr;
    } catch (const Failure& failure) {
        TShare::instance().ShowDefaultError(failure.text());
        return nullptr;
    }
    return dm;
}
