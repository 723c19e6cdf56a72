/*
 * Tests the export of the licence list to .xls and .xlsx, from the choice of a format to the
 * finished file. Content values pair stored licences with the sheet rows they should give; a
 * Fixture stores them, opens the list and lends the work folder. A Job is started first, which
 * prepares its files, and then run with a ProgressRecorder that can also abort or interfere at a
 * chosen unit. Results are read back with xlrd, and contents() also uses LibreOffice if it is
 * there. Later tests cover failures, exports running side by side, a new import, and the whole
 * command.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "core/Dispatch.h"
#include "core/Dm.h"
#include "core/FileLock.h"
#include "core/SystemInfo.h"
#include "exchange/ExcelExport.h"
#include "exchange/ExcelImport.h"
#include "exchange/Merge.h"
#include "exchange/workbook/WorkbookError.h"
#include "exchange/workbook/WorkbookReader.h"
#include "licence/ChangeHistory.h"
#include "licence/LicenseColumns.h"
#include "licence/LicenseList.h"
#include "register/OverrideOrIgnore.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ProgressRecorder.h"
#include "tests/support/TestFolder.h"
#include "tests/support/WorkbookReaders.h"

using ExcelExport::Format;

namespace {

using Licence = QMap<QString, QVariant>;
using Sheet = QList<QStringList>;

// Stores the rows in one transaction, since a commit for each of up to 65,536 rows would be very
// slow. A failed insert ends the program, as a test on half the rows would mean nothing.
void insert(const QList<Licence>& licences) {
    QSqlDatabase& db = TfrmDm::opened().adoConn;
    db.transaction();
    QSqlQuery query(db);
    QStringList marks;
    for (int i = 0; i < LicenseColumns::all().size(); ++i) marks << "?";
    query.prepare("INSERT INTO S_license (" + LicenseColumns::all().join(',') + ") VALUES (" +
                  marks.join(',') + ")");
    for (const Licence& licence : licences) {
        // A column missing from the map is bound as a null text. That lets a test leave out
        // IS_LOGOUT and so tell NULL from 0.
        for (const QString& column : LicenseColumns::all())
            query.addBindValue(licence.value(column, QVariant(QMetaType::fromType<QString>())));
        if (!query.exec()) qFatal("%s", qPrintable(query.lastError().text()));
    }
    db.commit();
}

// What the sheet row of a licence holds, worked out from the stored values.
QStringList expectedRow(const Licence& licence) {
    // The order of the sheet's columns. It has to match ExcelExport::titles(), because rows are
    // compared cell by cell.
    const QStringList columns = {
        "CORP_NAME",         "REG_ADDRESS",      "CORPORATION",   "PRINCIPAL",
        "QUALITY_PRINCIPAL", "WORKING_MODE",     "WORKING_SCOPE", "STOREHOUSE_ADDRESS",
        "LICENSE_NUM",       "MONITOR_ORG_NAME", "LICENSE_DATE",  "LICENSE_START_DATE",
        "LICENSE_END_DATE",  "GSP_NUM",          "GSP_DATE",      "GSP_END_DATE",
        "IS_LOGOUT",         "LOGOUT_DATE"};
    QStringList row;
    for (const QString& column : columns) {
        QString text = licence.value(column).toString();
        // The limit counts GBK bytes, two for a Chinese character: the 1,500 characters in
        // values() are 3,000 bytes and are cut to 1,024 characters.
        if (column == "WORKING_SCOPE") text = LicenseList::cutToGbkBytes(text, 2048);
        // This limit counts UTF-16 units, not bytes, so 2,048 Chinese characters fit.
        if (column == "STOREHOUSE_ADDRESS") text = text.left(2048);
        // NULL and 0 read as "否", 1 as "是", and another number such as 2 gives an empty cell.
        if (column == "IS_LOGOUT") {
            const QVariant v = licence.value(column);
            text = v.isNull() || v.toString() == "0" ? "否" : v.toString() == "1" ? "是" : "";
        }
        // A cell holds at most 32,767 units, so the cut comes last, after the limits of single
        // columns.
        row << LicenseList::cutToUnits(text, 32767);
    }
    while (!row.isEmpty() && row.last().isEmpty()) row.removeLast();
    return row;
}

// Repeats the alphabet from a starting letter: letters(4, 25) gives "zabc". Different seeds keep
// texts of the same length apart.
QString letters(int size, int seed) {
    QString text;
    for (int i = 0; i < size; ++i) text += QChar(u'a' + (seed + i) % 26);
    return text;
}

QString suffix(Format format) { return format == Format::Xls ? ".xls" : ".xlsx"; }

// Pairs what goes into the register with what must come out in the sheet, along with the filter
// and sort to apply between the two.
struct Content {
    QList<Licence> licences;
    LicenseFilter filter;
    // Below zero means that Fixture::open() does not sort and the list keeps its own order.
    int sortField = -1;
    Sheet rows;  // below the titles
};

// Bytes of the string table before the first value: its counts and the titles.
int titleBytes() {
    // Eight bytes for the two counts, then for each title a 3-byte header and two bytes for each
    // character. A title of four characters adds 3 + 2 * 4 = 11.
    int bytes = 8;
    for (const QString& title : ExcelExport::titles()) bytes += 3 + 2 * int(title.size());
    return bytes;
}

Content filteredAndSorted() {
    Content c;
    c.licences = {{{"ID", "1"}, {"CORP_NAME", "乙药店"}, {"LICENSE_NUM", "京AA1"}},
                  {{"ID", "2"}, {"CORP_NAME", "甲药店"}, {"LICENSE_NUM", "京AA2"}},
                  {{"ID", "3"}, {"CORP_NAME", "丙药房"}, {"LICENSE_NUM", "京AA3"}},
                  {{"ID", "4"}, {"CORP_NAME", "丁药店"}, {"LICENSE_NUM", "京BB4"}}};
    // Licence 2 is newer than licence 1. Unsorted, the list shows the newest first, which would
    // give 2, 1; the expected 1, 2 therefore proves that the sort was applied.
    for (Licence& l : c.licences) l["LAST_UPDATE_TIME"] = "2007-03-30 10:00:0" + l["ID"].toString();
    // Each part of the filter drops one row: licence 3 is a "药房" and not a "药店", and licence 4 has
    // "BB" in its number. Licences 1 and 2 remain.
    c.filter.corpName = "药店";
    c.filter.licenseNum = "AA";
    c.sortField = LicenseList::LICENSE_NUM;
    c.rows = {expectedRow(c.licences[0]), expectedRow(c.licences[1])};
    return c;
}

Content values() {
    Content c;
    const QString scope = QString(1500, QChar(u'药'));  // 3,000 GBK bytes
    // Licences a to d go through the states of IS_LOGOUT: 0, 1, missing and 2. Licence e holds
    // texts that a spreadsheet might take for something else, such as the formula "=1+1", the
    // number 00123 or the escape "_x0041_"; they must come back exactly as texts.
    c.licences = {
        {{"ID", "a"}, {"CORP_NAME", "注销0"}, {"IS_LOGOUT", 0}, {"WORKING_SCOPE", scope}},
        {{"ID", "b"}, {"CORP_NAME", "注销1"}, {"IS_LOGOUT", 1}, {"STOREHOUSE_ADDRESS", "一$$二"}},
        {{"ID", "c"}, {"CORP_NAME", "注销NULL"}},
        {{"ID", "d"}, {"CORP_NAME", "注销2"}, {"IS_LOGOUT", 2}},
        {{"ID", "e"},
         {"CORP_NAME", "O'Brien \"引号\" & <尖括号>"},
         {"REG_ADDRESS", "一行\r\n二行"},
         {"CORPORATION", "=1+1"},
         {"LICENSE_NUM", "00123"},
         {"LICENSE_DATE", "2007-03-30"},
         {"PRINCIPAL", "😀€\u00A0\uE000"},
         {"QUALITY_PRINCIPAL", "_x0041_"},
         {"GSP_NUM", "1e5"},
         {"LOGOUT_DATE", "TRUE"}},
        // Longer than a cell holds, a surrogate pair across the limit.
        {{"ID", "f"},
         {"CORP_NAME", "很长的地址"},
         {"REG_ADDRESS", QString(32766, QChar(u'址')) + "😀" + QString(8000, QChar(u'b'))}},
    };
    // Falling times, 50 for the first licence down to 45 for the sixth, make the newest-first list
    // show them in the order written above.
    for (int i = 0; i < c.licences.size(); ++i)
        c.licences[i]["LAST_UPDATE_TIME"] = QString("2007-03-30 10:00:%1").arg(50 - i);
    for (const Licence& l : c.licences) c.rows << expectedRow(l);
    return c;
}

// Texts no spreadsheet program types: control characters, NUL, the two
// non-characters, escape-like literals.
Content controlCharacters() {
    Content c;
    // NUL is added as a QChar because a C string literal would end there. The texts that look like
    // escapes must stay literal and not be decoded into the characters they seem to name.
    c.licences = {{{"ID", "n"},
                   {"CORP_NAME", QString("前") + QChar(0) + "后"},
                   {"REG_ADDRESS", QString("\x01\x08\x0B\x0C\x1B\x1F\x7F")},
                   {"CORPORATION", QString("tab\there")},
                   {"PRINCIPAL", QString("a") + QChar(0xFFFE) + QChar(0xFFFF) + "b"},
                   {"QUALITY_PRINCIPAL", QString("_x0000_ _x001F_ _xD800_")},
                   {"WORKING_MODE", QString(" 前后空格 ")},
                   {"LICENSE_NUM", QString("\n")}}};
    c.rows << expectedRow(c.licences[0]);
    return c;
}

// The first value fills the string table's record but for `left` bytes.
Content splitAcross(int left) {
    Content c;
    // A record of the .xls format holds up to 8,224 bytes. Taking off the counts and titles, this
    // value's own 3-byte header and the bytes to spare leaves the length of the filler, whose
    // plain letters take one byte each. With 1 or 2 bytes left the next text's 3-byte header does
    // not fit; with 4 there is room for the header and one byte more.
    const QString filler = letters(8224 - titleBytes() - 3 - left, left);
    c.licences = {{{"ID", "s"},
                   {"CORP_NAME", filler},
                   {"REG_ADDRESS", letters(30, 1)},
                   {"CORPORATION", "法定代表人甲"},
                   {"WORKING_SCOPE", QString(1000, QChar(u'药'))}}};
    c.rows << expectedRow(c.licences[0]);
    return c;
}

// Counted cell by cell, the two long columns come to 1,300 * (1,024 + 2,048) characters of two
// bytes, or 7,987,200 bytes. That is above the 7,340,032 which contents() asks of the .xls file,
// so shortening these texts can break that check.
Content overSevenMegabytes() {
    Content c;
    for (int i = 0; i < 1300; ++i) {
        const QString n = QString::number(i);
        // The time falls with i and is padded to six digits, 100000 and then 099999, so that it
        // also falls when compared as text. Both long texts are longer than their cuts at 1,024
        // and 2,048 characters, so the number at their end does not reach the sheet.
        c.licences << Licence{
            {"ID", n},
            {"CORP_NAME", "企业" + n},
            {"LAST_UPDATE_TIME", QString("2007-03-30 %1").arg(100000 - i, 6, 10, QChar('0'))},
            {"WORKING_SCOPE", QString(1100, QChar(u'药' + i % 50)) + n},
            {"STOREHOUSE_ADDRESS", QString(2100, QChar(u'库' + i % 40)) + n},
            {"MONITOR_ORG_NAME", "北京市药品监督管理局"},
            {"IS_LOGOUT", i % 2}};
        c.rows << expectedRow(c.licences.last());
    }
    return c;
}

// Bundles an open register, the list on it and the path of a work folder. The register is declared
// before the list, so it is there first and goes last. Only one can be alive at a time where the
// code reaches the database through TfrmDm::opened().
class Fixture {
public:
    // Only names the work folder and does not create it; that is left to the job or to a test that
    // wants it there beforehand.
    Fixture() { work_ = reg_.folder().file("exporttemp"); }
    const TestFolder& folder() const { return reg_.folder(); }
    QString work() const { return work_; }
    // The rows must be stored before the list is opened, and the filter and sort are applied to
    // the open list. Call it once for a fixture, as a second call would insert the same licences
    // again.
    LicenseList& open(const Content& c) {
        insert(c.licences);
        list_.open(TfrmDm::opened().adoConn);
        list_.setFilter(c.filter);
        if (c.sortField >= 0) list_.sort(c.sortField, Qt::AscendingOrder);
        return list_;
    }
    LicenseList& list() { return list_; }

private:
    TestRegister reg_;
    QString work_;
    LicenseList list_;
};

Sheet withTitles(const Sheet& rows) { return Sheet{ExcelExport::titles()} + rows; }

// Holds an exclusive lock on the file from another process until destroyed.
class LockHolder {
public:
    explicit LockHolder(const QString& path) {
        // The shell prints its word only once flock has the lock, so the first output tells that
        // the file is held. Waiting just for the process to start would be too early.
        process_.start("flock", {"-x", path, "sh", "-c", "echo locked; sleep 60"});
        process_.waitForReadyRead(10000);
    }
    ~LockHolder() {
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
};

// Hidden entries are listed too, so a forgotten lock or temporary file shows up in the
// comparisons. The names come sorted, which makes two listings comparable.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Every stored row but the columns an import makes anew, ordered by licence number.
QList<QStringList> storedRows() {
    QSqlQuery query(TfrmDm::opened().adoConn);
    query.exec(LicenseColumns::selectAll() + " ORDER BY LICENSE_NUM");
    QList<QStringList> rows;
    while (query.next()) {
        QStringList row;
        // Each value carries its column name, which makes a failed comparison readable and lets
        // importsAgain() blank one column by its name.
        for (const QString& column : LicenseColumns::all())
            if (column != "ID" && column != "STATUS" && column != "LAST_UPDATE_TIME")
                row << column + "=" + query.value(column).toString();
        rows << row;
    }
    return rows;
}

}  // namespace

class ExcelExportTest : public QObject {
    Q_OBJECT
private slots:
    void contents_data() {
        QTest::addColumn<Content>("content");
        QTest::addColumn<Format>("format");
        // Each content is run in both formats, which makes 14 rows. The split contents are shaped
        // by the records of the .xls format, and .xlsx must give the same texts.
        const QList<std::pair<const char*, Content>> cases = {
            {"filtered and sorted", filteredAndSorted()},
            {"values", values()},
            {"control characters", controlCharacters()},
            {"1 byte left", splitAcross(1)},
            {"2 bytes left", splitAcross(2)},
            {"4 bytes left", splitAcross(4)},
            {"over 7 MB", overSevenMegabytes()},
        };
        for (const auto& [name, content] : cases)
            for (Format format : {Format::Xls, Format::Xlsx})
                QTest::newRow(qPrintable(QString(name) + suffix(format))) << content << format;
    }
    void contents() {
        QFETCH(Content, content);
        QFETCH(Format, format);
        Fixture fixture;
        LicenseList& list = fixture.open(content);
        const QString path = fixture.folder().file("导出" + suffix(format));
        ProgressRecorder progress;
        {
            // The job lives in a block of its own because the checks further down expect the work
            // folder to be gone, and clearing it may wait until the job is destroyed.
            ExcelExport::Job job(list, path, format, fixture.work());
            // start() prepares the export and run() writes it; the tests call them in this order,
            // once for each job.
            job.start();
            job.run(progress);
            QCOMPARE(job.recordsWritten(), content.rows.size());
        }
        QCOMPARE(progress.headline(), QStringLiteral("正在导出，请稍候..."));
        QCOMPARE(progress.maximum(), content.rows.size());
        QCOMPARE(progress.position(), content.rows.size());
        // Both numbers in the text are the same, since after the last record the current one
        // equals the total.
        QCOMPARE(progress.counterText(),
                 QStringLiteral("（共 %1 条，当前第 %1 条）").arg(content.rows.size()));
        // One unit of progress for each record; the title row is not counted.
        QCOMPARE(progress.units(), content.rows.size());
        // Only the .xls file is measured, as .xlsx is a compressed archive and comes out much
        // smaller.
        if (QTest::currentDataTag() == QStringLiteral("over 7 MB.xls"))
            QVERIFY(QFileInfo(path).size() > 7 * 1024 * 1024);

        const SheetRead xlrd = readWithXlrd(path);
        QVERIFY2(xlrd.ok, qPrintable(xlrd.error));
        QCOMPARE(xlrd.sheetNames, QStringList{"Sheet1"});
        QVERIFY2(xlrd.notText.isEmpty(), qPrintable(xlrd.notText.join(' ')));
        // One row more than the records, for the titles. The size is checked before the loop,
        // which indexes both lists by the same number.
        QCOMPARE(xlrd.rows.size(), content.rows.size() + 1);
        const Sheet expected = withTitles(content.rows);
        for (int r = 0; r < expected.size(); ++r) QCOMPARE(xlrd.rows[r], expected[r]);
        // Nothing is left in the work folder or beside the file.
        QVERIFY(!QFileInfo::exists(fixture.work()));
        QCOMPARE(filesIn(fixture.folder().path()).filter("导出"),
                 QStringList{"导出" + suffix(format)});

        // Placed after the xlrd checks, so that these have already passed or failed and a missing
        // LibreOffice skips just the second reading.
        if (!libreOfficeAvailable()) QSKIP("LibreOffice is not installed");
        const SheetRead office = readWithLibreOffice(path);
        QVERIFY2(office.ok, qPrintable(office.error));
        QCOMPARE(office.rows.size(), expected.size());
        for (int r = 0; r < expected.size(); ++r) {
            QStringList row = expected[r];
            // CSV ends lines with LF alone inside a cell as LibreOffice reads
            // them; from an .xls it turns NUL into "?".
            for (QString& cell : row) cell.replace("\r\n", "\n").replace(QChar(0), u'?');
            QStringList got = office.rows[r];
            for (QString& cell : got) cell.replace("\r\n", "\n").replace(QChar(0), u'?');
            QCOMPARE(got, row);
        }
    }

    void abortAfterFifthRecord_data() {
        QTest::addColumn<Format>("format");
        QTest::newRow("xls") << Format::Xls;
        QTest::newRow("xlsx") << Format::Xlsx;
    }
    void abortAfterFifthRecord() {
        QFETCH(Format, format);
        Fixture fixture;
        Content content = overSevenMegabytes();
        // Nine licences are stored while the expected rows stay at their full number; only the
        // first five of them are used.
        content.licences = content.licences.mid(0, 9);
        LicenseList& list = fixture.open(content);
        const QString path = fixture.folder().file("abort" + suffix(format));
        ExcelExport::Job job(list, path, format, fixture.work());
        job.start();
        ProgressRecorder progress;
        // Units are counted one for each record, so an abort at the sixth unit with five records
        // written means that the progress is reported before the record goes out.
        progress.abortAfterUnits(6);
        job.run(progress);
        QCOMPARE(job.recordsWritten(), 5);
        const SheetRead read = readWithXlrd(path);
        QVERIFY2(read.ok, qPrintable(read.error));
        // An aborted export still leaves a complete workbook, with the titles and the five records
        // finished before the abort.
        QCOMPARE(read.rows, withTitles(content.rows.mid(0, 5)));
    }

    // What a write failure does to an existing file of the chosen name and
    // to the folder: nothing.
    void failures_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<Format>("format");
        for (Format format : {Format::Xls, Format::Xlsx}) {
            QTest::newRow(qPrintable("missing folder" + suffix(format))) << "missing" << format;
            QTest::newRow(qPrintable("held file" + suffix(format))) << "held" << format;
            QTest::newRow(qPrintable("LibreOffice lock" + suffix(format))) << "lockfile" << format;
            QTest::newRow(qPrintable("held at the end" + suffix(format))) << "late" << format;
            QTest::newRow(qPrintable("a folder of that name" + suffix(format)))
                << "folder" << format;
            QTest::newRow(qPrintable("the register itself" + suffix(format)))
                << "register" << format;
            QTest::newRow(qPrintable("folder removed meanwhile" + suffix(format)))
                << "removed" << format;
        }
    }
    // Each obstacle spoils the target in its own way and run() must throw. Afterwards the
    // register, the operator's file and the list of names in the folder are compared with copies
    // taken before.
    void failures() {
        QFETCH(QString, obstacle);
        QFETCH(Format, format);
        Fixture fixture;
        LicenseList& list = fixture.open(values());
        const QString name = "held" + suffix(format);
        QString path = fixture.folder().file(name);
        // Written for each obstacle, also for those where the export is sent to a different path,
        // so that there is always a file whose content must survive.
        fixture.folder().writeFile(name, "the operator's file");
        if (obstacle == "missing") path = fixture.folder().file("missing/" + name);
        if (obstacle == "folder") {
            QDir(fixture.folder().path()).mkdir("a folder");
            path = fixture.folder().file("a folder");
        }
        // LibreOffice marks an open document with a file named ".~lock.", the document's name and
        // "#" beside it. The export must respect it although no lock is set on the document
        // itself.
        if (obstacle == "lockfile")
            fixture.folder().writeFile(".~lock." + name + "#", ",someone,host,01.01.2007;");
        // Here the chosen file is the database that the list itself comes from; overwriting it
        // would destroy the register.
        if (obstacle == "register") path = fixture.folder().file("data.mdb");
        if (obstacle == "removed") {
            QDir(fixture.folder().path()).mkdir("gone");
            path = fixture.folder().file("gone/" + name);
        }
        const QByteArray registerBytes = fixture.folder().readFile("data.mdb");
        std::unique_ptr<LockHolder> holder;
        if (obstacle == "held") holder = std::make_unique<LockHolder>(path);
        // Taken after the obstacle is set up, so the obstacle's own files count as part of the
        // state that must not change.
        const QStringList before = filesIn(fixture.folder().path());

        {
            ExcelExport::Job job(list, path, format, fixture.work());
            job.start();
            ProgressRecorder progress;
            // The file is free when the export begins and is locked from the third unit on, so the
            // obstacle has to be noticed again when the finished workbook is put in place.
            if (obstacle == "late")
                progress.onUnit([&](int unit) {
                    if (unit == 3) holder = std::make_unique<LockHolder>(path);
                });
            // The target folder vanishes at the third unit, after the early checks have already
            // passed.
            if (obstacle == "removed")
                progress.onUnit([&](int unit) {
                    if (unit == 3) QDir(fixture.folder().file("gone")).removeRecursively();
                });
            // The throw must come from run(). start() stands outside the macro, so for these
            // obstacles it has to succeed.
            QVERIFY_THROWS_EXCEPTION(WorkbookError, job.run(progress));
            // The obstacles present from the beginning must stop the export before its first
            // record; the two that appear on the way can come after some records.
            if (obstacle != "late" && obstacle != "removed") QCOMPARE(job.recordsWritten(), 0);
        }
        holder.reset();
        // The test removed this folder itself, so it is put back; otherwise the listing would
        // differ from the earlier one for that reason alone.
        if (obstacle == "removed") QDir(fixture.folder().path()).mkdir("gone");
        QCOMPARE(fixture.folder().readFile("data.mdb"), registerBytes);
        QCOMPARE(fixture.folder().readFile(name), QByteArray("the operator's file"));
        QCOMPARE(filesIn(fixture.folder().path()), before);
    }

    // A list searched down to nothing (the command is then off) still makes
    // a sound workbook of the titles; so does a name with spaces and "#".
    void titlesOnly_data() {
        QTest::addColumn<Format>("format");
        QTest::newRow("xls") << Format::Xls;
        QTest::newRow("xlsx") << Format::Xlsx;
    }
    void titlesOnly() {
        QFETCH(Format, format);
        Fixture fixture;
        Content content = values();
        // No licence has this name, so the list is open but shows nothing, and the sheet must hold
        // the title row alone.
        content.filter.corpName = "没有这个企业";
        LicenseList& list = fixture.open(content);
        const QString path = fixture.folder().file("空 #1 列表" + suffix(format));
        ExcelExport::Job job(list, path, format, fixture.work());
        job.start();
        ProgressRecorder progress;
        job.run(progress);
        QCOMPARE(readWithXlrd(path).rows, withTitles({}));
    }

    void unusableWorkFolder() {
        Fixture fixture;
        LicenseList& list = fixture.open(values());
        fixture.folder().writeFile("exporttemp", "in the way");
        ExcelExport::Job job(list, fixture.folder().file("a.xlsx"), Format::Xlsx, fixture.work());
        // Already start() must fail here, while the obstacles in failures() show up only in run().
        // The command relies on this difference to report the problem without opening a progress
        // window.
        QVERIFY_THROWS_EXCEPTION(WorkbookError, job.start());
        QCOMPARE(fixture.folder().readFile("exporttemp"), QByteArray("in the way"));
    }

    // Two exports at once over the one work folder (two operators sharing the
    // data folder): neither touches the other's workbook, and the first to
    // end does not take the folder away from the other.
    void twoExportsAtOnce() {
        Fixture fixture;
        LicenseList& list = fixture.open(values());
        QDir().mkpath(fixture.work());
        const QString othersFile = fixture.work() + "/export.xlsx";
        // A file from elsewhere with the plain name "export.xlsx". The job has to pick a name of
        // its own and may not remove the folder while this file is in it.
        fixture.folder().writeFile("exporttemp/export.xlsx", "another export");
        {
            ExcelExport::Job job(list, fixture.folder().file("a.xlsx"), Format::Xlsx,
                                 fixture.work());
            job.start();
            ProgressRecorder progress;
            job.run(progress);
        }
        QCOMPARE(fixture.folder().readFile("exporttemp/export.xlsx"), QByteArray("another export"));
        // Clears the folder by hand so that the second half begins without one. rmdir() removes
        // only an empty folder.
        QFile::remove(othersFile);
        QDir().rmdir(fixture.work());

        // Held by pointer so that the first job can be destroyed while the second is still waiting
        // to run.
        auto first = std::make_unique<ExcelExport::Job>(list, fixture.folder().file("first.xlsx"),
                                                        Format::Xlsx, fixture.work());
        ExcelExport::Job second(list, fixture.folder().file("second.xlsx"), Format::Xlsx,
                                fixture.work());
        // Both are started before either runs, so for a time two work files lie side by side in
        // the one folder.
        first->start();
        second.start();
        {
            ProgressRecorder progress;
            first->run(progress);
        }
        // Destroying the first job clears up after it. The second one runs only afterwards and
        // would fail if its file or the folder had gone too.
        first.reset();
        ProgressRecorder progress;
        second.run(progress);
        QCOMPARE(readWithXlrd(fixture.folder().file("first.xlsx")).rows, withTitles(values().rows));
        QCOMPARE(readWithXlrd(fixture.folder().file("second.xlsx")).rows,
                 withTitles(values().rows));
    }

    // An export killed part way leaves its work file, which no running
    // export holds: the next export removes it, and leaves alone the file
    // another running export holds.
    void filesOfKilledExportsGoAtTheNextExport_data() {
        QTest::addColumn<Format>("format");
        QTest::newRow("xls") << Format::Xls;
        QTest::newRow("xlsx") << Format::Xlsx;
    }
    void filesOfKilledExportsGoAtTheNextExport() {
        QFETCH(Format, format);
        Fixture fixture;
        LicenseList& list = fixture.open(values());
        QDir().mkpath(fixture.work());
        fixture.folder().writeFile("exporttemp/export-1-killed.xlsx", "half a workbook");
        fixture.folder().writeFile("exporttemp/export-2-running.xlsx", "being written");
        fixture.folder().writeFile("exporttemp/kept.txt", "not an export's");
        // The lock alone tells the two leftovers apart: both have names of the kind a job uses,
        // but only this one is held by a process.
        const LockHolder running(fixture.work() + "/export-2-running.xlsx");
        {
            ExcelExport::Job job(list, fixture.folder().file("a" + suffix(format)), format,
                                 fixture.work());
            job.start();
            const QStringList during = filesIn(fixture.work());
            // For .xlsx these are the held file, kept.txt and the job's own work file, 3 in all.
            // For .xls there is no work file at this point, so 2 remain.
            QCOMPARE(during.size(), format == Format::Xlsx ? 3 : 2);
            QVERIFY(!during.contains("export-1-killed.xlsx"));
            ProgressRecorder progress;
            job.run(progress);
        }
        // The folder itself stays because it is not empty. The file with a foreign name is left
        // alone even though nobody holds it.
        QCOMPARE(filesIn(fixture.work()), (QStringList{"export-2-running.xlsx", "kept.txt"}));
        QCOMPARE(fixture.folder().readFile("exporttemp/export-2-running.xlsx"),
                 QByteArray("being written"));
        QCOMPARE(readWithXlrd(fixture.folder().file("a" + suffix(format))).rows,
                 withTitles(values().rows));
    }

    // The running export's own file is held for the whole export.
    void ownFileIsHeldWhileTheExportRuns() {
        Fixture fixture;
        LicenseList& list = fixture.open(values());
        ExcelExport::Job job(list, fixture.folder().file("a.xlsx"), Format::Xlsx, fixture.work());
        job.start();
        // Looked up between start() and run(), when the work file already exists and is the only
        // one in the folder.
        const QStringList files = filesIn(fixture.work());
        QCOMPARE(files.size(), 1);
        QVERIFY(files[0].startsWith("export-") && files[0].endsWith(".xlsx"));
        const QString own = fixture.work() + "/" + files[0];
        QVERIFY(FileLock::isInUse(own));
        ProgressRecorder progress;
        // Asks again at each unit, so a hold dropped and taken anew between records would have a
        // chance to be seen.
        progress.onUnit([&](int) { QVERIFY(FileLock::isInUse(own)); });
        job.run(progress);
        // Still the one file: libxlsxwriter wrote the workbook into it.
        QVERIFY(FileLock::isInUse(own));
    }

    // A list changed while the job runs (sorted, searched) does not change
    // what is written: the rows as shown when it started.
    void snapshot() {
        Fixture fixture;
        const Content content = filteredAndSorted();
        LicenseList& list = fixture.open(content);
        const QString path = fixture.folder().file("snapshot.xls");
        ExcelExport::Job job(list, path, Format::Xls, fixture.work());
        job.start();
        ProgressRecorder progress;
        // Clears the filter and turns the order round at every record. A job that read the live
        // list would then write other rows, among them the two licences that the filter hides.
        progress.onUnit([&](int) {
            list.setFilter({});
            list.sort(LicenseList::CORP_NAME, Qt::DescendingOrder);
        });
        job.run(progress);
        QCOMPARE(readWithXlrd(path).rows, withTitles(content.rows));
    }

    // A workbook exported here imports again with every value kept, but the
    // start of the licence period, which the import leaves empty.
    void importsAgain_data() {
        QTest::addColumn<Format>("format");
        QTest::newRow("xls") << Format::Xls;
        QTest::newRow("xlsx") << Format::Xlsx;
    }
    void importsAgain() {
        QFETCH(Format, format);
        QList<Licence> licences;
        for (int i = 0; i < 40; ++i) {
            const QString n = QString::number(i);
            // The licence number is padded to seven digits, 京AA0000007 for 7, so that it is unique
            // and sorts as text in the order of i. storedRows() orders by it, since the import
            // gives out new IDs.
            licences << Licence{
                {"ID", n},
                {"CORP_NAME", "北京康泰大药房第" + n + "分店"},
                {"REG_ADDRESS", "北京市朝阳区建国路" + n + "号"},
                {"CORPORATION", "王伟"},
                {"PRINCIPAL", "李芳"},
                {"QUALITY_PRINCIPAL", "张娜"},
                {"WORKING_MODE", i % 2 ? "零售" : "批发(非法人)"},
                {"WORKING_SCOPE", "中成药、化学药制剂、抗生素制剂、生化药品"},
                {"STOREHOUSE_ADDRESS", "北京市朝阳区人民路1号$$北京市海淀区长安街" + n + "号"},
                {"LICENSE_NUM", QString("京AA%1").arg(i, 7, 10, QChar('0'))},
                {"MONITOR_ORG_NAME", "北京市食品药品监督管理局"},
                {"LICENSE_DATE", "2007-03-30"},
                {"LICENSE_START_DATE", "2007-03-30"},
                {"LICENSE_END_DATE", "2012-03-29"},
                {"STATUS", 1},
                {"LAST_UPDATE_TIME", "2007-03-30 10:00:00"},
                {"GSP_NUM", "A-BJ-07-" + n},
                {"GSP_DATE", "2006-05-01"},
                {"GSP_END_DATE", "2011-04-30"},
                {"IS_LOGOUT", i % 3 == 0 ? 1 : 0},
                {"LOGOUT_DATE", i % 3 == 0 ? "2008-01-01" : ""}};
        }
        // Lies outside both fixtures, because the workbook has to outlast the first register,
        // whose folder goes with its fixture.
        QTemporaryDir outside;
        const QString path = outside.filePath("register" + suffix(format));
        QList<QStringList> exported;
        {
            // The block closes the first register before the second is opened; from then on
            // TfrmDm::opened() means the new one.
            Fixture fixture;
            Content content;
            content.licences = licences;
            LicenseList& list = fixture.open(content);
            ExcelExport::Job job(list, path, format, fixture.work());
            job.start();
            ProgressRecorder progress;
            job.run(progress);
            exported = storedRows();
        }
        // Blanks the whole entry of the one column that the import leaves empty, so that the rest
        // can be compared as it is.
        for (QStringList& row : exported)
            row.replaceInStrings(QRegularExpression("^LICENSE_START_DATE=.*"),
                                 "LICENSE_START_DATE=");

        Fixture fixture;
        MessageRecorder boxes;
        const WorkbookReadResult workbook = readFirstWorksheet(path);
        QCOMPARE(workbook.status, WorkbookReadResult::Ok);
        // The title row is found first, then the columns by their titles, and both are handed to
        // the import. So this also checks that the exported titles are ones the import recognises.
        const int titleRow = ExcelTitleRow(workbook.sheet);
        const auto columns = ExcelImportColumns::find(workbook.sheet, titleRow);
        QVERIFY(columns.has_value());
        ProgressRecorder progress;
        // Opened before the merge, which is given it and writes under it; it has to live until the
        // import is over.
        const ChangeBatch changes(TfrmDm::opened().adoConn, ChangeBatch::Kind::Import,
                                  QFileInfo(path).fileName());
        ImportMerge merge(
            TfrmDm::opened().adoConn, changes, progress, [] {}, AskOverrideOrIgnore);
        const ImportCounters counters =
            ImportExcelRows(workbook.sheet, titleRow, *columns, progress, merge);
        // The second register starts empty and the 40 licence numbers differ, so nothing should
        // clash and every row counts as imported.
        QCOMPARE(counters.imported, licences.size());
        QCOMPARE(storedRows(), exported);
    }

    // The limits are the sheet sizes less the title row: 65,536 - 1 = 65,535 records for .xls and
    // 1,048,576 - 1 = 1,048,575 for .xlsx. The rows sit on both sides of each limit.
    void plan_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<qint64>("records");
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("refuses");
        QTest::newRow("xls") << "/a/b.xls" << qint64(65535) << Format::Xls << "/a/b.xls" << false
                             << false;
        // The suffix is recognised in either case and the path keeps the operator's spelling.
        QTest::newRow("XLSX") << "/a/b.XLSX" << qint64(65536) << Format::Xlsx << "/a/b.XLSX"
                              << false << false;
        // An unknown suffix means .xls and is left on the name as typed.
        QTest::newRow("other suffix")
            << "/a/b.txt" << qint64(3) << Format::Xls << "/a/b.txt" << false << false;
        QTest::newRow("xls too long")
            << "/a/b.xls" << qint64(65536) << Format::Xlsx << "/a/b.xlsx" << true << false;
        // A name without a suffix is planned as .xls at first, so it leads to the question too,
        // and ".xlsx" is added to it.
        QTest::newRow("no suffix too long")
            << "/a/b" << qint64(65536) << Format::Xlsx << "/a/b.xlsx" << true << false;
        QTest::newRow("xlsx at the limit")
            << "/a/b.xlsx" << qint64(1048575) << Format::Xlsx << "/a/b.xlsx" << false << false;
        QTest::newRow("xlsx too long")
            << "/a/b.xlsx" << qint64(1048576) << Format::Xlsx << "/a/b.xlsx" << false << true;
        // Too long for both formats: the refusal comes at once, without first asking about a
        // change to .xlsx.
        QTest::newRow("xls far too long")
            << "/a/b.xls" << qint64(2000000) << Format::Xlsx << "/a/b.xlsx" << false << true;
    }
    void plan() {
        QFETCH(QString, chosen);
        QFETCH(qint64, records);
        QFETCH(Format, format);
        QFETCH(QString, path);
        QFETCH(bool, asks);
        QFETCH(bool, refuses);
        const ExcelExport::Plan plan = ExcelExport::plan(chosen, records);
        QCOMPARE(plan.format, format);
        QCOMPARE(plan.path, path);
        QCOMPARE(!plan.question.isEmpty(), asks);
        QCOMPARE(!plan.refusal.isEmpty(), refuses);
        // The question names the number of records as plain digits and the limit with a thousands
        // separator, so 65536 and "65,535" appear side by side.
        if (asks) {
            QVERIFY(plan.question.contains(QString::number(records)));
            QVERIFY(plan.question.contains("65,535"));
        }
        if (refuses) QVERIFY(plan.refusal.contains("1,048,575"));
    }

    // The command's course: dialog, question, start, window, failures.
    void execute_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("windows");
        QTest::newRow("cancel") << ""
                                << "" << QStringList{} << 0;
        QTest::newRow("xls") << "a.xls"
                             << "" << QStringList{} << 1;
        QTest::newRow("xlsx") << "a.xlsx"
                              << "" << QStringList{} << 1;
        // The failure comes while the job starts, so a message is shown and no progress window is
        // opened.
        QTest::newRow("work folder blocked")
            << "a.xlsx"
            << "work" << QStringList{ExcelExport::cannotStartText()} << 0;
        // The job can start, so the window opens once and the message comes from the writing.
        QTest::newRow("missing folder") << "missing/a.xls"
                                        << "" << QStringList{ExcelExport::writeFailedText()} << 1;
    }
    void execute() {
        QFETCH(QString, chosen);
        QFETCH(QString, obstacle);
        QFETCH(QStringList, messages);
        QFETCH(int, windows);
        Fixture fixture;
        LicenseList& list = fixture.open(values());
        if (obstacle == "work") fixture.folder().writeFile("exporttemp", "");
        FileChooser chooser;
        // A null text stands for a cancelled dialog.
        chooser.answerNext(chosen.isEmpty() ? QString() : fixture.folder().file(chosen));
        MessageRecorder boxes;
        int opened = 0;
        // Dispatch turns the exceptions into message boxes, so the recorder sees what the operator
        // would see.
        Dispatch([&] {
            // The file dialog and the progress window are handed in as functions. Here the window
            // is a recorder, and the lambda counts how often one is asked for.
            ExcelExport::Execute(list, fixture.work(), Modal::chooseFileAndFilter, [&] {
                ++opened;
                return std::make_unique<ProgressRecorder>();
            });
        });
        QCOMPARE(chooser.requests().size(), 1);
        const FileDialogRequest& request = chooser.requests().first();
        QVERIFY(request.save);
        QCOMPARE(request.filter, QStringLiteral("Excel 文件 (*.xls);;Excel 工作簿 (*.xlsx)"));
        QVERIFY(request.suffixFromFilter);
        QCOMPARE(boxes.texts(), messages);
        for (const MessageBoxRequest& box : boxes.boxes())
            QCOMPARE(box.caption, QStringLiteral("失败"));
        QCOMPARE(opened, windows);
        // A file is expected if one was chosen and no message came up. On the next line an empty
        // choice must count as not written, whatever the folder's path says, hence the second
        // condition there.
        const bool written = messages.isEmpty() && !chosen.isEmpty();
        QCOMPARE(QFileInfo::exists(fixture.folder().file(chosen)) && !chosen.isEmpty(), written);
        if (written)
            QCOMPARE(readWithXlrd(fixture.folder().file(chosen)).rows, withTitles(values().rows));
    }

    // More records than an .xls sheet holds: the operator is asked whether to
    // write an .xlsx workbook instead; the list is never cut.
    void beyondXlsRows_data() {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("exists");
        QTest::newRow("yes") << QMessageBox::Yes << false;
        QTest::newRow("yes, replacing") << QMessageBox::Yes << true;
        QTest::newRow("no") << QMessageBox::No << false;
    }
    void beyondXlsRows() {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, exists);
        Fixture fixture;
        Content content;
        // One record more than an .xls sheet can take below its titles.
        for (int i = 0; i < 65536; ++i)
            content.licences << Licence{{"ID", QString::number(i)},
                                        {"CORP_NAME", QString("企业%1").arg(i, 5, 10, QChar('0'))},
                                        {"LAST_UPDATE_TIME", "2007-03-30 10:00:00"}};
        LicenseList& list = fixture.open(content);
        if (exists) fixture.folder().writeFile("big.xlsx", "old");
        FileChooser chooser;
        chooser.answerNext(fixture.folder().file("big.xls"));
        MessageRecorder boxes;
        // Queued before the command runs, because the question is asked in the middle of it.
        boxes.answerNext(answer);
        Dispatch([&] {
            ExcelExport::Execute(list, fixture.work(), Modal::chooseFileAndFilter,
                                 [] { return std::make_unique<ProgressRecorder>(); });
        });
        QCOMPARE(boxes.boxes().size(), 1);
        const MessageBoxRequest& question = boxes.boxes().first();
        QCOMPARE(question.caption, QStringLiteral("确认"));
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(question.text.contains("65536"));
        QVERIFY(question.text.contains("65,535"));
        // The operator must see the new name, ending in .xlsx, since it is not the one chosen in
        // the dialog.
        QVERIFY(
            question.text.contains(QDir::toNativeSeparators(fixture.folder().file("big.xlsx"))));
        // The dialog asked about big.xls, so only this question can warn that big.xlsx already
        // exists and would be replaced.
        QCOMPARE(question.text.contains("已存在"), exists);
        QVERIFY(!QFileInfo::exists(fixture.folder().file("big.xls")));
        // After No there is neither a new file nor a change to an old one. The empty bytes stand
        // for a file that is not there.
        if (answer == QMessageBox::No) {
            QCOMPARE(fixture.folder().readFile("big.xlsx"),
                     exists ? QByteArray("old") : QByteArray());
            return;
        }
        const SheetRead read = readWithXlrd(fixture.folder().file("big.xlsx"));
        QVERIFY2(read.ok, qPrintable(read.error));
        // All 65,536 records and the titles, so nothing was cut at the limit of the old format.
        QCOMPARE(read.rows.size(), 65537);
        // Seventeen cells, because the last filled column is IS_LOGOUT at index 16; the logout
        // date after it is empty and drops off. The records have no IS_LOGOUT value, which reads
        // as "否".
        QStringList last(17);
        // The name is taken from the list and not worked out, because the records share one time
        // and the test does not assume how the list orders them.
        last[0] = list.value(65535, LicenseList::CORP_NAME);
        last[16] = QStringLiteral("否");
        QCOMPARE(read.rows.last(), last);
    }
};

QTEST_MAIN(ExcelExportTest)
#include "excel_export_test.moc"
