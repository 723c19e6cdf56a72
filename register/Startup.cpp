/*
 * Builds the main window and passes its ownership to the caller.
 */
#include "register/Startup.h"

#include "register/Main.h"

namespace Startup {

std::unique_ptr<QMainWindow> CreateWindows() { return std::make_unique<TfrmMain>(); }

}  // namespace Startup
