#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "core/SystemInfo.h"

class QMainWindow;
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

// The program's start and end: services, data module, the windows, message
// loop. The windows live above this layer: start-up has them made by the
// function it is given, once the database is open.
class Program {
public:
    using WindowFactory = std::function<std::unique_ptr<QMainWindow>()>;

    Program(StartupOptions options, WindowFactory createWindows);
    ~Program();

    // Runs start-up; an exit status when the program must end at once.
    std::optional<int> start();
    // start(), then the message loop until the main window closes.
    int run();

    QMainWindow* mainWindow() const { return mainWindow_.get(); }

private:
    StartupOptions options_;
    WindowFactory createWindows_;
    std::unique_ptr<TfrmDm> dm_;
    std::unique_ptr<QMainWindow> mainWindow_;
};
