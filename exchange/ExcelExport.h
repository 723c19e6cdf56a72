#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class JobProgress;
class LicenseList;
class QSaveFile;
struct FileChoice;
struct FileDialogRequest;

// The Excel export: the licence list as shown, one title row and one row of
// eighteen texts per record, into an .xls (BIFF8) or .xlsx workbook.
namespace ExcelExport {

inline constexpr int kColumnCount = 18;
// Records an .xls sheet holds below its title row, and an .xlsx sheet.
inline constexpr int kXlsRecords = 65535;
inline constexpr int kXlsxRecords = 1048575;

const QStringList& titles();
// The texts written for a fetched record of the list: an empty text is no cell.
std::array<QString, kColumnCount> values(const LicenseList& list, int record);

enum class Format { Xls, Xlsx };
// .xlsx (any letter case) gives Office Open XML, every other name BIFF8.
Format formatOf(const QString& path);

// What the export writes for the chosen name and number of records: an .xls
// name with more records than an .xls sheet holds asks whether to write an
// .xlsx workbook instead; more than an .xlsx sheet holds is refused.
struct Plan {
    Format format = Format::Xls;
    QString path;
    QString question;  // asked first when not empty; No writes nothing
    QString refusal;   // shown instead of writing when not empty
};
Plan plan(const QString& chosenPath, qint64 records);

// The save dialog's filters, .xls first.
QString fileFilter();

const QString& cannotStartText();
const QString& writeFailedText();
const QString& headlineText();
QString counterText(int count, int current);

// One run of the export over the rows the list shows when it is created;
// the records are read through that snapshot.
class Job {
public:
    Job(const LicenseList& list, QString target, Format format, QString workFolder);
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Prepares the writer; throws WorkbookError when it cannot start (the
    // work folder cannot be made, libxlsxwriter gives no workbook).
    void start();
    // Opens the target, writes the titles and the rows until the progress
    // reports an abort, and saves what was written. Throws WorkbookError on
    // any failure; the target is then left as it was.
    void run(JobProgress& progress);
    int recordsWritten() const { return written_; }

    // The workbook being written, whatever its format.
    class Writer;

private:
    void openTarget(QSaveFile& out) const;
    void checkTargetFree() const;

    const LicenseList& list_;
    std::vector<int> records_;
    QString target_;
    Format format_;
    QString workFolder_;
    bool usedWorkFolder_ = false;
    std::unique_ptr<Writer> writer_;
    int written_ = 0;
};

// The save dialog: the chosen path and filter, an empty path when cancelled.
using ChooseFile = std::function<FileChoice(const FileDialogRequest&)>;

// The body of actExportExcel after the command is disabled: the save dialog
// from chooseFile, the question for a long list, then the job with a fresh
// progress window from newProgress. Refusals and failures end it through
// ShowWarningAndAbort.
void Execute(const LicenseList& list, const QString& workFolder, const ChooseFile& chooseFile,
             const std::function<std::unique_ptr<JobProgress>()>& newProgress);

}  // namespace ExcelExport
