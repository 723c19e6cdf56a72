#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "core/JobWindow.h"
#include "reporting/BureauClient.h"
#include "reporting/UploadDocument.h"
#include "reporting/UploadLock.h"
#include "reporting/UploadMarking.h"

class JobProgress;
class LicenseList;

// The progress window of one upload, as the upload uses it.
using UploadWindow = JobWindow;

// What an upload needs of the program around it.
struct UploadSetup {
    QSqlDatabase database;
    BureauClient* client = nullptr;
    // The target of every POST: DefaultUploadUrl() in the program.
    QString postUrl;
    // Turns the command being run on or off: off while it runs.
    std::function<void(bool on)> enableCommand;
    // A fresh progress window, not shown yet; it owns every box opened while
    // it exists.
    std::function<std::unique_ptr<UploadWindow>()> openWindow;
    // Holds the rest of the program still until the result is released.
    std::function<std::shared_ptr<void>()> holdStill;
    std::function<void()> reopenList;
    std::function<bool()> listHasRows;
    // Asks the operator to set the zone (the settings dialog in the program),
    // after the full upload found none.
    std::function<void()> askZone;
};

// The two uploads to the national bureau: the records become the upload
// document, which is packed, sent by one POST with its verification code and,
// when the server confirms, marked as uploaded.
class BureauUpload {
public:
    explicit BureauUpload(UploadSetup setup);
    ~BureauUpload();

    // Every pending record (actSendToSFDA).
    void SendToSFDA();
    // The pending records among the selected rows of the list (actSendSelectedToSFDA).
    void SendSelectedToSFDA(const LicenseList& list, const QList<int>& selectedRows);

    // A HEAD to the configured address: true when its status line holds "200 OK".
    bool CheckNetwork();
    // Packs the document into the upload package and deletes the document;
    // returns the package path. A refusal when the package cannot be written.
    QString PackDataFile(const QString& xmlPath);
    // Posts the package: true when the server's answer confirms it.
    bool PostDataFile(const QString& packagePath);

    // The transfer events of the client.
    void IdHTTP1WorkBegin(BureauClient::WorkMode mode, qint64 expected);
    void IdHTTP1Work(BureauClient::WorkMode mode, qint64 count);

private:
    JobProgress& progress();
    BureauClient::Events events();
    // Takes the data folder's upload lock; says so and gives false while
    // another upload holds it.
    // Tells the operator why the register may not change, if it may not.
    bool refusedOnReadOnlyRegister();
    bool takeUploadLock();
    void openProgressWindow();
    void showHeadline(const QString& text);
    void showPreparing();
    // Posts the package; once the server confirms it, marks what it holds as
    // uploaded and reads the list again.
    void postAndMark(const QString& package, const std::vector<UploadedRecord>& written);
    // The closing steps, whatever way the command ends.
    void close();

    UploadSetup setup_;
    UploadLock lock_;
    std::shared_ptr<void> hold_;
    std::unique_ptr<UploadWindow> window_;
    QString xmlPath_;
};
