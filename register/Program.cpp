#include "register/Program.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>

#include "core/BackgroundBackup.h"
#include "core/Clock.h"
#include "core/Dm.h"
#include "core/SystemInfo.h"
#include "core/Translations.h"
#include "register/WidgetModal.h"

Program::Program(StartupOptions options, WindowFactory createWindows)
    : options_(std::move(options)), createWindows_(std::move(createWindows)) {}

Program::~Program() {
    dailyBackup_.reset();
    mainWindow_.reset();
    dm_.reset();
}

std::optional<int> Program::start() {
    // Its windows belong to the menu entry and show the program's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(PELVARIS_DESKTOP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/pelvaris.png")));
    InstallChineseTranslations();
    WidgetModal::install();

    dm_ = OpenRegister(options_);
    if (!dm_) return 1;

    // Creating the main window runs its first-run check; showing it opens the list.
    mainWindow_ = createWindows_();
    mainWindow_->show();
    // The day's first start backs the register up, without holding up the list.
    dailyBackup_ =
        std::make_unique<BackgroundBackup>(TSystemInfo::instance().DatabasePath(), Clock::now());
    return std::nullopt;
}

int Program::run() {
    if (const auto status = start()) return *status;
    return QApplication::exec();
}
