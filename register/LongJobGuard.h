#pragma once

class QAction;
class TfrmMain;

// Holds the main window still while a long job runs: from construction to
// destruction every command and the window's controls are disabled and the
// window refuses to close. The job's own progress window stays usable. A
// list re-read meanwhile changes no command; when the guard lifts, the
// always-on commands come back and the list's commands follow the list.
class LongJobGuard {
public:
    LongJobGuard(TfrmMain& main, QAction* command);
    ~LongJobGuard();
    LongJobGuard(const LongJobGuard&) = delete;
    LongJobGuard& operator=(const LongJobGuard&) = delete;

private:
    TfrmMain& main_;
};
