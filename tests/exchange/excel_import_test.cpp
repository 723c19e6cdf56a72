/*
 * Runs the Excel import as an operator would, from the main window's action to the summary box,
 * and checks the boxes, the progress log, the counters and the rows that end up in S_license.
 * Workbooks come from fixtures, from libxlsxwriter or from hand-built bytes, and child processes
 * play the other programs that lock or write the same files. A Window object sets up the register,
 * the fixed clock, a scripted file chooser and a recorder for message boxes. An import runs to its
 * end inside one call, so dialog answers and box callbacks must be set before it starts. One test
 * skips the window and calls the row merge directly, to abort at an exact row.
 */
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <xlsxwriter.h>
#include <zip.h>

#include <functional>
#include <memory>

#include <unistd.h>

#include "core/Clock.h"
#include "core/Dm.h"
#include "core/FileLock.h"
#include "core/SystemInfo.h"
#include "exchange/ExcelImport.h"
#include "exchange/ImportFolder.h"
#include "exchange/workbook/WorkbookReader.h"
#include "licence/ChangeHistory.h"
#include "register/ImportProgress.h"
#include "register/Main.h"
#include "register/OverrideOrIgnore.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/ProgressRecorder.h"
#include "tests/support/TestFolder.h"
#include "tests/support/WorkbookBytes.h"

namespace {

// Derived from the source path that the compiler puts into __FILE__, so the fixtures are read from
// the source tree. A relative path is resolved against the working directory at program start.
const QString kFixtures = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/fixtures/import/";
// The moment the clock is fixed to. The import test expects it back as the text 2007-03-30
// 10:20:30 in LAST_UPDATE_TIME.
const QDateTime kNow(QDate(2007, 3, 30), QTime(10, 20, 30));

// Column titles in sheet order. Other code here relies on the positions: 0 is the company name, 5
// the working mode, 6 the GSP number, 9 the scope and 11 the licence number, so a title may not be
// moved without changing those indexes.
const QStringList kTitles = {
    "企业名称",    "注册地址",    "法定代表人",      "企业负责人", "质量负责人", "经营方式",
    "GSP证书编号", "GSP认证日期", "GSP证书有效期至", "经营范围",   "仓库地址",   "许可证号",
    "发证机关",    "发证日期",    "许可期限至",      "是否注销",   "注销日期"};

// One record with just the name, the number and a working mode filled. The other cells stay empty
// strings, which writeXlsx() leaves out of the sheet altogether.
QStringList licenceRow(const QString& name, const QString& number) {
    QStringList cells(kTitles.size());
    cells[0] = name;
    cells[11] = number;
    cells[5] = QStringLiteral("零售");
    return cells;
}

// A workbook written by libxlsxwriter: worksheets of text cells, and chart
// sheets where asked.
struct Sheet {
    // Row by row, cell by cell from column 0. An empty list or a list of empty strings leaves a
    // blank row in the sheet.
    QList<QStringList> rows;
    // Zero-based sheet row where rows[0] is put: with 3, the first entry lands in the fourth row
    // and three blank rows stand above it.
    int firstRow = 0;
};
// Chart sheets are added before the worksheets and so come first in the workbook. With an empty
// `sheets` and a positive `chartSheets` the workbook has no worksheet to read.
void writeXlsx(const QString& path, const QList<Sheet>& sheets, int chartSheets = 0) {
    lxw_workbook* workbook = workbook_new(QFile::encodeName(path).constData());
    for (int i = 0; i < chartSheets; ++i) {
        lxw_chartsheet* chartsheet = workbook_add_chartsheet(workbook, nullptr);
        lxw_chart* chart = workbook_add_chart(workbook, LXW_CHART_COLUMN);
        // The values are a literal array, so the chart refers to no worksheet and also works in a
        // workbook without one.
        chart_add_series(chart, nullptr, "={1,2,3}");
        chartsheet_set_chart(chartsheet, chart);
    }
    for (const Sheet& sheet : sheets) {
        lxw_worksheet* worksheet = workbook_add_worksheet(workbook, nullptr);
        for (int r = 0; r < sheet.rows.size(); ++r)
            for (int c = 0; c < sheet.rows[r].size(); ++c)
                if (!sheet.rows[r][c].isEmpty())
                    worksheet_write_string(worksheet, lxw_row_t(sheet.firstRow + r), lxw_col_t(c),
                                           sheet.rows[r][c].toUtf8().constData(), nullptr);
    }
    // Closing is what writes the file and frees the workbook. A failure ends the whole test
    // program, so no test takes a file that was never written for one that the import refused.
    if (workbook_close(workbook) != LXW_NO_ERROR) qFatal("cannot write %s", qPrintable(path));
}

// Replaces a text inside one part of a ZIP archive.
void replaceInPart(const QString& path, const char* part, const QByteArray& from,
                   const QByteArray& to) {
    // Reads the whole part into memory, replaces the text and puts the result back under the same
    // index. The part must exist, as the results of the lookups are not checked.
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), 0, &error);
    zip_stat_t stat;
    zip_stat(archive, part, 0, &stat);
    // zip_stat() reports the uncompressed size, which is what zip_fread() delivers.
    QByteArray bytes(qsizetype(stat.size), '\0');
    zip_file_t* file = zip_fopen(archive, part, 0);
    zip_fread(file, bytes.data(), stat.size);
    zip_fclose(file);
    bytes.replace(from, to);
    // libzip takes ownership of this buffer (the last argument of zip_source_buffer() is 1) and
    // releases it with free(), so it must come from malloc(). It also has to outlive this block of
    // calls, because the data is read only when zip_close() writes the archive.
    auto* copy = static_cast<char*>(malloc(size_t(bytes.size())));
    memcpy(copy, bytes.constData(), size_t(bytes.size()));
    zip_source_t* source = zip_source_buffer(archive, copy, zip_uint64_t(bytes.size()), 1);
    zip_file_replace(archive, zip_uint64_t(zip_name_locate(archive, part, 0)), source, 0);
    if (zip_close(archive) != 0) qFatal("cannot rewrite %s", qPrintable(path));
}

// A .xls built byte by byte: the 17 titles and one record, or that workbook
// damaged as `damage` says.
enum class Damage { None, PasswordProtected, StringIndexOutOfRange, RecordPastTheStream };
// Cells hold no text but an index into a shared string table. The table has 19 entries: 0 to 16
// are the titles, 17 is the company name and 18 the licence number.
QByteArray builtXls(Damage damage) {
    using namespace WorkbookBytes;
    QStringList strings = kTitles;
    strings << QStringLiteral("天津药店") << QStringLiteral("津AA1");
    // The table starts with two counts, the uses of strings and the distinct strings. Each string
    // is used once here, so both are 19.
    QByteArray sst = u32(std::uint32_t(strings.size())) + u32(std::uint32_t(strings.size()));
    for (const QString& text : strings) sst += biff8String(text, true);
    QByteArray cells;
    // Title c stands in column c and is entry c of the table, so one number serves for both.
    for (int c = 0; c < kTitles.size(); ++c) cells += labelSst(0, c, std::uint32_t(c));
    cells += labelSst(1, 0, 17);
    // The valid indexes end at 18, so 99 points past the table while the rest of the workbook
    // stays well formed.
    cells += labelSst(1, 11, damage == Damage::StringIndexOutOfRange ? 99 : 18);
    // A NUMBER record claiming more bytes than the stream has left.
    if (damage == Damage::RecordPastTheStream)
        cells += u16(0x0203) + u16(4000) + QByteArray(20, '\0');
    BiffWorkbook workbook;
    // Only the extra record is added to the globals. Strings and cells stay as readable as in the
    // sound workbook, so the refusal has to come from the record itself.
    if (damage == Damage::PasswordProtected)
        workbook.globals = record(0x002F, u16(1) + u16(1) + u16(1) + QByteArray(48, '\x5a'));
    workbook.afterSheets = record(0x00FC, sst);
    workbook.sheets << BiffSheet{QStringLiteral("Sheet1"), {}, 0, 0x0010, cells};
    QByteArray stream = workbook.build();
    // The BIFF stream sits in a compound file under the name "Workbook". The file from
    // encryptedXlsx() is a compound file too, but has no stream of that name.
    CompoundBuilder file;
    file.addStream(QStringLiteral("Workbook"), stream);
    return file.build();
}

// An Excel 2.1 to 4.0 file: a bare BIFF stream with its BOF.
QByteArray oldBiff(int bofType) {
    using namespace WorkbookBytes;
    // The record number of the BOF tells the old formats apart, so the same body serves as BIFF2
    // with 0x0009, BIFF3 with 0x0209 and BIFF4 with 0x0409.
    return record(std::uint16_t(bofType), u16(0) + u16(0x0010)) +
           record(0x0004,
                  u16(0) + u16(0) + u16(0) + u8(0) + u8(0) + u8(0) + u8(4) + QByteArray("企业")) +
           record(0x000A, {});
}

// An encrypted .xlsx: a compound file with the encryption streams, no workbook.
QByteArray encryptedXlsx() {
    WorkbookBytes::CompoundBuilder file;
    // The contents of both streams are filler. The file can be recognised as encrypted by the
    // stream names only.
    file.addStream(QStringLiteral("EncryptionInfo"), QByteArray(200, '\1'));
    file.addStream(QStringLiteral("EncryptedPackage"), QByteArray(5000, '\2'));
    return file.build();
}

// A missing fixture ends the test program at once. Returning empty bytes instead would look like
// an unreadable workbook, which several tests expect to be refused.
QByteArray fixture(const QString& name) {
    QFile file(kFixtures + name);
    if (!file.open(QIODevice::ReadOnly)) qFatal("no fixture %s", qPrintable(name));
    return file.readAll();
}

// A process that keeps the file open, and with a write lock on it when asked.
struct OtherProgram {
    QProcess process;
    // Returns once the other program is seen to have the file, or after about ten seconds without
    // a sign of it. The file must exist before this is called, and the object must live until the
    // import is over.
    OtherProgram(const QString& path, bool lock) {
        // flock runs `sleep 60` while it holds an exclusive lock. The shell in the other branch
        // gets the path as $0, opens it on descriptor 3 and only then prints "open", so that
        // output proves the file is open.
        if (lock)
            process.start(QStringLiteral("flock"), {QStringLiteral("-x"), path,
                                                    QStringLiteral("sleep"), QStringLiteral("60")});
        else
            process.start(
                QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("exec 3<\"$0\"; echo open; sleep 60"), path});
        process.waitForStarted();
        QDeadlineTimer patience(10000);
        // flock prints nothing when it has the lock, so the lock itself is polled. QTest::qWait()
        // keeps the event loop running between the looks.
        if (lock)
            while (!FileLock::isInUse(path) && !patience.hasExpired()) QTest::qWait(10);
        else
            process.waitForReadyRead(10000);
    }
    ~OtherProgram() {
        process.kill();
        process.waitForFinished();
    }
};

// First column of the first row, read over the program's own connection. A statement that fails or
// yields no row gives an invalid QVariant, which toInt() turns into 0 and toString() into an empty
// string.
QVariant scalar(const QString& sql) {
    QSqlQuery query(TfrmDm::instance()->adoConn);
    if (!query.exec(sql) || !query.next()) return QVariant();
    return query.value(0);
}

// Uses the program's own connection and therefore also counts rows of a transaction that is still
// open. committedRows() counts without them.
int storedRows() { return scalar(QStringLiteral("SELECT count(*) FROM S_license")).toInt(); }

// The rows another program sees: what is committed.
int committedRows() {
    int rows = -1;
    {
        // The inner block destroys the query and the database object before removeDatabase() is
        // called. Qt warns that the connection is still in use if either is alive then.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "committed");
        other.setDatabaseName(TSystemInfo::instance().DatabasePath());
        QSqlQuery query(other);
        if (other.open() && query.exec(QStringLiteral("SELECT count(*) FROM S_license")) &&
            query.next())
            rows = query.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("committed"));
    return rows;
}

// Another program writing the same data.mdb (Python's sqlite3 module, waiting
// at most a second for a lock): runs the statements; empty when they ran,
// else what went wrong.
QString anotherProgramRuns(const QStringList& statements) {
    // isolation_level=None puts the module in autocommit mode, so each statement is committed by
    // itself. The short timeout turns a lock that the import still holds into an error text
    // instead of a long wait.
    static const QString script = QStringLiteral(
        "import sqlite3, sys\n"
        "c = sqlite3.connect(sys.argv[1], timeout=1, isolation_level=None)\n"
        "for s in sys.argv[2:]: c.execute(s)\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), script, TSystemInfo::instance().DatabasePath()} +
                     statements);
    // Also taken when python3 cannot be started, so a missing interpreter is reported as a failure
    // and not as a successful write.
    if (!python.waitForFinished(30000)) return QStringLiteral("no answer");
    // A Python exception gives exit code 1 and its traceback on stderr. That text is returned, so
    // a failed comparison in a test prints the reason.
    if (python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0) return QString();
    return QString::fromUtf8(python.readAllStandardError()).trimmed();
}

// ID, name and number are random, so the statement can run twice in one test without the second
// row clashing with the first.
const QString kAnotherRow = QStringLiteral(
    "INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, STATUS) VALUES "
    "(lower(hex(randomblob(16))), '别处写的药店' || random(), '别处' || random(), 0)");

// Another program holding a lock on the database until it is destroyed: the
// write lock, or a read lock (an open read transaction), which keeps a
// commit from being made.
struct LockHolder {
    QProcess python;
    // For the write lock BEGIN IMMEDIATE is enough, as it takes the lock at once. A plain BEGIN
    // takes none, so the read case also runs a SELECT, and its transaction then stays open with
    // the read lock.
    explicit LockHolder(bool write) {
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sqlite3, sys\n"
                                     "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                     "if sys.argv[2] == 'write': c.execute('BEGIN IMMEDIATE')\n"
                                     "else: c.execute('BEGIN'); c.execute("
                                     "'SELECT count(*) FROM S_license').fetchall()\n"
                                     "print('locked', flush=True)\n"
                                     "sys.stdin.read()\n"),
                      TSystemInfo::instance().DatabasePath(),
                      write ? QStringLiteral("write") : QStringLiteral("read")});
        // The script prints "locked" after its statements have run, so the lock is held when the
        // constructor returns. It then blocks on reading stdin and keeps the connection open.
        if (!python.waitForReadyRead(20000)) qWarning("the lock holder did not start");
    }
    ~LockHolder() {
        // The end of input lets the script run out, and its exit gives up the lock. It is killed
        // only if that takes longer than ten seconds, and the second wait makes sure it is gone
        // before the test goes on.
        python.closeWriteChannel();
        if (!python.waitForFinished(10000)) python.kill();
        python.waitForFinished();
    }
};

// topLevelWidgets() lists hidden windows too, so null means that the progress window no longer
// exists, not merely that it is out of sight. verifyWorking() relies on this.
QWidget* progressWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("frmImportProgress")) return widget;
    return nullptr;
}

// What the operator saw of one box.
struct Box {
    MessageBoxRequest request;
    QStringList progressLog;  // the progress window's log when the box opened
    // Text of the "current record of so many" label. It is empty when no progress window was open,
    // and also when no record had been reached.
    QString counter;
};

// Members are destroyed in reverse order of declaration, so `main` goes first and the register it
// works on last. Keep `reg` at the top and `main` at the bottom. The message handler holds `this`,
// so the object must stay where it was created.
struct Window {
    TestRegister reg;
    FileChooser files;
    DialogDriver dialogs;
    // In the order in which they opened. A test that imports twice either clears the list in
    // between or counts the boxes of both runs.
    QList<Box> boxes;
    // Called at each box, after it is recorded.
    std::function<void(const MessageBoxRequest&)> onBox;
    std::unique_ptr<TfrmMain> main;

    Window() {
        // The clock, the settings and the message handler are put in place before the main window
        // is built, so whatever the window does while it opens already meets them.
        Clock::setNow(kNow);
        TSystemInfo& info = TSystemInfo::instance();
        info.SetIp(info.DefaultUploadUrl());
        info.SetZoneCode(QStringLiteral("11010500"));
        info.SetMonitorOrgName(QStringLiteral("北京市食品药品监督管理局"));
        // Runs in place of a box and answers OK, so no box waits for a click. The box is recorded
        // first and `onBox` called afterwards, so a callback finds the current box as the last one
        // in `boxes`.
        Modal::setMessageHandler([this](const MessageBoxRequest& request) {
            Box box{request, {}, {}};
            // Null for a box raised before the progress window exists, such as a refused file. Log
            // and counter then stay empty.
            if (auto* progress = qobject_cast<TfrmImportProgress*>(progressWindow())) {
                box.progressLog = progress->LogLines();
                box.counter = control<QLabel>(*progress, "Label2")->text();
            }
            boxes << box;
            if (onBox) onBox(request);
            return QMessageBox::Ok;
        });
        main = std::make_unique<TfrmMain>();
        main->show();
        if (!QTest::qWaitForWindowExposed(main.get())) qWarning("main window not shown");
    }
    // Handler and clock are shared by the whole process. The handler would otherwise keep a
    // pointer to this destroyed object, and the next test would inherit the fixed time.
    ~Window() {
        Modal::setMessageHandler({});
        Clock::useSystemTime();
    }
    // Gives the path only; nothing is created. Tests use it for files they write by other means,
    // or that must not exist.
    QString file(const QString& name) const { return reg.folder().file(name); }
    QString put(const QString& name, const QByteArray& bytes) const {
        reg.folder().writeFile(name, bytes);
        return file(name);
    }
    // The path must be queued before the action is triggered, because the chooser asks for it
    // during trigger(). An empty path stands for a cancelled chooser. A disabled action ignores
    // trigger(), so a command left switched off by an earlier run shows up as missing boxes.
    void import(const QString& path) {
        files.answerNext(path);
        control<QAction>(*main, "actImportExcel")->trigger();
    }
    // Everything back as it was before the command.
    void verifyWorking() const {
        // A failing QVERIFY leaves this method only. The test is marked as failed, but the caller
        // carries on with its next line.
        QVERIFY(control<QAction>(*main, "actImportExcel")->isEnabled());
        QVERIFY(!main->LongJobRunning());
        QVERIFY(main->centralWidget()->isEnabled());
        QVERIFY(!progressWindow());
    }
};

// The path is part of the message, with native separators, so callers must pass the same path they
// gave to import().
QString openFailure(const QString& path) {
    return QStringLiteral("打开 Excel 文件失败！\r\n如果在其它地方打开了 ") +
           QDir::toNativeSeparators(path) +
           QStringLiteral(" 则请关闭，\r\n或检查文件格式是否正确！");
}

}  // namespace

// A slot with a twin ending in _data runs once for each row of that table and reads the columns
// with QFETCH. A failed check returns from the slot, so clean-up that must happen belongs in
// destructors or scope guards.
class ExcelImportTest : public QObject {
    Q_OBJECT
private slots:
    void cancelOrNoFileDoesNothing_data();
    void cancelOrNoFileDoesNothing();
    void importsAWorkbook_data();
    void importsAWorkbook();
    void secondRunOverridesAllOnTheFirstAnswer();
    void abortStopsBeforeTheNextRow();
    void abortBeforeRowM_data();
    void abortBeforeRowM();
    void refused_data();
    void refused();
    void titleRowOnly();
    void titlesBelowBlankRowsAndInAnyCase();
    void openInAnotherProgramIsRead();
    void refusalIsLoggedWithItsReason_data();
    void refusalIsLoggedWithItsReason();
    void beingWrittenIsRefused_data();
    void beingWrittenIsRefused();
    void readableAndUnwrittenImports_data();
    void readableAndUnwrittenImports();
    void longCellsAreStoredWhole();
    void fullSheetOfRecords();
    void anotherProgramWritesWhileTheRunWaits();
    void unwritableLogStopsNothing();
    void databaseErrorStopsTheRun_data();
    void databaseErrorStopsTheRun();
    void failedListReReadStillPaints();
    void controlCharactersLeaveTheKeys();
};

void ExcelImportTest::cancelOrNoFileDoesNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("cancelled") << "";
    QTest::newRow("no such file") << "missing.xls";
    // The path exists but is a folder, which the test creates first. It must be treated like a
    // missing file, without a message.
    QTest::newRow("a folder") << "log";
}

void ExcelImportTest::cancelOrNoFileDoesNothing() {
    QFETCH(QString, name);
    Window w;
    QDir(w.reg.folder().path()).mkpath(QStringLiteral("log"));
    w.import(name.isEmpty() ? QString() : w.file(name));
    QVERIFY(w.boxes.isEmpty());
    // One request shows that the chooser really opened. Without this check the test would also
    // pass if the command did nothing at all.
    QCOMPARE(w.files.requests().size(), 1);
    QCOMPARE(w.files.requests().first().filter,
             QStringLiteral("Excel 文件 (*.xls);;Excel 工作簿 (*.xlsx);;所有文件 (*)"));
    QVERIFY(!w.files.requests().first().save);
    w.verifyWorking();
}

void ExcelImportTest::importsAWorkbook_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("xls") << "licences.xls";
    QTest::newRow("xlsx") << "licences.xlsx";
}

void ExcelImportTest::importsAWorkbook() {
    QFETCH(QString, name);
    Window w;
    const QString path = w.put(name, fixture(name));
    // Two sides of the same memory are checked below: the chooser must open in /srv/earlier, and
    // after the import the remembered folder must be that of the workbook just read.
    RememberImportFolder(QStringLiteral("/srv/earlier/licences.xls"));
    w.import(path);
    // The five records are made up of three that are stored and two without a number or name,
    // which are ignored: 3 + 2 = 5.
    QCOMPARE(w.boxes.size(), 1);
    const Box& box = w.boxes.first();
    QCOMPARE(box.request.caption, QStringLiteral("提示"));
    QCOMPARE(box.request.owner, QStringLiteral("frmImportProgress"));
    QCOMPARE(box.request.text, QStringLiteral("导入完成！其中：\r\n\r\n待导入记录：5 条\r\n"
                                              "成功导入：3 条\r\n覆盖记录：0 条\r\n"
                                              "忽略记录：2 条\r\n导入失败：0 条"));
    QCOMPARE(box.counter, QStringLiteral("（共 5 条，当前第 5 条）"));
    // The log has one line for each ignored record, an empty line and then the summary. The count
    // of failures appears in the box even when it is 0, but not here.
    QCOMPARE(
        box.progressLog,
        QStringList({"许可证号或企业名称为空，忽略此记录", "许可证号或企业名称为空，忽略此记录", "",
                     "导入完成！其中：", "    待导入记录：5 条", "    成功导入：3 条",
                     "    覆盖记录：0 条", "    忽略记录：2 条"}));
    w.verifyWorking();
    QCOMPARE(w.main->PanelText(3), QStringLiteral("3 条"));
    QCOMPARE(ImportFolder(), QFileInfo(path).absolutePath());
    QCOMPARE(w.files.requests().first().folder, QStringLiteral("/srv/earlier"));

    QSqlQuery query(TfrmDm::instance()->adoConn);
    // Sorted by number, so the expected list does not depend on the order of insertion. SQLite
    // compares the UTF-8 bytes, which puts 京 before 津 and 津 before 粤.
    QVERIFY(query.exec(QStringLiteral("SELECT * FROM S_license ORDER BY LICENSE_NUM")));
    QStringList rows;
    while (query.next()) {
        const QSqlRecord r = query.record();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$"))
                    .match(r.value("ID").toString())
                    .hasMatch());
        QCOMPARE(r.value("STATUS").toInt(), 0);
        QCOMPARE(r.value("LAST_UPDATE_TIME").toString(), QStringLiteral("2007-03-30 10:20:30"));
        QCOMPARE(r.value("LICENSE_START_DATE").toString(), QString(""));
        QStringList fields;
        for (const char* column : {"LICENSE_NUM", "CORP_NAME", "CORPORATION", "WORKING_MODE",
                                   "GSP_NUM", "GSP_DATE", "STOREHOUSE_ADDRESS", "MONITOR_ORG_NAME",
                                   "LICENSE_END_DATE", "IS_LOGOUT", "LOGOUT_DATE"})
            fields << r.value(column).toString();
        rows << fields.join(QLatin1Char('|'));
    }
    QCOMPARE(
        rows,
        QStringList({"京AA0010001|北京同仁堂医药有限公司|王伟|批发(非法人)|A-BJ-01-0001|"
                     "2005-05-01|一号库$$二号库|北京市食品药品监督管理局|2010-03-29|1|2006-01-01",
                     "津AA0020002|天津永安大药房|赵强|批发(非法人)||||天津市食品药品监督管理局|"
                     "2011-12-31|0|",
                     "粤AA0040004|广州康泰药店|刘超|零售|||三号库||2009-05-31|1|2008-08-08"}));
    // toString() gives an empty string both for NULL and for empty text, so the comparison above
    // cannot tell them apart. This query checks that blank cells are stored as empty text.
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM S_license WHERE GSP_NUM IS NULL OR "
                                   "MONITOR_ORG_NAME IS NULL"))
                 .toInt(),
             0);
}

void ExcelImportTest::secondRunOverridesAllOnTheFirstAnswer() {
    Window w;
    const QString path =
        w.put(QStringLiteral("licences.xls"), fixture(QStringLiteral("licences.xls")));
    w.import(path);
    QString owner;
    // Queued for the second run, since the first fills an empty register and has nothing to clash
    // with. One answer is supplied although three rows clash: BitBtn1 has to settle the later ones
    // as well.
    w.dialogs.then([&](QDialog& dialog) {
        owner = dialog.parentWidget() ? dialog.parentWidget()->objectName() : QString();
        click(control<QPushButton>(dialog, "BitBtn1"));
        return dialog.result();
    });
    w.import(path);
    QCOMPARE(w.dialogs.opened(), QStringList{QStringLiteral("TfrmOverrideOrIgnore")});
    QCOMPARE(w.dialogs.owners(), QStringList{QStringLiteral("frmImportProgress")});
    QCOMPARE(w.boxes.size(), 2);
    // An overridden record counts as imported too: the three imported are the same three as the
    // overridden, and with the two ignored they make five.
    QCOMPARE(w.boxes[1].request.text, QStringLiteral("导入完成！其中：\r\n\r\n待导入记录：5 条\r\n"
                                                     "成功导入：3 条\r\n覆盖记录：3 条\r\n"
                                                     "忽略记录：2 条\r\n导入失败：0 条"));
    QCOMPARE(w.boxes[1].progressLog.first(),
             QStringLiteral("许可证号或企业名称有重复，覆盖原记录。许可证号：京AA0010001   "
                            "企业名称：北京同仁堂医药有限公司"));
    QCOMPARE(storedRows(), 3);
    w.verifyWorking();
}

void ExcelImportTest::abortStopsBeforeTheNextRow() {
    Window w;
    const QString path =
        w.put(QStringLiteral("licences.xlsx"), fixture(QStringLiteral("licences.xlsx")));
    w.import(path);
    // The second run: the first row clashes; the operator answers and presses 中止.
    w.dialogs.then([&](QDialog& dialog) {
        // The abort is pressed while the question is still open. The row in hand is therefore
        // finished with the operator's answer, here as ignored, and the run stops before the next
        // one.
        click(control<QPushButton>(*progressWindow(), "BitBtn1"));
        click(control<QPushButton>(dialog, "BitBtn5"));
        return dialog.result();
    });
    w.import(path);
    QCOMPARE(w.boxes.size(), 2);
    // One ignored and four unread records make up the five. The unread line is part of the box
    // only when the run was aborted.
    QCOMPARE(w.boxes[1].request.text,
             QStringLiteral("导入已中止！其中：\r\n\r\n待导入记录：5 条\r\n"
                            "成功导入：0 条\r\n覆盖记录：0 条\r\n"
                            "忽略记录：1 条\r\n导入失败：0 条\r\n"
                            "未读取：4 条"));
    // The first log line belongs to the ignored row, so the comparison starts at the second.
    QCOMPARE(w.boxes[1].progressLog.mid(1),
             QStringList({"用户中止", "", "导入已中止！其中：", "    待导入记录：5 条",
                          "    成功导入：0 条", "    覆盖记录：0 条", "    忽略记录：1 条",
                          "    未读取：4 条"}));
    // The counter already shows row 2 although that row counts as unread: it is moved on before
    // the abort is noticed.
    QCOMPARE(w.boxes[1].counter, QStringLiteral("（共 5 条，当前第 2 条）"));
    w.verifyWorking();
}

// `units` is the step after which the recorder reports an abort, `merged` the rows dealt with by
// then. The abort is seen before the row is merged, so 3 gives 2. With 99 the five rows run out
// first and all of them are merged.
void ExcelImportTest::abortBeforeRowM_data() {
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("merged");
    QTest::newRow("at the first row") << 1 << 0;
    QTest::newRow("at row 3") << 3 << 2;
    QTest::newRow("never") << 99 << 5;
}

// Calls the title search, the column search and ImportExcelRows() directly, in the order they
// depend on each other. A ProgressRecorder takes the place of the progress window and can abort at
// an exact row, which clicking cannot.
void ExcelImportTest::abortBeforeRowM() {
    QFETCH(int, units);
    QFETCH(int, merged);
    TestRegister reg;
    MessageRecorder boxes;
    const WorkbookReadResult workbook = readFirstWorksheet(kFixtures + "licences.xls");
    QCOMPARE(workbook.status, WorkbookReadResult::Ok);
    const int titleRow = ExcelTitleRow(workbook.sheet);
    const auto columns = ExcelImportColumns::find(workbook.sheet, titleRow);
    QVERIFY(columns);
    ProgressRecorder progress;
    progress.abortAfterUnits(units);
    const ChangeBatch changes(reg.dm().adoConn, ChangeBatch::Kind::Import,
                              QStringLiteral("licences.xls"));
    ImportMerge merge(reg.dm().adoConn, changes, progress, {}, AskOverrideOrIgnore);
    const ImportCounters counters =
        ImportExcelRows(workbook.sheet, titleRow, *columns, progress, merge);
    // The fixture contains ignored rows as well, so both counters together give the number of rows
    // passed: 2 when the abort comes at row 3.
    QCOMPARE(counters.imported + counters.ignored, merged);
    QCOMPARE(progress.maximum(), 5);
    // The counter is set before the abort is noticed, so an abort at row 3 leaves three counter
    // texts but only two merged rows. It cannot exceed the five records there are.
    QCOMPARE(progress.texts(QStringLiteral("counter")).size(), std::min(units, 5));
    QCOMPARE(progress.log().contains(QStringLiteral("用户中止")), units <= 5);
    QVERIFY(progress.log().contains(QStringLiteral("    待导入记录：5 条")));
}

void ExcelImportTest::refused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");  // empty: made by the test itself
    QTest::addColumn<QString>("message");   // empty: the open failure
    const QByteArray xls = fixture(QStringLiteral("licences.xls"));
    const QByteArray xlsx = fixture(QStringLiteral("licences.xlsx"));
    QTest::newRow("text") << "notes.xls" << QByteArray("企业名称,许可证号\r\n天津药店,津AA1\r\n")
                          << "";
    QTest::newRow("empty") << "empty.xls" << QByteArray("") << "";
    QTest::newRow("html saved as xls")
        << "page.xls"
        << QByteArray("<html><body><table><tr><td>企业名称</td></tr></table></body></html>") << "";
    QTest::newRow("xml saved as xls")
        << "data.xls" << QByteArray("<?xml version=\"1.0\"?><Workbook><Worksheet/></Workbook>")
        << "";
    // A compound file starts with an 8-byte signature in a 512-byte header, so the first two cuts
    // leave just the signature and just the header. The others lose later parts of the file.
    for (int cut : {8, 512, 1536, int(xls.size()) - 100})
        QTest::newRow(qPrintable(QStringLiteral("xls cut at %1").arg(cut)))
            << "cut.xls" << xls.left(cut) << "";
    // A ZIP entry header has 30 fixed bytes, so the first cut leaves little more than a beginning.
    // The last one damages the end of the archive, where readers look for its directory.
    for (int cut : {30, int(xlsx.size()) / 2, int(xlsx.size()) - 10})
        QTest::newRow(qPrintable(QStringLiteral("xlsx cut at %1").arg(cut)))
            << "cut.xlsx" << xlsx.left(cut) << "";
    // The control for the damaged workbooks below: the same builder without damage must import, so
    // their refusal is due to the damage and not to the way they are built.
    QTest::newRow("built by hand, sound") << "sound.xls" << builtXls(Damage::None) << "imports";
    QTest::newRow("password-protected")
        << "secret.xls" << builtXls(Damage::PasswordProtected) << "";
    QTest::newRow("string index out of range")
        << "index.xls" << builtXls(Damage::StringIndexOutOfRange) << "";
    QTest::newRow("record past its stream")
        << "past.xls" << builtXls(Damage::RecordPastTheStream) << "";
    QTest::newRow("BIFF2") << "biff2.xls" << oldBiff(0x0009) << "";
    QTest::newRow("BIFF3") << "biff3.xls" << oldBiff(0x0209) << "";
    QTest::newRow("BIFF4") << "biff4.xls" << oldBiff(0x0409) << "";
    QTest::newRow("encrypted xlsx") << "secret.xlsx" << encryptedXlsx() << "";
    QTest::newRow("zip that is no workbook") << "archive.xlsx" << QByteArray() << "";
    QTest::newRow("locked by another program") << "locked.xls" << xls << "";
    QTest::newRow("only chart sheets")
        << "charts.xlsx" << QByteArray() << "Excel 文件中找不到工作表！";
    QTest::newRow("a title missing, xls")
        << "missing_title.xls" << fixture(QStringLiteral("missing_title.xls"))
        << "Excel 文件格式不正确，不能导入！";
    QTest::newRow("a title missing, xlsx")
        << "missing_title.xlsx" << fixture(QStringLiteral("missing_title.xlsx"))
        << "Excel 文件格式不正确，不能导入！";
    QTest::newRow("later sheet has the titles")
        << "later.xlsx" << QByteArray() << "Excel 文件格式不正确，不能导入！";
    QTest::newRow("title with a trailing space")
        << "space.xlsx" << QByteArray() << "Excel 文件格式不正确，不能导入！";
}

void ExcelImportTest::refused() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    Window w;
    const QString path = w.file(name);
    // Declared outside the branch so that the other program still holds its lock while import()
    // runs.
    std::unique_ptr<OtherProgram> other;
    if (name == QLatin1String("archive.xlsx")) {
        int error = 0;
        zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE, &error);
        // Static storage, so libzip must not free it: the last argument of zip_source_buffer() is
        // 0. The size leaves out the terminating NUL.
        static const char text[] = "not a workbook";
        zip_file_add(archive, "readme.txt", zip_source_buffer(archive, text, sizeof text - 1, 0),
                     0);
        zip_close(archive);
    } else if (name == QLatin1String("charts.xlsx")) {
        writeXlsx(path, {}, 2);
    } else if (name == QLatin1String("later.xlsx")) {
        // The first sheet lacks the last of the 17 titles and the second has them all. Only the
        // first worksheet counts, so the complete second one must not rescue the import.
        QStringList short16 = kTitles.mid(0, 16);
        writeXlsx(path, {{{short16, licenceRow("天津药店", "津AA1")}},
                         {{kTitles, licenceRow("天津药店", "津AA1")}}});
    } else if (name == QLatin1String("space.xlsx")) {
        QStringList titles = kTitles;
        // Titles have to match to the last character. Only a difference in letter case is
        // accepted, as titlesBelowBlankRowsAndInAnyCase() shows.
        titles[3] += QLatin1Char(' ');
        writeXlsx(path, {{{titles, licenceRow("天津药店", "津AA1")}}});
    } else {
        w.put(name, bytes);
    }
    // Started after the file has been written, because flock would otherwise create an empty one
    // and the test itself would write under the lock.
    if (name == QLatin1String("locked.xls")) other = std::make_unique<OtherProgram>(path, true);
    w.import(path);
    QCOMPARE(w.boxes.size(), 1);
    if (message == QLatin1String("imports")) {
        // The control case: the hand-built workbook itself is sound.
        QVERIFY(w.boxes.first().request.text.contains(QStringLiteral("成功导入：1 条")));
        return;
    }
    const MessageBoxRequest& box = w.boxes.first().request;
    QCOMPARE(box.text, message.isEmpty() ? openFailure(path) : message);
    QCOMPARE(box.caption, QStringLiteral("失败"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    // No owner means that the refusal comes before the progress window opens.
    QVERIFY(box.owner.isEmpty());
    QCOMPARE(storedRows(), 0);
    // Refusing a file is not a failed record, so not even the log folder may be created.
    QVERIFY(!QFileInfo::exists(w.file(QStringLiteral("log"))));
    w.verifyWorking();
    // The program goes on: the next import works.
    other.reset();
    // The refusal stays in the list otherwise. The three rows below can come only from the good
    // workbook, as the table was empty up to here.
    w.boxes.clear();
    w.import(w.put(QStringLiteral("good.xls"), fixture(QStringLiteral("licences.xls"))));
    QCOMPARE(storedRows(), 3);
}

// A workbook without records is not refused: it runs through the progress window to a summary of
// zeros. The counter stays empty because no record was reached.
void ExcelImportTest::titleRowOnly() {
    Window w;
    const QString path = w.file(QStringLiteral("titles.xlsx"));
    writeXlsx(path, {{{kTitles}}});
    w.import(path);
    QCOMPARE(w.boxes.size(), 1);
    QCOMPARE(w.boxes.first().request.owner, QStringLiteral("frmImportProgress"));
    QCOMPARE(w.boxes.first().request.text,
             QStringLiteral("导入完成！其中：\r\n\r\n待导入记录：0 条\r\n成功导入：0 条\r\n"
                            "覆盖记录：0 条\r\n忽略记录：0 条\r\n导入失败：0 条"));
    QVERIFY(w.boxes.first().counter.isEmpty());
    w.verifyWorking();
}

void ExcelImportTest::titlesBelowBlankRowsAndInAnyCase() {
    Window w;
    QStringList titles = kTitles;
    titles[6] = QStringLiteral("gSp证书编号");
    // Puts a column with an unknown title in front, which shifts the known ones by one. The GSP
    // number, title 6, is therefore cell 7 of the record further down.
    titles.prepend(QStringLiteral("序号"));
    // Full-width letters and digits are stored as half-width ones, and blanks inside a number are
    // dropped: 津ＡＢ１２３ becomes 津AB123 and 京 AA 9 becomes 京AA9.
    QStringList first = licenceRow(QStringLiteral("天津药店"), QStringLiteral("津ＡＢ１２３"));
    first.prepend(QStringLiteral("1"));
    first[7] = QStringLiteral("G-1");
    // A blank row between two records does not end the sheet. It counts as one of the three
    // records and is reported as ignored.
    QStringList blank(titles.size());
    QStringList last = licenceRow(QStringLiteral("北京药店"), QStringLiteral("京 AA 9"));
    last.prepend(QStringLiteral("3"));
    const QString path = w.file(QStringLiteral("offset.xlsx"));
    writeXlsx(path, {{{titles, first, blank, last}, 3}});
    w.import(path);
    QCOMPARE(w.boxes.size(), 1);
    QVERIFY(w.boxes.first().request.text.contains(QStringLiteral("待导入记录：3 条")));
    QVERIFY(w.boxes.first().request.text.contains(QStringLiteral("忽略记录：1 条")));
    // Joining the columns with || gives NULL as soon as one of them is NULL, and group_concat()
    // skips NULL. The record without a GSP number therefore appears only if empty text was stored
    // for it.
    QCOMPARE(scalar(QStringLiteral("SELECT group_concat(LICENSE_NUM || GSP_NUM) FROM "
                                   "(SELECT * FROM S_license ORDER BY LICENSE_NUM)"))
                 .toString(),
             QStringLiteral("京AA9,津AB123G-1"));
}

// A file that is merely open elsewhere, without a lock, must import. The box text mentions other
// programs, but being open is no reason for a refusal.
void ExcelImportTest::openInAnotherProgramIsRead() {
    Window w;
    const QString path = w.put(QStringLiteral("open.xls"), fixture(QStringLiteral("licences.xls")));
    OtherProgram other(path, false);
    w.import(path);
    QCOMPARE(storedRows(), 3);
}

// The box is the same for every unreadable file; the log line says why.
void ExcelImportTest::refusalIsLoggedWithItsReason_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("encrypted xlsx") << encryptedXlsx() << "encrypted";
    QTest::newRow("BIFF4") << oldBiff(0x0409) << "an old format that is not read";
}

void ExcelImportTest::refusalIsLoggedWithItsReason() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    Window w;
    const QString path = w.put(QStringLiteral("workbook.xls"), bytes);
    // Has to be set before the import writes the message. QTest fails the test if an expected
    // message never arrives, so this line is the actual check of the reason.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Excel import: not read: .*") +
                                            QRegularExpression::escape(reason)));
    w.import(path);
    QCOMPARE(w.boxes.size(), 1);
    QCOMPARE(w.boxes.first().request.text, openFailure(path));
}

// Another program writing the workbook (a python process holding a lock, or
// an office suite's lock file beside it): refused like an unreadable file.
void ExcelImportTest::beingWrittenIsRefused_data() {
    QTest::addColumn<QString>("writer");
    QTest::newRow("an fcntl write lock") << "fcntl";
    QTest::newRow("LibreOffice on another machine") << "LibreOffice";
    QTest::newRow("Excel on another machine") << "Excel";
}

void ExcelImportTest::beingWrittenIsRefused() {
    QFETCH(QString, writer);
    Window w;
    const QString path =
        w.put(QStringLiteral("licences.xls"), fixture(QStringLiteral("licences.xls")));
    QProcess python;
    if (writer == QLatin1String("fcntl")) {
        // The file is opened for writing because an exclusive lockf() lock needs a writable
        // descriptor. The script holds the lock until its input is closed.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import fcntl, sys\n"
                                     "f = open(sys.argv[1], 'r+b')\n"
                                     "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                                     "print('locked', flush=True)\n"
                                     "sys.stdin.read()\n"),
                      path});
        // The script prints after it has the lock, so the import cannot run ahead of it.
        QVERIFY(python.waitForReadyRead(20000));
    } else if (writer == QLatin1String("LibreOffice")) {
        // No process takes part here: the writer is known only by a file beside the workbook,
        // named `.~lock.` plus the workbook's name plus `#`. A lock on the workbook itself would
        // not be visible from another machine.
        w.put(
            QStringLiteral(".~lock.licences.xls#"),
            ",operator,office-pc-2,30.03.2007 10:20,file:///home/operator/.config/libreoffice/4;");
    } else {
        // The same idea with the name `~$` plus the workbook's name. The parts with NUL bytes are
        // given with their length, as QByteArray would otherwise stop at the first NUL.
        w.put(QStringLiteral("~$licences.xls"),
              "\x08operator" + QByteArray(45, ' ') + QByteArray("\x08\x00", 2) +
                  QByteArray("o\0p\0e\0r\0a\0t\0o\0r\0", 16) + QByteArray(94, ' '));
    }
    w.import(path);
    QCOMPARE(w.boxes.size(), 1);
    QCOMPARE(w.boxes.first().request.text, openFailure(path));
    QCOMPARE(storedRows(), 0);
    w.verifyWorking();
    // Ends the script and its lock. In the two cases with a lock file no process was started and
    // there is nothing to wait for.
    python.closeWriteChannel();
    python.waitForFinished();
}

// A workbook that can be read and that nobody writes imports, also when it
// cannot be written at all.
void ExcelImportTest::readableAndUnwrittenImports_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("on a read-only medium") << "read-only medium";
    QTest::newRow("with mode 0444") << "0444";
    QTest::newRow("read by another program under a shared lock") << "shared lock";
}

void ExcelImportTest::readableAndUnwrittenImports() {
    QFETCH(QString, where);
    Window w;
    QString path = w.put(QStringLiteral("licences.xls"), fixture(QStringLiteral("licences.xls")));
    const QString medium = w.file(QStringLiteral("medium"));
    bool mounted = false;
    // Runs on every way out, including a failed check and QSKIP. It is declared after `w` and so
    // runs before the test folder is destroyed, while the mount point still exists.
    const auto unmount = qScopeGuard([&] {
        if (mounted) QProcess::execute(QStringLiteral("umount"), {medium});
    });
    QProcess reader;
    if (where == QLatin1String("read-only medium")) {
        if (::geteuid() != 0) QSKIP("mounting needs root");
        QVERIFY(QDir().mkpath(medium));
        // The test folder is bound to a folder inside itself, so the workbook can be reached by a
        // second path that goes through the mount.
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("--bind"), w.reg.folder().path(), medium}) != 0)
            QSKIP("no bind mounts here");
        mounted = true;
        // Read-only takes a second call, because a plain bind mount takes over the options of the
        // file system it comes from.
        QCOMPARE(
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), medium}),
            0);
        path = medium + QStringLiteral("/licences.xls");
    } else if (where == QLatin1String("0444")) {
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else {
        reader.start(QStringLiteral("flock"),
                     {QStringLiteral("-s"), path, QStringLiteral("sleep"), QStringLiteral("60")});
        QVERIFY(reader.waitForStarted());
        // Gives flock up to ten seconds to take its shared lock, so that the import does not start
        // before the lock is there.
        QDeadlineTimer patience(10000);
        while (!FileLock::isInUse(path) && !patience.hasExpired()) QTest::qWait(10);
    }
    w.import(path);
    QCOMPARE(w.boxes.size(), 1);
    QVERIFY2(w.boxes.first().request.text.contains(QStringLiteral("成功导入：3 条")),
             qPrintable(w.boxes.first().request.text));
    QCOMPARE(storedRows(), 3);
    reader.kill();
    reader.waitForFinished();
}

void ExcelImportTest::longCellsAreStoredWhole() {
    Window w;
    const QString path = w.file(QStringLiteral("long.xlsx"));
    QStringList row = licenceRow(QStringLiteral("天津药店"), QStringLiteral("津AA1"));
    // libxlsxwriter rejects strings longer than 32767 characters, so a short marker is written
    // first and replaced in the finished file. The marker must not occur elsewhere in the shared
    // strings.
    row[9] = QStringLiteral("PLACEHOLDER");
    writeXlsx(path, {{{kTitles, row}}});
    const QString scope = QString(100000, QChar(u'药'));
    // 100000 characters of three bytes each, so the stored text is well above any 16-bit length,
    // both in characters and in bytes.
    replaceInPart(path, "xl/sharedStrings.xml", "PLACEHOLDER", scope.toUtf8());
    w.import(path);
    QCOMPARE(scalar(QStringLiteral("SELECT WORKING_SCOPE FROM S_license")).toString(), scope);
}

void ExcelImportTest::fullSheetOfRecords() {
    Window w;
    const QString path = w.file(QStringLiteral("full.xlsx"));
    lxw_workbook_options options = {};
    // Writes each row out when the next one begins instead of keeping the sheet in memory. Cells
    // must then be written row by row from the top, as the loops below do.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    for (int c = 0; c < kTitles.size(); ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), kTitles[c].toUtf8().constData(), nullptr);
    // With the title row this makes 65536 rows, the most an .xls sheet can hold. Names and numbers
    // are distinct, so no record clashes with another and no question opens.
    for (int r = 1; r <= 65535; ++r) {
        worksheet_write_string(sheet, lxw_row_t(r), 0,
                               QStringLiteral("药店%1").arg(r).toUtf8().constData(), nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 11,
                               QStringLiteral("津AA%1").arg(r).toUtf8().constData(), nullptr);
    }
    QCOMPARE(workbook_close(workbook), LXW_NO_ERROR);
    w.import(path);
    QCOMPARE(w.boxes.size(), 1);
    QCOMPARE(w.boxes.first().request.text,
             QStringLiteral("导入完成！其中：\r\n\r\n待导入记录：65535 条\r\n成功导入：65535 条\r\n"
                            "覆盖记录：0 条\r\n忽略记录：0 条\r\n导入失败：0 条"));
    QCOMPARE(w.boxes.first().counter, QStringLiteral("（共 65535 条，当前第 65535 条）"));
    QCOMPARE(storedRows(), 65535);
}

void ExcelImportTest::anotherProgramWritesWhileTheRunWaits() {
    Window w;
    const QString path =
        w.put(QStringLiteral("licences.xls"), fixture(QStringLiteral("licences.xls")));
    w.import(path);
    w.boxes.clear();
    QStringList heldAtTheQuestion;
    // Starts with a text that is not empty, because an empty result means success. If the question
    // never opened, the comparison below would fail instead of passing by accident.
    QString writtenAtTheQuestion = QStringLiteral("not asked");
    w.dialogs.then([&](QDialog& dialog) {
        // The main window is held still while the run waits.
        for (QAction* action : w.main->findChildren<QAction*>())
            if (action->objectName().startsWith(QLatin1String("act")) && action->isEnabled())
                heldAtTheQuestion << action->objectName();
        if (w.main->centralWidget()->isEnabled()) heldAtTheQuestion << QStringLiteral("central");
        // close() returns true when the window accepts it. During the run it must refuse, and the
        // window must still be visible at the end.
        if (w.main->close()) heldAtTheQuestion << QStringLiteral("closed");
        // The write succeeds only if the run holds no lock on the database while it waits for the
        // operator. The same is tried again at the summary box.
        writtenAtTheQuestion = anotherProgramRuns({kAnotherRow});
        click(control<QPushButton>(dialog, "BitBtn2"));
        return dialog.result();
    });
    QString writtenAtTheSummary = QStringLiteral("not shown");
    w.onBox = [&](const MessageBoxRequest&) {
        writtenAtTheSummary = anotherProgramRuns({kAnotherRow});
    };
    w.import(path);
    QVERIFY2(heldAtTheQuestion.isEmpty(), qPrintable(heldAtTheQuestion.join(QLatin1Char(' '))));
    QCOMPARE(writtenAtTheQuestion, QString());
    QCOMPARE(writtenAtTheSummary, QString());
    QCOMPARE(w.boxes.size(), 1);
    // The three clashing records, ignored through the one answer, and the two without number or
    // name make five.
    QVERIFY(w.boxes.first().request.text.contains(QStringLiteral("忽略记录：5 条")));
    // Three rows from the first import and the two written by the other program; the second import
    // adds none.
    QCOMPARE(storedRows(), 5);
    QVERIFY(w.main->isVisible());
    w.verifyWorking();
}

// A file where the log folder must be: the records whose statements fail are
// counted, the run goes on to its summary, and the log is reported once.
void ExcelImportTest::unwritableLogStopsNothing() {
    Window w;
    // A plain file takes the name, so the folder for the log cannot be created when the first
    // failure is to be written.
    w.put(QStringLiteral("log"), "a file, not the log folder");
    QSqlQuery query(TfrmDm::instance()->adoConn);
    // RAISE(ABORT) undoes the failing statement only and leaves the transaction open, so the
    // records before and after it survive. This is what sets the test apart from the ROLLBACK
    // trigger further down.
    QVERIFY(query.exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON S_license WHEN NEW.CORP_NAME LIKE "
                       "'坏%' BEGIN SELECT RAISE(ABORT, '拒绝'); END")));
    const QString path = w.file(QStringLiteral("run.xlsx"));
    writeXlsx(path, {{{kTitles, licenceRow("好药店一", "津AA1"), licenceRow("坏药店一", "津AA2"),
                       licenceRow("好药店二", "津AA3"), licenceRow("坏药店二", "津AA4"),
                       licenceRow("好药店三", "津AA5")}}});
    w.import(path);
    QCOMPARE(w.boxes.size(), 2);
    QCOMPARE(w.boxes[0].request.text,
             QStringLiteral("导入完成！其中：\r\n\r\n待导入记录：5 条\r\n成功导入：3 条\r\n"
                            "覆盖记录：0 条\r\n忽略记录：0 条\r\n导入失败：2 条"));
    QCOMPARE(w.boxes[0].progressLog.mid(0, 2),
             QStringList({"导入记录失败！许可证号：津AA2   企业名称：坏药店一",
                          "导入记录失败！许可证号：津AA4   企业名称：坏药店二"}));
    // Two records failed, but the unwritable log is reported in a single box, after the summary.
    const MessageBoxRequest& log = w.boxes[1].request;
    QCOMPARE(log.caption, QStringLiteral("失败"));
    QCOMPARE(log.icon, QMessageBox::Warning);
    QCOMPARE(log.text, QStringLiteral("导入失败的记录未能写入日志文件！\r\n无法创建日志文件夹 ") +
                           QDir::toNativeSeparators(w.file(QStringLiteral("log"))));
    QCOMPARE(storedRows(), 3);
    QCOMPARE(w.main->PanelText(3), QStringLiteral("3 条"));
    w.verifyWorking();
}

// The ways to make the database fail. The trigger ends the transaction from inside. A foreign
// write lock stops the next write. A foreign read lock lets writes go on and stops only the
// commit.
enum class Sabotage { TriggerTakesBackTheBatch, WriteLockTakenAtTheQuestion, ReadLockAtTheEnd };

void ExcelImportTest::databaseErrorStopsTheRun_data() {
    QTest::addColumn<int>("sabotage");
    QTest::addColumn<QString>("reason");     // the box's lines after its headline
    QTest::addColumn<QList<int>>("counts");  // imported, overridden, failed, unread
    // The counts add up to the five records. Row 1 is committed before the question. Rows 2 and 3
    // are written and then lost when row 4 sets off the trigger, so three have failed and row 5 is
    // unread.
    QTest::newRow("a trigger takes back the batch")
        << int(Sabotage::TriggerTakesBackTheBatch) << "撤销" << QList<int>({1, 0, 3, 1});
    // Row 2 already fails, as it is the first write after the lock was taken. Rows 3 to 5 are
    // never read.
    QTest::newRow("another program takes the write lock while the question waits")
        << int(Sabotage::WriteLockTakenAtTheQuestion) << "数据库被其他程序锁定\ndatabase is locked"
        << QList<int>({1, 0, 1, 3});
    // Rows 2 to 5 are all written, but their commit fails at the end. None is unread, yet all four
    // count as failed.
    QTest::newRow("another program reads while the last batch would be committed")
        << int(Sabotage::ReadLockAtTheEnd) << "数据库被其他程序锁定\ndatabase is locked"
        << QList<int>({1, 0, 4, 0});
}

// Rows: a new record, one clashing with a stored row (overridden once the
// operator answers; what came before is committed first), two new records,
// and a last new one. A database error stops the run: what was not committed
// is taken back before the operator is told, and the summary counts what was.
void ExcelImportTest::databaseErrorStopsTheRun() {
    QFETCH(int, sabotage);
    QFETCH(QString, reason);
    QFETCH(QList<int>, counts);
    Window w;
    QSqlQuery query(TfrmDm::instance()->adoConn);
    // The old address and status 1 make the row recognisable: an override that was not taken back
    // would show in the last query.
    QVERIFY(query.exec(QStringLiteral(
        "INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, STATUS, REG_ADDRESS) VALUES "
        "('STORED', '甲药店', '津AA1', 1, '旧地址')")));
    const QString path = w.file(QStringLiteral("run.xlsx"));
    writeXlsx(path, {{{kTitles, licenceRow("新药店一", "津BB1"), licenceRow("甲药店", "津AA1"),
                       licenceRow("新药店二", "津BB2"), licenceRow("坏药店", "津BB3"),
                       licenceRow("新药店三", "津BB4")}}});
    if (Sabotage(sabotage) == Sabotage::TriggerTakesBackTheBatch)
        QVERIFY(query.exec(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE INSERT ON S_license WHEN NEW.CORP_NAME = '坏药店' "
            "BEGIN SELECT RAISE(ROLLBACK, '撤销'); END")));
    std::unique_ptr<LockHolder> lock;
    // The lock is taken inside the question, after the first record was committed and before the
    // override is written. LockHolder returns once it has its lock, so the answer is clicked with
    // the lock in place.
    w.dialogs.then([&](QDialog& dialog) {
        if (Sabotage(sabotage) != Sabotage::TriggerTakesBackTheBatch)
            lock = std::make_unique<LockHolder>(Sabotage(sabotage) ==
                                                Sabotage::WriteLockTakenAtTheQuestion);
        click(control<QPushButton>(dialog, "BitBtn4"));
        return dialog.result();
    });
    QList<int> storedAtTheBoxes;
    // Counts over a separate connection at the moment each box opens, so rows that are written but
    // not yet taken back would not be mistaken for stored ones.
    w.onBox = [&](const MessageBoxRequest&) { storedAtTheBoxes << committedRows(); };
    w.import(path);
    QCOMPARE(w.dialogs.opened().size(), 1);
    QCOMPARE(w.boxes.size(), 2);
    const MessageBoxRequest& error = w.boxes[0].request;
    QCOMPARE(error.caption, QStringLiteral("失败"));
    QCOMPARE(error.icon, QMessageBox::Warning);
    QCOMPARE(error.owner, QStringLiteral("frmImportProgress"));
    QCOMPARE(error.text, QStringLiteral("数据库出错，导入已中止！\n") + reason);
    const QString summary =
        QStringLiteral(
            "导入已中止！其中：\r\n\r\n待导入记录：5 条\r\n成功导入：%1 条\r\n"
            "覆盖记录：%2 条\r\n忽略记录：0 条\r\n导入失败：%3 条\r\n未读取：%4 条")
            .arg(counts[0])
            .arg(counts[1])
            .arg(counts[2])
            .arg(counts[3]);
    QCOMPARE(w.boxes[1].request.text, summary);
    QCOMPARE(w.boxes[1].request.caption, QStringLiteral("提示"));
    QVERIFY(w.boxes[1].progressLog.contains(QStringLiteral("数据库出错，导入已中止！")));
    QCOMPARE(w.boxes[1].progressLog.last(), QStringLiteral("    未读取：%1 条").arg(counts[3]));
    // Held until here so that both boxes appear under the lock. It is given up before the stored
    // rows are read.
    lock.reset();
    // Only the first record was committed, before the question; nothing
    // more is committed after the boxes, and the list shows what is stored.
    QCOMPARE(storedAtTheBoxes, QList<int>({2, 2}));
    QCOMPARE(storedRows(), 2);
    // Both rows are as they should be: the old one with its address and status untouched, the new
    // one with status 0. ifnull() is needed because a NULL address would make the whole joined
    // text NULL.
    QCOMPARE(scalar(QStringLiteral("SELECT group_concat(CORP_NAME || STATUS || ifnull(REG_ADDRESS, "
                                   "'')) FROM (SELECT * FROM S_license ORDER BY LICENSE_NUM)"))
                 .toString(),
             QStringLiteral("甲药店1旧地址,新药店一0"));
    QCOMPARE(w.main->PanelText(3), QStringLiteral("2 条"));
    w.verifyWorking();
}

void ExcelImportTest::failedListReReadStillPaints() {
    Window w;
    const QString path =
        w.put(QStringLiteral("licences.xls"), fixture(QStringLiteral("licences.xls")));
    QSqlQuery query(TfrmDm::instance()->adoConn);
    // The table is renamed at the summary box, when the records have been dealt with but the list
    // has not yet been read again. The check of the caption keeps the rename from being tried
    // again at the error box that follows.
    w.onBox = [&](const MessageBoxRequest& box) {
        if (box.caption == QStringLiteral("提示") &&
            !query.exec(QStringLiteral("ALTER TABLE S_license RENAME TO S_license_gone")))
            qWarning() << query.lastError().text();
    };
    w.import(path);
    QCOMPARE(w.boxes.size(), 2);
    QCOMPARE(w.boxes[0].request.caption, QStringLiteral("提示"));
    QCOMPARE(w.boxes[1].request.caption, QStringLiteral("Pelvaris"));
    QVERIFY2(w.boxes[1].request.text.contains(QStringLiteral("no such table")),
             qPrintable(w.boxes[1].request.text));
    // If painting were left switched off after the failed read, the window would stay frozen
    // although the program is running.
    QVERIFY(w.main->updatesEnabled());
    QVERIFY(control(*w.main, "dbgMain")->updatesEnabled());
    w.verifyWorking();
    // With the table back under its name, a refresh must show the three records: the failed read
    // cost the list its contents, not the register its data.
    QVERIFY(query.exec(QStringLiteral("ALTER TABLE S_license_gone RENAME TO S_license")));
    w.onBox = {};
    control<QAction>(*w.main, "actRefresh")->trigger();
    QCOMPARE(w.main->PanelText(3), QStringLiteral("3 条"));
}

// A NUL ends SQLite's comparison of two texts of one length: numbers that
// differed only after one would be one number to the table. The keys are
// stored without their control characters, so two such workbooks keep two
// records, and overriding one leaves the other.
void ExcelImportTest::controlCharactersLeaveTheKeys() {
    Window w;
    // The workbooks are built as .xls bytes, since the control characters have to reach the import
    // as cell text.
    const auto workbook = [&](const QString& file, const QString& name, const QString& number) {
        return w.put(file, WorkbookBytes::xlsWithTextRows({kTitles, licenceRow(name, number)}));
    };
    const QString nul(QChar(u'\0'));
    const QString first = workbook(QStringLiteral("first.xls"), QStringLiteral("甲\t药店"),
                                   QStringLiteral("粤CTL") + nul + QStringLiteral(" 1"));
    const QString second = workbook(QStringLiteral("second.xls"), QStringLiteral("乙药店\x1f"),
                                    QStringLiteral("粤CTL") + nul + QStringLiteral(" 2"));
    w.import(first);
    w.import(second);
    // The two numbers differ only after the NUL. A question here would mean that the second was
    // taken for the first.
    QVERIFY(w.dialogs.opened().isEmpty());
    w.dialogs.then([](QDialog& dialog) {
        click(control<QPushButton>(dialog, "BitBtn1"));
        return dialog.result();
    });
    // Importing the second workbook again must clash with its own record. This shows that the
    // number is cleaned in the same way for the lookup as for storing.
    w.import(second);
    QCOMPARE(w.dialogs.opened().size(), 1);
    QCOMPARE(w.boxes.size(), 3);
    QVERIFY(w.boxes[2].request.text.contains(QStringLiteral("覆盖记录：1 条")));
    // The NUL and the blank are gone from the numbers, the tab and the \x1f from the names. The
    // first record is still there with its own name after the override of the second.
    QCOMPARE(scalar(QStringLiteral("SELECT group_concat(LICENSE_NUM || '|' || CORP_NAME, ',') FROM "
                                   "(SELECT * FROM S_license ORDER BY LICENSE_NUM)"))
                 .toString(),
             QStringLiteral("粤CTL1|甲药店,粤CTL2|乙药店"));
}

// Supplies main() with a QApplication, which the widgets need. The generated .moc has to be
// included after the class because a Q_OBJECT class defined in a .cpp gets its meta-object code
// that way.
QTEST_MAIN(ExcelImportTest)
#include "excel_import_test.moc"
