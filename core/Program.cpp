/*
 * Brings the program up in a fixed order: the application folder is set before the data module
 * opens the register, and the windows are made only after that has succeeded. A QApplication must
 * already exist, as none is made here.
 */
#include "core/Program.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>

#include "core/Dm.h"
#include "core/Failure.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "core/Translations.h"

Program::Program(StartupOptions options, WindowFactory createWindows)
    : options_(std::move(options)), createWindows_(std::move(createWindows)) {}

Program::~Program() {
    // The windows go first, so none of them outlives the data module that was open when they were
    // made.
    mainWindow_.reset();
    dm_.reset();
}

std::optional<int> Program::start() {
    // Its windows belong to the menu entry and show the program's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(PELVARIS_DESKTOP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/pelvaris.png")));
    InstallChineseTranslations();
    TShare::instance();
    TSystemInfo& info = TSystemInfo::instance();
    info.SetAppFolder(options_.appFolder);
    info.IgnoreAll = info.OverrideAll = false;

    dm_ = std::make_unique<TfrmDm>();
    try {
        if (!dm_->DataModuleCreate(options_.installedDataFolder)) return 1;
    } catch (const Failure& failure) {
        TShare::instance().ShowDefaultError(failure.text());
        return 1;
    }

    // Creating the main window runs its first-run check; showing it opens the list.
    mainWindow_ = createWindows_();
    mainWindow_->show();
    return std::nullopt;
}

int Program::run() {
    // The test is whether start() returned a status at all, so even a 0 would end the program
    // here.
    if (const auto status = start()) return *status;
    return QApplication::exec();
}
