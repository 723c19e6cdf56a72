#pragma once

class QAction;
class QString;
class TfrmMain;
struct ImportSetup;
struct UploadSetup;

// The long jobs as the main window runs them: the jobs get its file
// dialogs, its long-job guard, its progress window and its list re-read.
class MainWindowJobs {
public:
    explicit MainWindowJobs(TfrmMain& main) : main_(main) {}

    void ImportExcel();
    void ImportPackage();
    void ExportExcel();
    void SendToSFDA();
    void SendSelectedToSFDA();

private:
    ImportSetup importSetup(QAction* command) const;
    UploadSetup uploadSetup(QAction* command) const;

    TfrmMain& main_;
};

// Where the main window's uploads post to: DefaultUploadUrl() unless a test
// has set another target (an empty text restores it).
void SetUploadTargetForTests(const QString& url);
