#pragma once

#include <QMainWindow>

#include <memory>

namespace Startup {

// The windows start-up creates once the database is open: the main window,
// whose creation runs the first-run check before it is shown.
std::unique_ptr<QMainWindow> CreateWindows();

}  // namespace Startup
