/*
 * Connects the main window to the upload: each command fills an UploadSetup with the program's
 * database, client and callbacks, then runs one upload to its end on a temporary BureauUpload.
 */
#include "reporting/MainWindowUpload.h"

#include <QAction>

#include "core/Dm.h"
#include "core/SystemInfo.h"
#include "exchange/ImportProgress.h"
#include "register/LongJobGuard.h"
#include "register/Main.h"
#include "reporting/Upload.h"

namespace {

class ProgressWindow : public UploadWindow {
public:
    explicit ProgressWindow(TfrmMain& main) : window_(&main) {}
    JobProgress& progress() override { return window_; }
    void showNow() override { window_.ShowNow(); }

private:
    TfrmImportProgress window_;
};

UploadSetup setupFor(TfrmMain& main, QAction* command) {
    UploadSetup setup;
    setup.database = TfrmDm::opened().adoConn;
    setup.client = &BureauClient::ofTheRun();
    setup.postUrl = TSystemInfo::instance().DefaultUploadUrl();
    setup.command = command;
    // The callbacks hold main by reference, so the setup must not outlive the window; the
    // BureauUpload that takes it over lives only until its command returns.
    setup.openWindow = [&main] { return std::make_unique<ProgressWindow>(main); };
    setup.holdStill = [&main, command] { return std::make_shared<LongJobGuard>(main, command); };
    setup.reopenList = [&main] { main.ReopenList(); };
    setup.listHasRows = [&main] { return main.List().count() > 0; };
    return setup;
}

}  // namespace

void SendToSFDA(TfrmMain& main) { BureauUpload(setupFor(main, main.actSendToSFDA)).SendToSFDA(); }

void SendSelectedToSFDA(TfrmMain& main) {
    BureauUpload(setupFor(main, main.actSendSelectedToSFDA))
        .SendSelectedToSFDA(main.List(), main.SelectedRows());
}
