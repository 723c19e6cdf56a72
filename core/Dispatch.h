#pragma once

#include <functional>

// Runs the body of a command or event handler. A SilentAbort ends it without
// a word; any other failure is shown in the default error box. Nothing
// escapes into Qt's event loop.
void Dispatch(const std::function<void()>& body);
