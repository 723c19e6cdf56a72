#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/ProgramStart.h"

class BackgroundBackup;
class QMainWindow;
class TfrmDm;

// The program's start and end: the windows' side of the modal seam,
// services, data module, the windows, message loop. Start-up has the windows
// made by the function it is given, once the database is open.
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
    // The day's backup started with the main window; null before.
    BackgroundBackup* dailyBackup() const { return dailyBackup_.get(); }

private:
    StartupOptions options_;
    WindowFactory createWindows_;
    std::unique_ptr<TfrmDm> dm_;
    std::unique_ptr<QMainWindow> mainWindow_;
    std::unique_ptr<BackgroundBackup> dailyBackup_;
};
