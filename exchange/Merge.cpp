/*
 * Merges incoming records one at a time from the shared ImportRecord into the database and counts
 * what became of each. A record without a clash is inserted; a clashing one is overridden or
 * ignored, by a run-wide answer or by asking. Writes gather uncommitted in the batch, so a
 * database error can take them back, and their counts then move from imported to failed. The
 * summary comes last, because it finishes the batch before it reports.
 */
#include "exchange/Merge.h"

#include <QSqlDatabase>

#include <algorithm>
#include <limits>

#include "core/Clock.h"
#include "core/DatabaseReason.h"
#include "core/Failure.h"
#include "core/JobProgress.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/ImportRecord.h"
#include "exchange/StatementText.h"

namespace {

const QString kNameSeparator = QStringLiteral("   企业名称：");
const QString kStoppedByDatabase = QStringLiteral("数据库出错，导入已中止！");
const QString kLogNotWritten = QStringLiteral("导入失败的记录未能写入日志文件！");

QString recordText(const QString& lead, const THickeyInfo& record) {
    return lead + record.LICENSE_NUM + kNameSeparator + record.CORP_NAME;
}

}  // namespace

QString NullToEmpty(const QString& text) {
    static const QString null = QStringLiteral("NULL");
    // Equal length is what lets the loop index both texts with one i. "nUlL" becomes empty, while
    // "NULLS" and an empty text come back as they are.
    if (text.size() != null.size()) return text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text.at(i).unicode();
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
        if (c != null.at(i).unicode()) return text;
    }
    return QString();
}

ImportMerge::ImportMerge(QSqlDatabase& database, const ChangeBatch& changes, JobProgress& progress,
                         std::function<void()> reopenList, ConflictQuestion askConflict)
    : batch_(database, changes),
      progress_(progress),
      reopenList_(std::move(reopenList)),
      askConflict_(std::move(askConflict)) {
    TSystemInfo& info = TSystemInfo::instance();
    // These answers live in a program-wide object, so without the reset the answers of an earlier
    // import would decide the clashes of this one.
    info.OverrideAll = false;
    info.IgnoreAll = false;
    ImportRecord.clear();
}

bool ImportMerge::RecordClashes(const QString& licenseNum, const QString& corpName) {
    return batch_.clashes(licenseNum, corpName);
}

void ImportMerge::MergeImportedRecord(int& overridden, int& ignored, int& imported,
                                      int& failedCount) {
    const THickeyInfo& record = ImportRecord;
    if (record.CORP_NAME.isEmpty() || record.LICENSE_NUM.isEmpty()) {
        ++ignored;
        progress_.appendLog(QStringLiteral("许可证号或企业名称为空，忽略此记录"));
        return;
    }
    // A DatabaseError thrown here leaves the counters untouched, which is why StopOnDatabaseError
    // adds the record being merged to the failed ones itself.
    if (!RecordClashes(record.LICENSE_NUM, record.CORP_NAME)) {
        const QString& now = nowText();
        QString error;
        if (batch_.insert(record, now, &error)) {
            ++imported;
        } else {
            ++failedCount;
            // The log gets the same SQL and the values built from the same record and time as the
            // failed insert.
            failed(QStringLiteral("导入记录失败！"), ImportBatch::insertSql(),
                   ImportBatch::insertValues(record, now));
        }
        return;
    }
    TSystemInfo& info = TSystemInfo::instance();
    // OverrideAll is looked at first, so it wins if both answers are set. With IgnoreAll alone,
    // override stays false and no question is asked.
    bool override = info.OverrideAll;
    if (!override && !info.IgnoreAll) {
        // Nobody waits behind the question: what is merged is stored first.
        batch_.commit();
        // Only the answer 1 overrides; any other answer ignores this record.
        override = askConflict_(record) == 1;
    }
    if (!override) {
        ++ignored;
        progress_.appendLog(
            recordText(QStringLiteral("许可证号或企业名称有重复，忽略此记录。许可证号："), record));
        return;
    }
    const QString& now = nowText();
    QString error;
    if (batch_.override(record, now, &error)) {
        // An override raises both counts, because imported includes overridden.
        // takeBackUncommitted relies on this when it subtracts.
        ++overridden;
        ++imported;
        progress_.appendLog(
            recordText(QStringLiteral("许可证号或企业名称有重复，覆盖原记录。许可证号："), record));
    } else {
        ++failedCount;
        failed(QStringLiteral("覆盖记录失败！"), ImportBatch::overrideSql(),
               ImportBatch::overrideValues(record, now));
    }
}

const QString& ImportMerge::nowText() {
    // The second is taken from the same clock reading as the text, so the two agree even if the
    // clock moves on after this test. The caller gets a reference to the member, which the next
    // call may change.
    if (Clock::secondsSinceEpoch() != nowSecond_) {
        const QDateTime now = Clock::now();
        nowSecond_ = now.toSecsSinceEpoch();
        nowText_ = TShare::instance().TimeStampText(now);
    }
    return nowText_;
}

void ImportMerge::failed(const QString& what, const QString& sql, const QVariantList& values) {
    try {
        TShare::instance().WriteLog(what + QStringLiteral("SQL：") +
                                    StatementWithValues(sql, values));
    } catch (const Failure& failure) {
        // Only the first reason is kept, and the import goes on; ShowImportSummary shows it after
        // the counts.
        if (logFailure_.isEmpty()) logFailure_ = failure.text();
    }
    progress_.appendLog(recordText(what + QStringLiteral("许可证号："), ImportRecord));
}

void ImportMerge::StopOnDatabaseError(ImportCounters& counters, const QString& engineText) {
    takeBackUncommitted(counters, 1, engineText);
}

void ImportMerge::takeBackUncommitted(ImportCounters& counters, int recordsBeingMerged,
                                      const QString& engineText) {
    const ImportBatch::Uncommitted taken = batch_.rollBack();
    // With 10 imported, 3 of them overrides, a rollback of 4 inserts and 2 overrides during one
    // merge leaves 4 imported and 1 overridden, and adds 4 + 2 + 1 = 7 to failed.
    counters.imported -= taken.inserted + taken.overridden;
    counters.overridden -= taken.overridden;
    counters.failed += taken.inserted + taken.overridden + recordsBeingMerged;
    stoppedByDatabase_ = true;
    const QString text = DatabaseReason::message(kStoppedByDatabase, engineText);
    for (const QString& line : text.split(QLatin1Char('\n'))) progress_.appendLog(line);
    TShare::instance().ShowWarning(text, QStringLiteral("失败"));
}

void ImportMerge::ShowImportSummary(int overridden, int ignored, int imported, int failedCount,
                                    qint64 total) {
    ImportCounters counters{overridden, ignored, imported, failedCount};
    try {
        batch_.finish();
    } catch (const DatabaseError& error) {
        // No record is being merged at this point, so 0 is passed and only the rolled back ones
        // count as failed. The batch is then finished again, after the rollback.
        takeBackUncommitted(counters, 0, error.text());
        batch_.finish();
    }
    // Overridden is not subtracted, being part of imported already. Of 100 records with 60
    // imported, 10 ignored and 5 failed, 25 are unread.
    const qint64 unread =
        std::max<qint64>(0, total - counters.imported - counters.ignored - counters.failed);
    // An abort that comes after the last record was handled leaves nothing unread, so the run
    // still counts as complete.
    const bool stopped = stoppedByDatabase_ || (progress_.aborted() && unread > 0);
    const QString headline =
        stopped ? QStringLiteral("导入已中止！其中：") : QStringLiteral("导入完成！其中：");
    if (progress_.aborted()) progress_.appendLog(QStringLiteral("用户中止"));
    progress_.appendLog(QString());
    progress_.appendLog(headline);
    progress_.appendLog(QStringLiteral("    待导入记录：%1 条").arg(total));
    progress_.appendLog(QStringLiteral("    成功导入：%1 条").arg(counters.imported));
    progress_.appendLog(QStringLiteral("    覆盖记录：%1 条").arg(counters.overridden));
    progress_.appendLog(QStringLiteral("    忽略记录：%1 条").arg(counters.ignored));
    if (stopped) progress_.appendLog(QStringLiteral("    未读取：%1 条").arg(unread));
    // The bar clamps: this is its maximum, whatever the job set.
    progress_.setPosition(std::numeric_limits<qint64>::max());
    QString text = headline + QStringLiteral(
                                  "\r\n\r\n"
                                  "待导入记录：%1 条\r\n"
                                  "成功导入：%2 条\r\n"
                                  "覆盖记录：%3 条\r\n"
                                  "忽略记录：%4 条\r\n"
                                  "导入失败：%5 条")
                                  .arg(total)
                                  .arg(counters.imported)
                                  .arg(counters.overridden)
                                  .arg(counters.ignored)
                                  .arg(counters.failed);
    if (stopped) text += QStringLiteral("\r\n未读取：%1 条").arg(unread);
    TShare& share = TShare::instance();
    share.ShowInfo(text, QStringLiteral("提示"));
    // Shown after the counts, so a daily log that cannot be written never hides the result of the
    // import.
    if (!logFailure_.isEmpty()) {
        progress_.appendLog(kLogNotWritten);
        share.ShowWarning(kLogNotWritten + QStringLiteral("\r\n") + logFailure_,
                          QStringLiteral("失败"));
    }
    if (reopenList_) reopenList_();
}
