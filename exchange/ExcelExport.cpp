/*
 * Writes the licence list into an .xls or .xlsx workbook. Execute has a path chosen, lets plan
 * settle the format, a question or a refusal, then creates a Job, which notes the rows shown, and
 * calls start and run on it. run takes the texts of each row from values and hands them to a
 * Job::Writer, which hides the format. The .xlsx rows pass through a work file in a folder that
 * other exports may share, so start and the destructor allow for that folder vanishing or still
 * being in use.
 */
#include "exchange/ExcelExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <optional>

#include "core/JobProgress.h"
#include "core/Modal.h"
#include "core/Share.h"
#include "exchange/ExportTarget.h"
#include "exchange/WorkEntry.h"
#include "exchange/workbook/BiffWriter.h"
#include "exchange/workbook/WorkbookError.h"
#include "exchange/workbook/XlsxWriter.h"
#include "licence/LicenseList.h"

namespace ExcelExport {

namespace {

// Counted in UTF-16 code units, as QString::size() counts.
constexpr int kMaxTextUnits = 32767;
// Each export's own file in the work folder, export-*.xlsx: another
// operator sharing the folder may export at the same time.
const QByteArray kWorkbookPrefix = QByteArrayLiteral("export-");
// Taken from the class that makes the files, so that the clean-up in start() looks for the same
// ending.
const QByteArray kWorkbookSuffix = ExportTarget::XlsxWorkFile::suffix();

QString failed() { return QStringLiteral("失败"); }

// The field behind each column, in the order of the titles.
constexpr std::array<int, kColumnCount> kFields = {
    LicenseList::CORP_NAME,         LicenseList::REG_ADDRESS,
    LicenseList::CORPORATION,       LicenseList::PRINCIPAL,
    LicenseList::QUALITY_PRINCIPAL, LicenseList::WORKING_MODE,
    LicenseList::sWORKING_SCOPE,    LicenseList::sSTOREHOUSE_ADDRESS,
    LicenseList::LICENSE_NUM,       LicenseList::MONITOR_ORG_NAME,
    LicenseList::LICENSE_DATE,      LicenseList::LICENSE_START_DATE,
    LicenseList::LICENSE_END_DATE,  LicenseList::GSP_NUM,
    LicenseList::GSP_DATE,          LicenseList::GSP_END_DATE,
    LicenseList::IS_LOGOUT,         LicenseList::LOGOUT_DATE};

// A null counts as not logged out, like "0". A stored value other than "0" and "1" gives an empty
// text, and so no cell.
QString logoutText(const LicenseList& list, int record) {
    if (list.recordIsNull(record, LicenseList::IS_LOGOUT)) return QStringLiteral("否");
    const QString stored = list.recordValue(record, LicenseList::IS_LOGOUT);
    if (stored == u"0") return QStringLiteral("否");
    if (stored == u"1") return QStringLiteral("是");
    return {};
}

}  // namespace

// Lets run() write either format the same way: addRow for the titles and then for each record,
// save once at the end. start() picks the subclass.
class Job::Writer {
public:
    virtual ~Writer() = default;
    virtual void addRow(std::span<const QString> cells) = 0;
    // Writes the workbook into the opened target.
    virtual void save(QSaveFile& out) = 0;
};

namespace {

class XlsWriter : public Job::Writer {
public:
    void addRow(std::span<const QString> cells) override { biff_.addRow(cells); }
    void save(QSaveFile& out) override { biff_.write(out); }

private:
    BiffWriter biff_;
};

// libxlsxwriter writes to a file of the work folder, copied into the target.
class OpenXmlWriter : public Job::Writer {
public:
    explicit OpenXmlWriter(const QString& workFolder) : file_(workFolder, kWorkbookPrefix) {}
    void addRow(std::span<const QString> cells) override { file_.addRow(cells); }
    void save(QSaveFile& out) override { file_.saveInto(out); }

private:
    ExportTarget::XlsxWorkFile file_;  // locked while the export runs, removed with the writer
};

}  // namespace

const QStringList& titles() {
    static const QStringList titles = {
        QStringLiteral("企业名称"),    QStringLiteral("注册地址"),
        QStringLiteral("法定代表人"),  QStringLiteral("企业负责人"),
        QStringLiteral("质量负责人"),  QStringLiteral("经营方式"),
        QStringLiteral("经营范围"),    QStringLiteral("仓库地址"),
        QStringLiteral("许可证号"),    QStringLiteral("发证机关"),
        QStringLiteral("发证日期"),    QStringLiteral("许可期限起"),
        QStringLiteral("许可期限至"),  QStringLiteral("GSP证书编号"),
        QStringLiteral("GSP认证日期"), QStringLiteral("GSP证书有效期至"),
        QStringLiteral("是否注销"),    QStringLiteral("注销日期")};
    return titles;
}

std::array<QString, kColumnCount> values(const LicenseList& list, int record) {
    std::array<QString, kColumnCount> row;
    for (int column = 0; column < kColumnCount; ++column) {
        // kFields and titles() must keep the same order, or texts land under the wrong title.
        const int field = kFields[size_t(column)];
        QString text = field == LicenseList::IS_LOGOUT ? logoutText(list, record)
                                                       : list.recordValue(record, field);
        // Neither format holds a longer text in a cell.
        if (text.size() > kMaxTextUnits) text = LicenseList::cutToUnits(text, kMaxTextUnits);
        row[size_t(column)] = std::move(text);
    }
    return row;
}

Format formatOf(const QString& path) {
    return path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) ? Format::Xlsx : Format::Xls;
}

// The chosen name gives the format first, and the number of records may then change it. 65,535
// records stay in an .xls; with 65,536 the plan turns to .xlsx and carries a question.
Plan plan(const QString& chosenPath, qint64 records) {
    Plan plan{formatOf(chosenPath), chosenPath, {}, {}};
    if (plan.format == Format::Xls && records > kXlsRecords) {
        const QFileInfo chosen(chosenPath);
        // Only the last suffix is replaced: "list.xls" has 8 characters, less 3 and the dot leaves
        // "list", which becomes "list.xlsx". A name without a suffix is kept whole.
        const QString base = chosen.suffix().isEmpty()
                                 ? chosenPath
                                 : chosenPath.left(chosenPath.size() - chosen.suffix().size() - 1);
        plan.format = Format::Xlsx;
        plan.path = base + QStringLiteral(".xlsx");
        const QString shown = QDir::toNativeSeparators(plan.path);
        // The path is filled in last, so a "%1" within a file name is not taken for a place
        // marker.
        plan.question = QStringLiteral(
                            "列表共有 %1 条记录，Excel 97-2003 工作簿（.xls）最多只能容纳 65,535 "
                            "条记录。\r\n是否改为导出全部记录到 Excel 工作簿（.xlsx）“%2”？")
                            .arg(records)
                            .arg(shown);
        // The save dialog was answered for the .xls name, so the question itself must tell that
        // the .xlsx file would be replaced.
        if (QFileInfo::exists(plan.path))
            plan.question += QStringLiteral("\r\n文件“%1”已存在，将被替换。").arg(shown);
    }
    // Tested after the switch above, so an .xls name with 1,048,576 records is refused as well.
    // The question is cleared because there is nothing left to choose.
    if (plan.format == Format::Xlsx && records > kXlsxRecords) {
        plan.question.clear();
        plan.refusal = QStringLiteral(
                           "列表共有 %1 条记录，超过 Excel 工作簿（.xlsx）最多容纳的 1,048,575 "
                           "条记录，无法导出。")
                           .arg(records);
    }
    return plan;
}

QString fileFilter() { return QStringLiteral("Excel 文件 (*.xls);;Excel 工作簿 (*.xlsx)"); }

const QString& cannotStartText() {
    static const QString text =
        QStringLiteral("无法调用Mircorsoft Excel! \r\n请检查是否安装了Mircorsoft Excel。");
    return text;
}

const QString& writeFailedText() {
    static const QString text = QStringLiteral("导出期间请不要打开正在导出的Excel文件！");
    return text;
}

const QString& headlineText() {
    static const QString text = QStringLiteral("正在导出，请稍候...");
    return text;
}

QString counterText(int count, int current) {
    return QStringLiteral("（共 %1 条，当前第 %2 条）").arg(count).arg(current);
}

// Notes which record stands behind each shown row, so the export keeps this order and number of
// rows. The list itself is held by reference and must outlive the job.
Job::Job(const LicenseList& list, QString target, Format format, QString workFolder)
    : list_(list), target_(std::move(target)), format_(format), workFolder_(std::move(workFolder)) {
    records_.reserve(size_t(list.count()));
    for (int row = 0; row < list.count(); ++row) records_.push_back(list.recordOf(row));
}

Job::~Job() {
    // The writer goes first because its work file lies in the folder, and rmdir removes only an
    // empty one.
    writer_.reset();
    // Only once empty: another export may still be using it.
    if (usedWorkFolder_) QDir().rmdir(workFolder_);
}

void Job::start() {
    // Files of exports that were killed.
    RemoveAbandonedWorkEntries(workFolder_, kWorkbookPrefix, kWorkbookSuffix);
    // The .xls writer puts its rows straight into the target at the end and needs no work folder.
    if (format_ == Format::Xls) {
        writer_ = std::make_unique<XlsWriter>();
        return;
    }
    // Another export ending may remove the folder before this one's file is
    // in it: the folder is then made once more.
    for (int attempt = 1; !writer_; ++attempt) {
        if (!QFileInfo(workFolder_).isDir() && !QDir().mkpath(workFolder_))
            throw WorkbookError(QStringLiteral("无法建立文件夹 %1").arg(workFolder_));
        // Set before the writer is built, so the destructor tidies the folder even when building
        // it fails.
        usedWorkFolder_ = true;
        try {
            writer_ = std::make_unique<OpenXmlWriter>(workFolder_);
        } catch (const WorkbookError&) {
            // A failure with the folder still there has another cause and is passed on at once.
            // With the folder gone, the first attempt is followed by a second, whose failure is
            // passed on in any case.
            if (attempt == 2 || QFileInfo(workFolder_).isDir()) throw;
        }
    }
}

void Job::checkTargetFree() const { ExportTarget::checkFree(target_); }

void Job::openTarget(QSaveFile& out) const { ExportTarget::open(out, target_); }

void Job::run(JobProgress& progress) {
    // Execute calls start() itself, to tell a failed start from a failed write; a caller that did
    // not gets it done here.
    if (!writer_) start();
    const int count = int(records_.size());
    progress.setHeadline(headlineText());
    progress.setCounterVisible(true);
    progress.setBarVisible(true);
    progress.setMaximum(count);

    // A target that cannot be written fails before the first row.
    QSaveFile out(target_);
    openTarget(out);

    writer_->addRow(titles());
    for (int k = 0; k < count; ++k) {
        progress.setCounterText(counterText(count, k + 1));
        progress.unitBoundary();
        // An abort leaves only the loop: the titles and the rows added so far are still saved
        // below.
        if (progress.aborted()) break;
        const std::array<QString, kColumnCount> row = values(list_, records_[size_t(k)]);
        writer_->addRow(row);
        // Counts records without the title row, so after an abort recordsWritten() tells how many
        // the workbook holds.
        ++written_;
        progress.setPosition(k + 1);
    }

    // A failure in save leaves by its exception, so commit is reached only with a complete
    // workbook.
    writer_->save(out);
    ExportTarget::commit(out, target_);
}

void Execute(const LicenseList& list, const QString& workFolder, const ChooseFile& chooseFile,
             const std::function<std::unique_ptr<JobProgress>()>& newProgress) {
    TShare& share = TShare::instance();
    FileDialogRequest request;
    request.save = true;
    request.filter = fileFilter();
    request.suffixFromFilter = true;
    const FileChoice choice = chooseFile(request);
    // An empty path means the dialog was cancelled, and the export ends without a message.
    if (choice.path.isEmpty()) return;

    // The qualified name is needed: the variable being declared already hides the function plan
    // here.
    const Plan plan = ExcelExport::plan(choice.path, list.count());
    // The code from here on relies on ShowWarningAndAbort not returning.
    if (!plan.refusal.isEmpty()) share.ShowWarningAndAbort(plan.refusal, failed());
    if (!plan.question.isEmpty() && !share.Confirm(plan.question, QStringLiteral("确认"), true))
        return;

    // Waiting events are handled before the job is created, so whatever they change in the list
    // comes before the job's snapshot of the rows.
    QCoreApplication::processEvents();
    QThread::msleep(20);

    Job job(list, plan.path, plan.format, workFolder);
    try {
        job.start();
    } catch (const WorkbookError&) {
        share.ShowWarningAndAbort(cannotStartText(), failed());
    }
    // Created only after a successful start, so that a failed start is reported with no progress
    // window open. Being declared after the job, it is destroyed before it.
    const std::unique_ptr<JobProgress> progress = newProgress();
    try {
        job.run(*progress);
    } catch (const WorkbookError&) {
        share.ShowWarningAndAbort(writeFailedText(), failed());
    }
}

}  // namespace ExcelExport
