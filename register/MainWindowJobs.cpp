/*
 * Wires the main window's import, export and upload commands to the code that does the work. Each
 * job gets a setup of callbacks for choosing a file, blocking the window, showing progress and
 * re-reading the list, so the job reaches the window through the setup it is handed. Import and
 * upload share one setup builder each, and the command's action is passed in so that the guard
 * knows which command is running.
 */
#include "register/MainWindowJobs.h"

#include <QAction>
#include <QScopeGuard>

#include "core/BackgroundBackup.h"
#include "core/Clock.h"
#include "core/Dm.h"
#include "core/Modal.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/ExcelExportCommand.h"
#include "exchange/ExcelImport.h"
#include "exchange/ImportSetup.h"
#include "exchange/PackageImport.h"
#include "register/ImportProgress.h"
#include "register/LongJobGuard.h"
#include "register/Main.h"
#include "register/OverrideOrIgnore.h"
#include "reporting/Upload.h"

namespace {

// The static is built at first use and lives until the program ends; while it is empty, uploads go
// to the default address.
QString& uploadTargetForTests() {
    static QString url;
    return url;
}

class ProgressWindow : public JobWindow {
public:
    explicit ProgressWindow(TfrmMain& main) : window_(&main) {}
    JobProgress& progress() override { return window_; }
    void showNow() override { window_.ShowNow(); }

private:
    TfrmImportProgress window_;
};

}  // namespace

void SetUploadTargetForTests(const QString& url) { uploadTargetForTests() = url; }

ImportSetup MainWindowJobs::importSetup(QAction* command) const {
    // The lambdas capture the window through this reference, not through this object, so they stay
    // valid after this function returns and as long as the window exists.
    TfrmMain& main = main_;
    ImportSetup setup;
    setup.database = TfrmDm::opened().adoConn;
    setup.chooseFile = [](const FileDialogRequest& request) { return Modal::chooseFile(request); };
    // Once the file is chosen, and before it is read, the register is backed up.
    setup.holdStill = [&main, command] {
        // Taken before the backup, so the backup already counts as part of the long job; if the
        // backup throws, unwinding releases the guard.
        auto guard = std::make_shared<LongJobGuard>(main, command);
        BackUpBeforeImport(TSystemInfo::instance().DatabasePath(), Clock::now());
        return guard;
    };
    setup.openWindow = [&main] { return std::make_unique<ProgressWindow>(main); };
    // The grid is not painted while the list is read again.
    setup.reopenList = [&main] {
        main.setUpdatesEnabled(false);
        // Painting comes back on even when the re-read throws; without this the window would stay
        // frozen.
        const auto paint = qScopeGuard([&main] { main.setUpdatesEnabled(true); });
        main.ReopenList();
    };
    setup.askConflict = AskOverrideOrIgnore;
    return setup;
}

UploadSetup MainWindowJobs::uploadSetup(QAction* command) const {
    TfrmMain& main = main_;
    UploadSetup setup;
    setup.database = TfrmDm::opened().adoConn;
    setup.client = &BureauClient::ofTheRun();
    // Read when the setup is built, so a target set later applies from the next upload on.
    setup.postUrl = uploadTargetForTests().isEmpty() ? TSystemInfo::instance().DefaultUploadUrl()
                                                     : uploadTargetForTests();
    setup.enableCommand = [command](bool on) { command->setEnabled(on); };
    setup.openWindow = [&main] { return std::make_unique<ProgressWindow>(main); };
    setup.holdStill = [&main, command] { return std::make_shared<LongJobGuard>(main, command); };
    setup.reopenList = [&main] { main.ReopenList(); };
    // Counts the list as shown, so a search that matches nothing gives false even if the register
    // has records.
    setup.listHasRows = [&main] { return main.List().count() > 0; };
    setup.askZone = [] { TShare::instance().ShowSettingsDialog(); };
    return setup;
}

// The leading :: is needed: the bare name would find this member, which takes no setup.
void MainWindowJobs::ImportExcel() { ::ImportExcel(importSetup(main_.actImportExcel)); }

void MainWindowJobs::ImportPackage() { PackageImport::Execute(importSetup(main_.actImportUnc)); }

void MainWindowJobs::ExportExcel() {
    TfrmMain& main = main_;
    ExportSetup setup;
    setup.chooseFile = [](const FileDialogRequest& request) {
        return Modal::chooseFileAndFilter(request);
    };
    setup.holdStill = [&main] { return std::make_shared<LongJobGuard>(main, main.actExportExcel); };
    setup.newProgress = [&main]() -> std::unique_ptr<JobProgress> {
        auto window = std::make_unique<TfrmImportProgress>(&main);
        // Shown before it is handed over, whereas the import and upload windows wait for
        // showNow().
        window->ShowNow();
        return window;
    };
    ExportExcelCommand(main.List(), setup);
}

void MainWindowJobs::SendToSFDA() { BureauUpload(uploadSetup(main_.actSendToSFDA)).SendToSFDA(); }

void MainWindowJobs::SendSelectedToSFDA() {
    // The row numbers refer to the list as it stands now, so a re-read between taking the two
    // could make them point at other records.
    BureauUpload(uploadSetup(main_.actSendSelectedToSFDA))
        .SendSelectedToSFDA(main_.List(), main_.SelectedRows());
}
