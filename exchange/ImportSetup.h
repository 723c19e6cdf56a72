#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

#include "core/JobWindow.h"
#include "exchange/ConflictQuestion.h"

struct FileDialogRequest;

// What an import command needs of the program around it. The windows' side
// fills it in; the import knows no window.
struct ImportSetup {
    QSqlDatabase database;
    // The open dialog: the chosen path, or an empty text when cancelled.
    std::function<QString(const FileDialogRequest&)> chooseFile;
    // Holds the rest of the program still until the result is released.
    std::function<std::shared_ptr<void>()> holdStill;
    // A fresh progress window, not shown yet; it owns every box opened while
    // it exists.
    std::function<std::unique_ptr<JobWindow>()> openWindow;
    // Reads the main list again after the summary.
    std::function<void()> reopenList;
    ConflictQuestion askConflict;
};
