/*
 * Builds licence histories by running the program's own import, delete, update and upload-marking
 * code, so the rows under test come from real writes. Each write function opens a ChangeBatch,
 * hands it to a LicenseWriter or an ImportMerge, and returns a batch id with which a test can find
 * its history rows. The functions at the end read the register and the history back through the
 * shared helpers `run` and `scalar`. A database error caught by these helpers ends the process, so
 * callers get no error value to check.
 */
#include "tests/support/HistoryFixture.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "core/Share.h"
#include "exchange/ExcelImport.h"
#include "exchange/Merge.h"
#include "exchange/workbook/WorkbookReader.h"
#include "licence/ChangeHistory.h"
#include "licence/LicenseColumns.h"
#include "licence/LicenseEntry.h"
#include "licence/LicenseList.h"
#include "licence/LicenseWriter.h"
#include "licence/ListedRemoval.h"
#include "tests/support/ProgressRecorder.h"
#include "tests/support/WorkbookBytes.h"

namespace HistoryFixture {

namespace {

// The order matters: workbookRow fills its cells by index into this list, for example 5 for 经营方式
// and 11 for 许可证号. Moving a title means changing those indexes too.
const QStringList kTitles = {
    "企业名称",    "注册地址",    "法定代表人",      "企业负责人", "质量负责人", "经营方式",
    "GSP证书编号", "GSP认证日期", "GSP证书有效期至", "经营范围",   "仓库地址",   "许可证号",
    "发证机关",    "发证日期",    "许可期限至",      "是否注销",   "注销日期"};

// Makes a row as wide as the title row; cells that are not assigned stay empty strings.
QStringList workbookRow(const Incoming& record) {
    QStringList cells(kTitles.size());
    cells[0] = record.name;
    cells[1] = record.address;
    cells[5] = QStringLiteral("零售");
    cells[11] = record.number;
    cells[12] = QStringLiteral("北京市食品药品监督管理局");
    return cells;
}

// qFatal does not return, so code after a failed query never runs. The "%s" keeps a percent sign
// in the error text from being read as a format.
void fail(const QSqlQuery& query) { qFatal("%s", qPrintable(query.lastError().text())); }

// Values are bound by position, in list order. The returned query has been executed but stands
// before its first row, so the caller must call next() before reading.
QSqlQuery run(QSqlDatabase& database, const QString& sql, const QVariantList& values = {}) {
    QSqlQuery query(database);
    if (!query.prepare(sql)) fail(query);
    for (const QVariant& value : values) query.addBindValue(value);
    if (!query.exec()) fail(query);
    return query;
}

}  // namespace

qint64 importWorkbook(QSqlDatabase& database, const QString& folder, const QList<Incoming>& records,
                      const QString& fileName) {
    QList<QStringList> rows = {kTitles};
    for (const Incoming& record : records) rows << workbookRow(record);
    const QString path = folder + fileName;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(WorkbookBytes::xlsWithTextRows(rows)) < 0)
        qFatal("cannot write %s", qPrintable(path));
    // Closing flushes the buffered bytes to disk; the reader below opens the same path by itself.
    file.close();
    const WorkbookReadResult read = readFirstWorksheet(path);
    if (read.status != WorkbookReadResult::Ok) qFatal("cannot read %s", qPrintable(path));
    const int titleRow = ExcelTitleRow(read.sheet);
    const auto columns = ExcelImportColumns::find(read.sheet, titleRow);
    if (!columns) qFatal("titles not found");
    {
        // The block destroys the merge and the batch before the history is queried below.
        ChangeBatch batch(database, ChangeBatch::Kind::Import, fileName);
        ProgressRecorder progress;
        // The last callback answers 1 to each clash it is asked about, so the import runs through
        // without an operator.
        ImportMerge merge(
            database, batch, progress, [] {}, [](const THickeyInfo&) { return 1; });
        MergeExcelRows(read.sheet, titleRow, *columns, progress, merge);
        merge.Commit();
    }
    // The id comes from the history table, not from the batch object: an import that wrote no
    // history row would yield the batch of an earlier change, or 0 when the history is empty.
    return newestBatch(database);
}

qint64 deleteListed(QSqlDatabase& database, const QStringList& numbers) {
    LicenseList list;
    list.open(database);
    std::vector<int> records;
    // recordOf turns a position in the list into a record index, and removeListed is given those
    // indexes. A number that no row holds adds nothing, and the check below compares only the rows
    // that were matched.
    for (int row = 0; row < list.count(); ++row)
        if (numbers.contains(list.recordValue(list.recordOf(row), LicenseList::LICENSE_NUM)))
            records.push_back(list.recordOf(row));
    ChangeBatch batch(database, ChangeBatch::Kind::Delete, ChangeBatch::listSource());
    QSqlQuery query(database);
    LicenseWriter writer(query, batch);
    if (removeListed(writer, list, records).removed.size() != records.size())
        qFatal("not every listed row was deleted");
    return batch.id();
}

qint64 saveInEditor(QSqlDatabase& database, const QString& id, const LicenseEntry& entry) {
    ChangeBatch batch(database, ChangeBatch::Kind::Editor, ChangeBatch::editorSource());
    QSqlQuery query(database);
    LicenseWriter(query, batch).update(entry, TShare::instance().NowText(), id);
    return batch.id();
}

qint64 overrideInEditor(QSqlDatabase& database, const QString& editedId, const QString& otherId,
                        const LicenseEntry& entry) {
    ChangeBatch batch(database, ChangeBatch::Kind::EditorOverride, ChangeBatch::editorSource());
    QSqlQuery query(database);
    LicenseWriter writer(query, batch);
    // Both writes share one batch, so they are recorded as a single change. The two ids must
    // differ, or the removal would hit the row just updated.
    writer.update(entry, TShare::instance().NowText(), otherId);
    writer.removeById(editedId);
    return batch.id();
}

qint64 markUploaded(QSqlDatabase& database, const QStringList& numbers) {
    ChangeBatch batch(database, ChangeBatch::Kind::UploadMarking, ChangeBatch::uploadSource());
    // The whole table is read and filtered here, and the row ids are complete before the writer
    // starts changing rows.
    QSqlQuery rows = run(database, QStringLiteral("SELECT rowid, LICENSE_NUM FROM S_license"));
    QList<qint64> rowIds;
    while (rows.next())
        if (numbers.contains(rows.value(1).toString())) rowIds << rows.value(0).toLongLong();
    QSqlQuery query(database);
    LicenseWriter writer(query, batch);
    writer.markUploaded(rowIds);
    return batch.id();
}

// The address is derived from the name: "甲" gives "甲路1号". The other values are fixed, so two
// entries differ only in name, address and number.
LicenseEntry entry(const QString& name, const QString& number) {
    LicenseEntry entry;
    entry.corpName = name;
    entry.regAddress = name + QStringLiteral("路1号");
    entry.corporation = QStringLiteral("王伟");
    entry.principal = QStringLiteral("李芳");
    entry.qualityPrincipal = QStringLiteral("张敏");
    entry.workingMode = QStringLiteral("批发");
    entry.workingScope = QStringLiteral("中成药");
    entry.licenseNum = number;
    entry.monitorOrgName = QStringLiteral("北京市食品药品监督管理局");
    entry.licenseDate = QStringLiteral("2005-03-30");
    entry.licenseEndDate = QStringLiteral("2010-03-29");
    return entry;
}

// The highest HISTORY_ID decides, whatever the batch ids are. An empty history gives 0, since
// scalar then returns an invalid QVariant.
qint64 newestBatch(QSqlDatabase& database) {
    return scalar(database, QStringLiteral("SELECT BATCH_ID FROM S_license_history "
                                           "ORDER BY HISTORY_ID DESC LIMIT 1"))
        .toLongLong();
}

QList<QStringList> registerRows(QSqlDatabase& database) {
    QSqlQuery query =
        run(database, QStringLiteral("SELECT rowid, ") + LicenseColumns::all().join(", ") +
                          " FROM S_license ORDER BY rowid");
    QList<QStringList> rows;
    while (query.next()) {
        QStringList row;
        // The bound is inclusive because rowid takes column 0 and the licence columns follow from
        // 1 to Count. NULL gets its own mark so that it stays distinct from an empty string.
        for (int column = 0; column <= LicenseColumns::Count; ++column)
            row << (query.value(column).isNull() ? QStringLiteral("<NULL>")
                                                 : query.value(column).toString());
        rows << row;
    }
    return rows;
}

int historyRowCount(QSqlDatabase& database) {
    return scalar(database, QStringLiteral("SELECT count(*) FROM S_license_history")).toInt();
}

QVariant scalar(QSqlDatabase& database, const QString& sql, const QVariantList& values) {
    QSqlQuery query = run(database, sql, values);
    return query.next() ? query.value(0) : QVariant();
}

}  // namespace HistoryFixture
