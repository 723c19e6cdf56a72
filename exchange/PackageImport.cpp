/*
 * Takes a package from the file choice to the closing summary. Execute checks that the database
 * may be written, asks for the file, holds the program still and opens the progress window.
 * ImportPackage unpacks into a folder of its own, loads the document and sets up the merge, then
 * ImportPackageItems passes the items through the shared ImportRecord one by one. A full disk or
 * an unreadable document ends the run before the merge exists, so no record has been written by
 * then.
 */
#include "exchange/PackageImport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include "core/Failure.h"
#include "core/FreedMemory.h"
#include "core/JobProgress.h"
#include "core/Modal.h"
#include "core/RegisterSchema.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/ImportFolder.h"
#include "exchange/ImportRecord.h"
#include "exchange/ImportSetup.h"
#include "exchange/Merge.h"
#include "exchange/package/PackageFields.h"
#include "exchange/package/XmlForImport.h"
#include "licence/ChangeHistory.h"

namespace PackageImport {

QString fileFilter() { return QStringLiteral("unc 文件(*.unc;*.zip) (*.unc *.zip);;所有文件 (*)"); }

QString readFailedText(const QString& packagePath) {
    return QStringLiteral("数据文件格式不正确！请重新选择导入文件。发生错误的文件为：\r") +
           QDir::toNativeSeparators(QFileInfo(packagePath).absoluteFilePath());
}

QString diskFullText(const QString& packagePath) {
    return QStringLiteral(
               "磁盘空间不足，无法解开数据文件！请清理数据文件夹所在的磁盘后重新导入。"
               "发生错误的文件为：\r") +
           QDir::toNativeSeparators(QFileInfo(packagePath).absoluteFilePath());
}

void Execute(const ImportSetup& setup) {
    // Declared first and so destroyed last, after the window, the hold and everything the import
    // used are gone.
    const FreedMemoryReturn freedMemoryReturn;
    QSqlDatabase database = setup.database;
    // Asked before the dialog, so the operator does not choose a file for an import that cannot be
    // stored.
    if (const QString refusal = RegisterSchema::writeRefusal(database); !refusal.isEmpty())
        TShare::instance().ShowWarningAndAbort(refusal, QStringLiteral("失败"));
    FileDialogRequest request;
    request.folder = ImportFolder();
    request.filter = fileFilter();
    const QString path = setup.chooseFile(request);
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    // Remembered before the import starts, so the next dialog opens there even if this package
    // fails.
    RememberImportFolder(path);

    // Taken before the window is opened and, by the reverse order of destruction, released only
    // after the window is gone.
    const std::shared_ptr<void> hold = setup.holdStill();
    const std::unique_ptr<JobWindow> window = setup.openWindow();
    JobProgress& progress = window->progress();
    TSystemInfo& info = TSystemInfo::instance();
    info.OverrideAll = false;
    info.IgnoreAll = false;
    progress.setHeadline(QStringLiteral("预处理..."));
    progress.setBarVisible(false);
    window->showNow();
    ImportPackage(path, progress, database, setup.reopenList, setup.askConflict,
                  DefaultUnpackLimits(info.AppFolder()));
}

void ImportPackage(const QString& packagePath, JobProgress& progress, QSqlDatabase& database,
                   std::function<void()> reopenList, const ConflictQuestion& askConflict,
                   const UnpackLimits& limits) {
    TShare& share = TShare::instance();
    // Goes with tmp.xml and everything unpacked when the import ends.
    const PackageRunFolder runFolder;
    progress.appendLog(QStringLiteral("正在预处理，请稍等..."));
    const UnpackResult unpacked = UnpackDataFile(packagePath, runFolder.path(), progress, limits);
    if (unpacked.diskFull) {
        progress.appendLog(QStringLiteral("磁盘空间不足"));
        share.ShowWarningAndAbort(diskFullText(packagePath), QStringLiteral("失败"));
    }

    progress.appendLog(QStringLiteral("读入数据..."));
    TXMLForImportDATAType data;
    try {
        data = LoadPackageData(unpacked.dataFile, &progress);
    } catch (const Failure&) {
        // The document is deleted before the warning is shown; the rest of the run folder goes
        // when the abort unwinds.
        unlink(QFile::encodeName(unpacked.dataFile).constData());
        progress.appendLog(QStringLiteral("读入数据出错"));
        share.ShowWarningAndAbort(readFailedText(packagePath), QStringLiteral("失败"));
    }

    // Must be declared before the merge, so that it outlives it: the merge may still commit while
    // the run unwinds.
    const ChangeBatch changes(database, ChangeBatch::Kind::Import,
                              QFileInfo(packagePath).fileName());
    ImportMerge merge(database, changes, progress, std::move(reopenList), askConflict);
    ImportPackageItems(std::move(data), progress, merge);
}

ImportCounters ImportPackageItems(TXMLForImportDATAType data, JobProgress& progress,
                                  ImportMerge& merge) {
    ImportCounters counters;
    progress.appendLog(QStringLiteral("开始导入..."));
    progress.setHeadline(QStringLiteral("正在导入，请稍候..."));
    progress.setCounterVisible(true);
    progress.setBarVisible(true);
    const int total = data.Count();
    progress.setMaximum(total);
    // The first arg fills %1 and leaves %2 for the loop. With 120 items and i = 4 the text reads
    // "（共 120 条，当前第 5 条）".
    const QString counter = QStringLiteral("（共 %1 条，当前第 %2 条）").arg(total);
    for (int i = 0; i < total; ++i) {
        progress.unitBoundary();
        progress.setCounterText(counter.arg(i + 1));
        // Tested before the item is read, so an abort never cuts a merge in half, and this item
        // counts as unread.
        if (progress.aborted()) break;
        const TXMLForImportCorpDetailType item = data.CorpDetail(i);
        if (!PackageFields::hasKey(item)) {
            progress.appendLog(QStringLiteral("许可证号或企业名称为空，忽略此记录"));
            progress.setPosition(i);
            ++counters.ignored;
            continue;
        }
        // The merge takes no record as an argument but reads this shared buffer, so it must be
        // filled before each call. Each record gets a new Id.
        PackageFields::fill(item, TShare::instance().NewId(), ImportRecord);
        try {
            merge.MergeImportedRecord(counters);
        } catch (const DatabaseError& error) {
            merge.StopOnDatabaseError(counters, error.text());
            // Leaves the loop, not the function: the summary below still runs and reports the run
            // as stopped.
            break;
        }
        progress.setPosition(i);
    }
    data = TXMLForImportDATAType();
    merge.ShowImportSummary(counters, total);
    return counters;
}

}  // namespace PackageImport
