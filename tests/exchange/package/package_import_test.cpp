/*
 * Imports whole packages into a test register and compares the three things an operator or a
 * maintainer can observe: the log lines, the message boxes and the rows of S_license. Most tests
 * call PackageImport::ImportPackage directly with a recording progress; the operator tests trigger
 * the main window's action instead and answer its dialogs. Packages come from the fixtures folder
 * or are zipped on the spot. For imports that run side by side or get killed, the program starts
 * itself again with a switch, and main() decides which of the two roles it plays. Before each test
 * init() sets up a new register, which cleanup() takes away.
 */
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <cstdio>
#include <cstdlib>

#include <memory>

#include "core/Dm.h"
#include "core/Failure.h"
#include "core/SystemInfo.h"
#include "exchange/PackageImport.h"
#include "register/ImportProgress.h"
#include "register/Main.h"
#include "register/OverrideOrIgnore.h"
#include "register/WidgetModal.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ProgressRecorder.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestFolder.h"
#include "tests/support/ZipWriter.h"

namespace {

// The first number is the limit in bytes. The largest document made here is a little over 10 MB,
// so under these limits a refusal has some other cause than the size.
constexpr UnpackLimits kRoomy{64 * 1024 * 1024, 100};

// Stops the whole program when the fixture is not found. An empty path handed to the import would
// look like an unreadable package, and a test that expects a failure could then pass for the wrong
// reason.
QString fixture(const QString& name) {
    const QString path = QFINDTESTDATA(QStringLiteral("fixtures/") + name);
    if (path.isEmpty()) qFatal("missing fixture %s", qPrintable(name));
    return path;
}

// Name and number go in without escaping. Some tests need that: they pass markup such as "乙<b/>"
// or an entity such as "&x;" as the name.
QByteArray corpDetail(const QString& name, const QString& number, const QByteArray& extra = {}) {
    return "<CorpDetail><C_c_corp_info><corp_name>" + name.toUtf8() + "</corp_name>" + extra +
           "</C_c_corp_info><S_c_corp_add><drug_license_num>" + number.toUtf8() +
           "</drug_license_num></S_c_corp_add></CorpDetail>\n";
}

// The declaration is 38 characters long and its line break makes 39. readFailures_data() cuts
// exactly that many off, so a change to this line has to be matched there.
QByteArray document(const QByteArray& items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DATA>\n" + items + "</DATA>\n";
}

// Looks the connection up at each call and keeps no copy, since the register is replaced before
// each test.
QSqlDatabase& db() { return TfrmDm::instance()->adoConn; }

int rowCount() {
    QSqlQuery query(db());
    query.exec(QStringLiteral("SELECT count(*) FROM S_license"));
    query.next();
    return query.value(0).toInt();
}

// Gives the first matching row as column name to value, or an empty map when there is none. A
// column missing from the map reads as an empty text or 0, so an expected empty value proves
// something just when a filled column of the same row is checked as well.
QVariantMap row(const QString& licenseNum) {
    QSqlQuery query(db());
    query.prepare(QStringLiteral("SELECT * FROM S_license WHERE LICENSE_NUM = ?"));
    query.addBindValue(licenseNum);
    QVariantMap values;
    if (!query.exec() || !query.next()) return values;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) values[record.fieldName(i)] = query.value(i);
    return values;
}

// Hidden and system entries are asked for too, so that a leftover cannot escape the count. Without
// NoDotAndDotDot the list would hold "." and ".." and not come out empty.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// A folder that does not exist lists as empty as well; a test that cares about the difference has
// to ask for the folder itself.
bool workFolderIsEmpty() { return entriesOf(PackageWorkFolder()).isEmpty(); }

// The switch that makes this test program another copy of the program
// importing one package: its application folder and the package follow.
constexpr char kOtherCopy[] = "--import-as-another-copy";

// The progress of another copy: once its package is unpacked it says
// "unpacked" and reads on only when told (a line on its standard input), so
// that two copies have both unpacked before either reads its document.
class PausingProgress : public ProgressRecorder {
public:
    // The import calls this in the middle of its run, so waiting here holds the import at that
    // very point. The line is recorded first, which leaves the log the same as without the pause.
    void appendLog(const QString& line) override {
        ProgressRecorder::appendLog(line);
        if (line != u"读入数据...") return;
        std::fputs("unpacked\n", stdout);
        // Output to a pipe is buffered in blocks; unflushed, the word would stay in this process
        // while the other side waits for it in vain.
        std::fflush(stdout);
        char answer[16];
        // The read fails when the starting process has closed the pipe or is gone. Ending then
        // keeps a waiting copy from going on alone.
        if (!std::fgets(answer, sizeof answer, stdin)) std::exit(3);
    }
};

// The other copy's whole run; every box it shows is a line of its output,
// its line breaks written as "|".
int importAsAnotherCopy(const QString& appFolder, const QString& package) {
    // The folder has to be set before the database path is asked for, as the path is taken from
    // the same object on the next lines.
    TSystemInfo::instance().SetAppFolder(appFolder);
    TfrmDm dm;
    dm.OpenConnection(TSystemInfo::instance().DatabasePath());
    const MessageRecorder boxes;
    const DialogDriver dialogs;  // a clash question is closed unanswered: ignore
    PausingProgress progress;
    // SilentAbort comes after the operator has been told in a box, so there is nothing to report
    // here: the boxes are printed as after a finished run and the result is 0.
    try {
        PackageImport::ImportPackage(
            package, progress, dm.adoConn, [] {}, AskOverrideOrIgnore,
            DefaultUnpackLimits(appFolder));
    } catch (const SilentAbort&) {
    }
    for (const QString& text : boxes.texts())
        std::printf("box %s\n", qPrintable(QString(text).replace(QStringLiteral("\r\n"), "|")));
    return 0;
}

// Another copy of the program importing a package into the register of the
// folder, in a process of its own.
class OtherCopy {
public:
    // The folder is joined to the names without a separator, so it must end in a slash for them to
    // lie inside it. The two variables steer where Qt looks for settings on Unix, which keeps the
    // copy away from the settings of the user who runs the tests.
    OtherCopy(const QString& appFolder, const QString& package) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_DIRS", appFolder + "etc-xdg");
        environment.insert("XDG_CONFIG_HOME", appFolder + "home-config");
        process_.setProcessEnvironment(environment);
        // Warnings of the copy go straight to this program's error output. Its standard output
        // then carries the lines that waitUntilUnpacked() and boxes() read.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationFilePath(),
                       {QString::fromLatin1(kOtherCopy), appFolder, package});
    }
    // A failed check returns from the test at once; the copy, perhaps still waiting for its line,
    // must not live on after that.
    ~OtherCopy() { kill(); }
    // Output can arrive in pieces, so it waits until a full line is there, up to 60 seconds for
    // each piece. False means that the copy ended, stayed silent or said something else first,
    // such as the box of an import that failed before its document was read.
    bool waitUntilUnpacked() {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(60000)) return false;
        return process_.readLine() == "unpacked\n";
    }
    // The word itself does not matter: PausingProgress waits for a line and ignores what is in it.
    void readOn() { process_.write("go\n"); }
    // The boxes it showed, once it has ended.
    QStringList boxes() {
        // Waits for the end first, since the copy prints its boxes after the import. Lines without
        // the "box " prefix, such as "unpacked", are passed over; mid(4) drops the prefix, and the
        // line breaks that were written as "|" are put back.
        process_.waitForFinished(120000);
        QStringList texts;
        for (const QByteArray& line : process_.readAllStandardOutput().split('\n'))
            if (line.startsWith("box "))
                texts << QString::fromUtf8(line.mid(4)).replace("|", "\r\n");
        return texts;
    }
    // Waits until the process is really gone, so that what the test looks at next is no longer
    // changing. A killed process runs no destructors, which is how its work folder comes to be
    // left behind.
    void kill() {
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
};

// The text for a run in which everything went in. One arg() call replaces both places marked %1,
// so the number found and the number imported are the same.
QString summaryOf(int imported) {
    return QStringLiteral(
               "导入完成！其中：\r\n\r\n待导入记录：%1 条\r\n成功导入：%1 条\r\n"
               "覆盖记录：0 条\r\n忽略记录：0 条\r\n导入失败：0 条")
        .arg(imported);
}

// substr counts characters and not bytes, so a Chinese character is a prefix of length 1. The
// prefix must be exactly one character, or nothing matches.
int rowsNumbered(const QString& prefix) {
    QSqlQuery query(db());
    query.prepare(
        QStringLiteral("SELECT count(*) FROM S_license WHERE substr(LICENSE_NUM, 1, 1) = ?"));
    query.addBindValue(prefix);
    query.exec();
    query.next();
    return query.value(0).toInt();
}

// Shared by all packages whose document cannot be read. Even a file that is no ZIP gets as far as
// the second line before the failure is logged.
const QStringList kReadFailedLog = {"正在预处理，请稍等...", "读入数据...", "读入数据出错"};

// What the job window that owns a box shows while the box is open.
struct WindowState {
    QStringList log;
    QString headline;
    QString counter;  // empty when hidden
    bool barVisible = false;
};

// Answers every box and keeps, with each, the state of the job window that
// owns it.
class BoxesWithLog {
public:
    // The handler keeps a pointer to this object, so the object must stay where it is and outlive
    // the boxes; the destructor takes the handler out again. Each box is answered with OK at once,
    // so no run stops to wait for a click.
    BoxesWithLog() {
        Modal::setMessageHandler([this](const MessageBoxRequest& request) {
            boxes << request;
            WindowState state;
            // The cast gives null when the box belongs to another window or to none; the state
            // then stays empty but is stored all the same. That keeps the three lists in step: one
            // index means the same box in each.
            if (auto* window = qobject_cast<TfrmImportProgress*>(Modal::currentOwner())) {
                state.log = window->LogLines();
                state.headline = window->findChild<QLabel*>("Label1")->text();
                const QLabel* counter = window->findChild<QLabel*>("Label2");
                // Asks whether the label would show if the window did, so the answer does not
                // depend on the window being on screen at that moment.
                if (counter->isVisibleTo(window)) state.counter = counter->text();
                state.barVisible = window->findChild<QWidget*>("Gauge1")->isVisibleTo(window);
            }
            windows << state;
            logs << state.log;
            return QMessageBox::Ok;
        });
    }
    ~BoxesWithLog() { Modal::setMessageHandler({}); }
    QList<MessageBoxRequest> boxes;
    QList<QStringList> logs;
    QList<WindowState> windows;
};

// The settings the main window's first-run check asks for.
struct CompleteSettings {
    CompleteSettings() {
        TSystemInfo& info = TSystemInfo::instance();
        info.SetIp(info.DefaultUploadUrl());
        info.SetZoneCode(QStringLiteral("32011500"));
        info.SetMonitorOrgName(QStringLiteral("江宁区食品药品监督管理局"));
    }
};

// An operator at the shown main window, its boxes and file dialogs answered.
struct AtTheMainWindow : CompleteSettings {
    AtTheMainWindow() { main.show(); }
    // The order of the members matters twice. Handler and file chooser stand before the window is
    // built and outlast it, since members are destroyed in reverse. The tests also unpack the
    // three by position, which needs the base to have no data members of its own.
    BoxesWithLog boxes;
    FileChooser files;
    TfrmMain main;
};

// Hidden windows are listed too, so an empty result means that the job window was destroyed and
// not merely closed from view.
QList<QWidget*> progressWindows() {
    QList<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<TfrmImportProgress*>(widget)) found << widget;
    return found;
}

}  // namespace

class PackageImportTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void importsEveryItemOfAPackage();
    void readFailures_data();
    void readFailures();
    void itemWithoutCorpAddIsIgnored();
    void unsafeEntriesAreSkippedAndTheRestImported();
    void onlyTheFirstTopLevelXmlIsRead();
    void readsAGb2312PackageWithGbkNames();
    void stopsWhenAborted();
    void stopsOnADatabaseError();
    void leafHoldingAnElementEndsTheRunAfterTheEarlierItems();
    void operatorSeesTheErrorOfALeafHoldingAnElement();
    void clashIsAnsweredThroughTheMerge();
    void operatorImportsAPackage();
    void operatorIsToldTheDocumentCannotBeRead();
    void nothingHappensWithoutAFile_data();
    void nothingHappensWithoutAFile();
    void twoCopiesImportAtOnce();
    void folderOfAKilledCopyGoesAtTheNextImport();
    void diskWithoutRoomIsSaidInWords_data();
    void diskWithoutRoomIsSaidInWords();

private:
    // Runs the import as the program would, with its own question for clashes. The counter records
    // how often the import calls back to have the data reopened, which tests compare with 0 or 1.
    void import(const QString& package, const UnpackLimits& limits = kRoomy) {
        PackageImport::ImportPackage(
            package, progress_, db(), [this] { ++reopened_; }, AskOverrideOrIgnore, limits);
    }
    // Each package gets a new file name. The number goes on through the whole run, as init()
    // leaves it alone. The name given is that of the entry inside the archive, not of the package.
    QString package(const QByteArray& xml, const QString& name = QStringLiteral("data.xml")) {
        const QString path = reg_->folder().file(QStringLiteral("made%1.unc").arg(++made_));
        WriteZip(path, {{name, xml}});
        return path;
    }
    std::unique_ptr<TestRegister> reg_;
    std::unique_ptr<MessageRecorder> recorder_;
    ProgressRecorder progress_;
    int reopened_ = 0;
    int made_ = 0;
};

// Runs before each row of a table as well, so rows cannot see each other's data. A new
// ProgressRecorder also drops an abort that a test had ordered.
void PackageImportTest::init() {
    reg_ = std::make_unique<TestRegister>();
    recorder_ = std::make_unique<MessageRecorder>();
    progress_ = ProgressRecorder();
    reopened_ = 0;
}

// Qt Test calls this after a failed test too. The order is the reverse of init(), so the recorder
// goes while the register still stands.
void PackageImportTest::cleanup() {
    recorder_.reset();
    reg_.reset();
}

// The fixture holds three items, one of them without a usable key: 3 found = 2 imported + 1
// ignored. The counter and the bar run over all three, ignored or not. The box states the failures
// even at 0, while the log leaves that line out.
void PackageImportTest::importsEveryItemOfAPackage() {
    import(fixture("enterprises.unc"));
    QCOMPARE(progress_.log(),
             (QStringList{"正在预处理，请稍等...", "读入数据...", "开始导入...",
                          "许可证号或企业名称为空，忽略此记录", "", "导入完成！其中：",
                          "    待导入记录：3 条", "    成功导入：2 条", "    覆盖记录：0 条",
                          "    忽略记录：1 条"}));
    QCOMPARE(progress_.headline(), QStringLiteral("正在导入，请稍候..."));
    QCOMPARE(progress_.texts("counterVisible"), QStringList{"1"});
    QCOMPARE(progress_.texts("barVisible"), QStringList{"1"});
    QCOMPARE(progress_.texts("maximum"), QStringList{"3"});
    QCOMPARE(progress_.texts("counter"),
             (QStringList{"（共 3 条，当前第 1 条）", "（共 3 条，当前第 2 条）",
                          "（共 3 条，当前第 3 条）"}));
    QCOMPARE(progress_.texts("position").mid(0, 3), (QStringList{"0", "1", "2"}));
    QCOMPARE(progress_.units(), 3);
    QCOMPARE(recorder_->boxes().size(), 1);
    QCOMPARE(recorder_->boxes()[0].caption, QStringLiteral("提示"));
    QCOMPARE(recorder_->boxes()[0].text,
             QStringLiteral("导入完成！其中：\r\n\r\n待导入记录：3 条\r\n成功导入：2 条\r\n"
                            "覆盖记录：0 条\r\n忽略记录：1 条\r\n导入失败：0 条"));
    QCOMPARE(reopened_, 1);

    QCOMPARE(rowCount(), 2);
    const QVariantMap first = row(QStringLiteral("苏DA0250123"));
    QCOMPARE(first["CORP_NAME"].toString(), QStringLiteral("康宁大药房"));
    QCOMPARE(first["REG_ADDRESS"].toString(), QStringLiteral("南京路1号"));
    QCOMPARE(first["CORPORATION"].toString(), QStringLiteral("李四"));
    QCOMPARE(first["WORKING_MODE"].toString(), QStringLiteral("零售连锁"));
    QCOMPARE(first["STOREHOUSE_ADDRESS"].toString(), QStringLiteral("一号库$$二号库"));
    QCOMPARE(first["MONITOR_ORG_NAME"].toString(), QStringLiteral("江宁区食品药品监督管理局"));
    QCOMPARE(first["LICENSE_DATE"].toString(), QStringLiteral("2012-03-29"));
    QCOMPARE(first["LICENSE_START_DATE"].toString(), QStringLiteral("2012-03-29"));
    QCOMPARE(first["LICENSE_END_DATE"].toString(), QStringLiteral("2017-03-28"));
    QCOMPARE(first["GSP_NUM"].toString(), QStringLiteral("A-SU-12-0001"));
    QCOMPARE(first["GSP_DATE"].toString(), QStringLiteral("2012-05-01"));
    QCOMPARE(first["GSP_END_DATE"].toString(), QStringLiteral("2017-04-30"));
    QCOMPARE(first["IS_LOGOUT"].toInt(), 1);
    QCOMPARE(first["STATUS"].toInt(), 0);
    QCOMPARE(first["LOGOUT_DATE"].toString(), QString());
    // The package supplies no such value, so the length of the ID is checked and not its content.
    QCOMPARE(first["ID"].toString().size(), 32);
    const QVariantMap second = row(QStringLiteral("苏AA0250002"));
    QCOMPARE(second["WORKING_MODE"].toString(), QStringLiteral("批发(非法人)"));
    QCOMPARE(second["REG_ADDRESS"].toString(), QString());
    QCOMPARE(second["IS_LOGOUT"].toInt(), 0);
    QCOMPARE(second["LICENSE_DATE"].toString(), QStringLiteral("2013-01-05"));

    // The import's own folder went with everything unpacked into it.
    QVERIFY(QFileInfo(PackageWorkFolder()).isDir());
    QVERIFY(workFolderIsEmpty());
}

// Three kinds of row share one table: a committed fixture by name, a document to be zipped under
// the given entry name, and raw bytes that are the package themselves. readFailures() tells them
// apart by which of the names are empty.
void PackageImportTest::readFailures_data() {
    QTest::addColumn<QString>("fixtureName");  // a committed package, or
    QTest::addColumn<QByteArray>("xml");       // the document of one made here
    QTest::addColumn<QString>("xmlName");      // (empty: xml is the whole package)
    QTest::addColumn<qint64>("maxBytes");
    const QByteArray item = corpDetail("康宁", "苏A1");
    const auto made = [](const char* tag, const QByteArray& xml, const char* name = "data.xml") {
        QTest::newRow(tag) << QString() << xml << QString(name) << qint64(64 * 1024 * 1024);
    };
    const auto committed = [](const char* tag, const char* name, qint64 maxBytes = 64 << 20) {
        QTest::newRow(tag) << QString(name) << QByteArray() << QString() << maxBytes;
    };
    QFile good(fixture("enterprises.unc"));
    QVERIFY(good.open(QIODevice::ReadOnly));
    const QByteArray whole = good.readAll();
    // A ZIP keeps its directory at the end of the file, so the first two thirds of a good package
    // have real entries but no directory to find them by.
    for (const auto& [tag, bytes] :
         {std::pair{"not a ZIP", document(item)}, std::pair{"0 bytes", QByteArray()},
          std::pair{"truncated", whole.left(whole.size() * 2 / 3)}})
        QTest::newRow(tag) << QString() << bytes << QString() << qint64(64 * 1024 * 1024);
    committed("empty archive", "empty.zip");
    committed("XML only in a subfolder", "subfolder.zip");
    committed("XML only in sub\\x.xml", "subfolder-backslash.zip");
    committed("gzip-compressed tmp.xml", "gzip-inside.zip");
    committed("encrypted entry", "encrypted.zip");
    committed("unsupported method", "unsupported-method.zip");
    committed("CRC error", "crc-error.zip");
    // The limit is lowered to 256 KiB for this row, so the committed file needs to unpack to just
    // more than that and can stay small.
    committed("zip bomb", "bomb.zip", 256 * 1024);
    made("no XML at all", document(item), "data.txt");
    made("root other than DATA", "<data>" + item + "</data>");
    made("malformed", "<DATA>" + item);
    // An XML declaration may stand nowhere but at the very start. It is cut off here, or the
    // document would be malformed and fail for that reason instead of for its document type.
    made("document type declaration", "<!DOCTYPE DATA []>" + document(item).mid(39));
    made("XXE naming a local file",
         "<!DOCTYPE DATA [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><DATA>" +
             corpDetail("&x;", "苏A1") + "</DATA>");
    // Each entity from b to k repeats the one before ten times. That is ten levels, so k would
    // expand to 10,000,000,000 times "ha", some 20 GB, out of a document of under a thousand
    // characters.
    QByteArray laughs = "<!DOCTYPE DATA [<!ENTITY a \"ha\">";
    for (char level = 'b'; level <= 'k'; ++level)
        laughs += QByteArray("<!ENTITY ") + level + " \"" +
                  (QByteArray("&") + char(level - 1) + ";").repeated(10) + "\">";
    made("billion laughs", laughs + "]><DATA>" + corpDetail("&k;", "苏A1") + "</DATA>");
    // One character more than ten million. The document stays far below the 64 MiB limit, so it
    // unpacks and it is the reading that has to refuse it.
    made("text node over 10 MB", document(corpDetail(QString(10'000'001, 'a'), "苏A1")));
    made("bytes invalid for the declared encoding",
         "<?xml version=\"1.0\" encoding=\"gb2312\"?><DATA>" + corpDetail("\x81\x20", "1") +
             "</DATA>");
}

void PackageImportTest::readFailures() {
    QFETCH(QString, fixtureName);
    QFETCH(QByteArray, xml);
    QFETCH(QString, xmlName);
    QFETCH(qint64, maxBytes);
    QString path = fixtureName.isEmpty() ? package(xml, xmlName) : fixture(fixtureName);
    // In these rows the bytes are the package, not an entry in one. The archive that package() has
    // just made with an unnamed entry is set aside for the raw file.
    if (fixtureName.isEmpty() && xmlName.isEmpty()) {
        reg_->folder().writeFile("raw.unc", xml);
        path = reg_->folder().file("raw.unc");
    }
    // SilentAbort tells the caller that the operator already knows; the single warning box checked
    // below is that message. No row may be written and no reopening asked for.
    QVERIFY_THROWS_EXCEPTION(SilentAbort, import(path, {maxBytes, 100}));
    QCOMPARE(progress_.log(), kReadFailedLog);
    QCOMPARE(recorder_->boxes().size(), 1);
    QCOMPARE(recorder_->boxes()[0].caption, QStringLiteral("失败"));
    QCOMPARE(recorder_->boxes()[0].icon, QMessageBox::Warning);
    QCOMPARE(recorder_->boxes()[0].text, PackageImport::readFailedText(path));
    QCOMPARE(rowCount(), 0);
    QCOMPARE(reopened_, 0);
    QVERIFY(workFolderIsEmpty());

    // The next package imports as if nothing had happened.
    progress_ = ProgressRecorder();
    // Without this the box of the failure would be counted with that of the second import.
    recorder_->clear();
    import(fixture("enterprises.unc"));
    QCOMPARE(rowCount(), 2);
    QCOMPARE(recorder_->boxes().size(), 1);
    QCOMPARE(recorder_->boxes()[0].caption, QStringLiteral("提示"));
}

// The first item lacks the whole element that holds the number, not just its text. It has to count
// as an item without a key, and the next one still goes in; the position moves past it as past an
// imported one.
void PackageImportTest::itemWithoutCorpAddIsIgnored() {
    import(
        package(document("<CorpDetail><C_c_corp_info><corp_name>康宁</corp_name>"
                         "</C_c_corp_info></CorpDetail>\n" +
                         corpDetail("仁和", "苏A2"))));
    QCOMPARE(progress_.log().mid(2, 2),
             (QStringList{"开始导入...", "许可证号或企业名称为空，忽略此记录"}));
    QCOMPARE(progress_.texts("position").mid(0, 2), (QStringList{"0", "1"}));
    QCOMPARE(rowCount(), 1);
    QVERIFY(recorder_->boxes().last().text.contains("忽略记录：1 条"));
}

// Six entries are refused by name or, for the link, by kind, and each gets its line while
// unpacking. Nine lines are compared: the opening one, the six, and the two that show the import
// going on with what is left.
void PackageImportTest::unsafeEntriesAreSkippedAndTheRestImported() {
    import(fixture("unsafe-names.zip"));
    QCOMPARE(progress_.log().mid(0, 9),
             (QStringList{"正在预处理，请稍等...", "已跳过不安全的文件：../x",
                          "已跳过不安全的文件：/x", "已跳过不安全的文件：C:/x",
                          "已跳过不安全的文件：a/../../x", "已跳过不安全的文件：//server/share/x",
                          "已跳过不安全的文件：link", "读入数据...", "开始导入..."}));
    QCOMPARE(rowCount(), 1);
    QCOMPARE(row(QStringLiteral("苏DA0250123"))["CORP_NAME"].toString(),
             QStringLiteral("康宁大药房"));
    // A file of this name in the register's folder would mean that an entry had been written
    // outside the import's own folder.
    QVERIFY(!QFile::exists(reg_->folder().file("x")));
    QVERIFY(workFolderIsEmpty());
}

void PackageImportTest::onlyTheFirstTopLevelXmlIsRead() {
    import(fixture("several.zip"));
    QCOMPARE(rowCount(), 1);
    QCOMPARE(row(QStringLiteral("A"))["CORP_NAME"].toString(), QStringLiteral("A"));
    QVERIFY(workFolderIsEmpty());
}

// The characters 珺 and 镕 are in GBK but not in the smaller GB2312. A decoder that kept strictly to
// the smaller set would refuse them or lose them.
void PackageImportTest::readsAGb2312PackageWithGbkNames() {
    import(fixture("gbk-names.zip"));
    QCOMPARE(rowCount(), 1);
    QCOMPARE(row(QStringLiteral("苏DA0250123"))["CORP_NAME"].toString(),
             QStringLiteral("珺镕大药房"));
    QVERIFY(workFolderIsEmpty());
}

// The abort takes effect when the second item has been counted but not yet read: the counter
// stands at 2, one row is in, and 1 imported + 4 unread = 5. What was imported before the abort
// stays in the register.
void PackageImportTest::stopsWhenAborted() {
    QByteArray items;
    for (int i = 1; i <= 5; ++i)
        items += corpDetail(QStringLiteral("药房%1").arg(i), QString::number(i));
    progress_.abortAfterUnits(2);
    import(package(document(items)));
    QCOMPARE(rowCount(), 1);
    QCOMPARE(progress_.log().mid(3),
             (QStringList{"用户中止", "", "导入已中止！其中：", "    待导入记录：5 条",
                          "    成功导入：1 条", "    覆盖记录：0 条", "    忽略记录：0 条",
                          "    未读取：4 条"}));
    QCOMPARE(recorder_->texts(),
             QStringList{"导入已中止！其中：\r\n\r\n待导入记录：5 条\r\n成功导入：1 条\r\n"
                         "覆盖记录：0 条\r\n忽略记录：0 条\r\n导入失败：0 条\r\n未读取：4 条"});
    QCOMPARE(progress_.counterText(), QStringLiteral("（共 5 条，当前第 2 条）"));
    QVERIFY(workFolderIsEmpty());
}

void PackageImportTest::stopsOnADatabaseError() {
    // RAISE(ROLLBACK) makes SQLite undo the whole open transaction and not just the one insert,
    // which also takes back the two items that had gone in before.
    QSqlQuery query(db());
    QVERIFY(query.exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON S_license WHEN NEW.CORP_NAME = "
                       "'药房3' BEGIN SELECT RAISE(ROLLBACK, '撤销'); END")));
    QByteArray items;
    for (int i = 1; i <= 5; ++i)
        items += corpDetail(QStringLiteral("药房%1").arg(i), QString::number(i));
    import(package(document(items)));
    QCOMPARE(rowCount(), 0);
    // The totals follow the rollback: items 1 and 2 no longer count as imported but as failed
    // together with item 3, and 4 and 5 were not read. So 0 + 3 + 2 = 5, in agreement with the
    // empty table.
    QCOMPARE(recorder_->texts(),
             QStringList({"数据库出错，导入已中止！\n撤销",
                          "导入已中止！其中：\r\n\r\n待导入记录：5 条\r\n成功导入：0 条\r\n"
                          "覆盖记录：0 条\r\n忽略记录：0 条\r\n导入失败：3 条\r\n未读取：2 条"}));
    QCOMPARE(reopened_, 1);
    QVERIFY(!QFile::exists(PackageWorkFolder() + "/tmp.xml"));
}

// The fault lies in the second item and is found on reaching it: the first is already in and
// stays, the third is not imported. The error is a Failure and not a SilentAbort, and no box has
// been shown, so telling the operator is left to the caller.
void PackageImportTest::leafHoldingAnElementEndsTheRunAfterTheEarlierItems() {
    const QString path = package(
        document(corpDetail("甲", "1") + corpDetail("乙<b/>", "2") + corpDetail("丙", "3")));
    QVERIFY_THROWS_EXCEPTION(Failure, import(path));
    QCOMPARE(rowCount(), 1);
    QVERIFY(recorder_->boxes().isEmpty());
    QVERIFY(workFolderIsEmpty());
}

void PackageImportTest::operatorSeesTheErrorOfALeafHoldingAnElement() {
    // Lets go of the recorder from init() before BoxesWithLog puts in a message handler of its
    // own. The other operator tests that use AtTheMainWindow do the same.
    recorder_.reset();
    AtTheMainWindow run;
    auto& [boxes, files, main] = run;
    files.answerNext(package(
        document(corpDetail("甲", "1") + corpDetail("乙<b/>", "2") + corpDetail("丙", "3"))));
    main.actImportUnc->trigger();

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
    // The box has to name the element at fault, so that the operator can find it in the package.
    QVERIFY2(boxes.boxes[0].text.contains("corp_name"), qPrintable(boxes.boxes[0].text));
    QVERIFY(!boxes.logs[0].contains("导入完成！其中："));
    QCOMPARE(rowCount(), 1);
    // The command must be usable again and its job window gone after an error too, not just after
    // a run that went well.
    QVERIFY(main.actImportUnc->isEnabled());
    QVERIFY(progressWindows().isEmpty());
    QVERIFY(workFolderIsEmpty());
}

// The row already in the register has the same license number under another name, which is enough
// for a clash. Ignoring it leaves that row as it was, and the second item goes in: 1 + 1 = 2 rows.
void PackageImportTest::clashIsAnsweredThroughTheMerge() {
    QSqlQuery query(db());
    QVERIFY(query.exec(QStringLiteral(
        "INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, STATUS, LAST_UPDATE_TIME) "
        "VALUES ('X', '别家', '苏A1', 1, '2001-01-01 00:00:00')")));
    DialogDriver dialogs;  // the question is closed unanswered: ignore
    import(package(document(corpDetail("康宁", "苏A1") + corpDetail("仁和", "苏A2"))));
    QCOMPARE(dialogs.opened(), QStringList{"TfrmOverrideOrIgnore"});
    QVERIFY(progress_.log().contains(
        "许可证号或企业名称有重复，忽略此记录。许可证号：苏A1   企业名称：康宁"));
    QCOMPARE(rowCount(), 2);
    QVERIFY(recorder_->boxes().last().text.contains("忽略记录：1 条"));
}

void PackageImportTest::operatorImportsAPackage() {
    recorder_.reset();
    AtTheMainWindow run;
    auto& [boxes, files, main] = run;
    files.answerNext(fixture("enterprises.unc"));
    main.actImportUnc->trigger();

    QCOMPARE(files.requests().size(), 1);
    QCOMPARE(files.requests()[0].filter,
             QStringLiteral("unc 文件(*.unc;*.zip) (*.unc *.zip);;所有文件 (*)"));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].caption, QStringLiteral("提示"));
    QCOMPARE(boxes.boxes[0].owner, QStringLiteral("frmImportProgress"));
    QCOMPARE(boxes.logs[0].mid(0, 4),
             (QStringList{"正在预处理，请稍等...", "读入数据...", "开始导入...",
                          "许可证号或企业名称为空，忽略此记录"}));
    QCOMPARE(boxes.windows[0].headline, QStringLiteral("正在导入，请稍候..."));
    QCOMPARE(boxes.windows[0].counter, QStringLiteral("（共 3 条，当前第 3 条）"));
    QVERIFY(boxes.windows[0].barVisible);
    // The main window's list shows the two new rows without any action by the operator after the
    // import.
    QCOMPARE(main.List().count(), 2);
    QVERIFY(main.actImportUnc->isEnabled());
    QVERIFY(main.actImportExcel->isEnabled());
    QVERIFY(progressWindows().isEmpty());

    // The next run's dialog opens where this package lay.
    main.actImportUnc->trigger();
    // No answer was prepared for the second dialog, which therefore ends without a file; the test
    // looks at the folder it was opened with and nothing else.
    QCOMPARE(files.requests()[1].folder, QFileInfo(fixture("enterprises.unc")).absolutePath());
}

void PackageImportTest::operatorIsToldTheDocumentCannotBeRead() {
    recorder_.reset();
    AtTheMainWindow run;
    auto& [boxes, files, main] = run;
    reg_->folder().writeFile("not a package.unc", "plain text");
    files.answerNext(reg_->folder().file("not a package.unc"));
    main.actImportUnc->trigger();

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].caption, QStringLiteral("失败"));
    QCOMPARE(boxes.boxes[0].text,
             QStringLiteral("数据文件格式不正确！请重新选择导入文件。发生错误的文件为：\r") +
                 QDir::toNativeSeparators(reg_->folder().file("not a package.unc")));
    // The text has a lone carriage return before the path. A change to the usual pair of
    // characters would alter the message and is caught here.
    QVERIFY(!boxes.boxes[0].text.contains('\n'));
    QCOMPARE(boxes.logs[0], kReadFailedLog);
    // The headline still shows the first stage and the bar is hidden, because both change when the
    // items begin, a point this run does not reach.
    QCOMPARE(boxes.windows[0].headline, QStringLiteral("预处理..."));
    QVERIFY(!boxes.windows[0].barVisible);
    QVERIFY(main.actImportUnc->isEnabled());
    QVERIFY(progressWindows().isEmpty());
    QCOMPARE(rowCount(), 0);
}

// An empty choice stands for a dialog closed without a file. The folder "log" is created by the
// test, so that row differs from the missing file: the path exists but cannot be a package.
void PackageImportTest::nothingHappensWithoutAFile_data() {
    QTest::addColumn<QString>("choice");
    QTest::newRow("cancelled") << QString();
    QTest::newRow("missing file") << "missing.unc";
    QTest::newRow("a folder") << "log";
}

void PackageImportTest::nothingHappensWithoutAFile() {
    QFETCH(QString, choice);
    const CompleteSettings settings;
    QVERIFY(QDir().mkpath(reg_->folder().file("log")));
    FileChooser files;
    TfrmMain main;
    if (!choice.isEmpty()) files.answerNext(reg_->folder().file(choice));
    main.actImportUnc->trigger();
    QCOMPARE(files.requests().size(), 1);
    QVERIFY(recorder_->boxes().isEmpty());
    QVERIFY(main.actImportUnc->isEnabled());
    // The import makes its work folder when it starts, so the missing folder shows that the
    // command gave up before that.
    QVERIFY(!QFile::exists(PackageWorkFolder()));
}

// Each copy imports 300 items, numbered with its own prefix, so no clash question can arise and
// 600 rows must result. Starting the second after the first has unpacked makes their work folders
// exist at the same time; if they shared one, a copy could read the other's document.
void PackageImportTest::twoCopiesImportAtOnce() {
    constexpr int kEach = 300;
    QByteArray first;
    QByteArray second;
    for (int i = 1; i <= kEach; ++i) {
        first += corpDetail(QStringLiteral("甲药房%1").arg(i), QStringLiteral("甲%1").arg(i));
        second += corpDetail(QStringLiteral("乙药房%1").arg(i), QStringLiteral("乙%1").arg(i));
    }
    OtherCopy one(reg_->folder().path(), package(document(first)));
    QVERIFY(one.waitUntilUnpacked());
    OtherCopy two(reg_->folder().path(), package(document(second)));
    QVERIFY(two.waitUntilUnpacked());
    // Counted while both copies wait for their line. Once they have finished, their folders are
    // gone and the number could no longer be seen.
    const int foldersWhileBothRun = int(entriesOf(PackageWorkFolder()).size());
    one.readOn();
    two.readOn();

    QCOMPARE(one.boxes(), QStringList{summaryOf(kEach)});
    QCOMPARE(two.boxes(), QStringList{summaryOf(kEach)});
    QCOMPARE(rowsNumbered(QStringLiteral("甲")), kEach);
    QCOMPARE(rowsNumbered(QStringLiteral("乙")), kEach);
    QCOMPARE(rowCount(), 2 * kEach);
    QCOMPARE(foldersWhileBothRun, 2);
    QVERIFY(workFolderIsEmpty());
}

// An import clears away what a dead copy has left. Together with the test before this one it fixes
// both sides of the rule: the folder of a copy still running must stay, that of one that has ended
// must go.
void PackageImportTest::folderOfAKilledCopyGoesAtTheNextImport() {
    OtherCopy killed(reg_->folder().path(), package(document(corpDetail("甲", "甲1"))));
    QVERIFY(killed.waitUntilUnpacked());
    const QStringList left = entriesOf(PackageWorkFolder());
    QCOMPARE(left.size(), 1);
    killed.kill();
    QVERIFY(QFileInfo::exists(PackageWorkFolder() + "/" + left[0]));

    import(fixture("enterprises.unc"));
    QCOMPARE(rowCount(), 2);
    QCOMPARE(recorder_->boxes().size(), 1);
    QVERIFY(workFolderIsEmpty());
}

void PackageImportTest::diskWithoutRoomIsSaidInWords_data() {
    QTest::addColumn<int>("megabytes");
    QTest::addColumn<int>("zeros");  // megabytes of zeros in the package beside its document
    QTest::addColumn<bool>("roomOfTheDisk");  // the limits the command takes, or roomy ones
    // Less than 256 MiB free: no room for any package.
    QTest::newRow("less room than the package") << 64 << 0 << true;
    // 4 MiB of room; the package unpacks to 8.
    QTest::newRow("unpacks to more than the room") << 260 << 8 << true;
    // The disk fills while the package is written out.
    QTest::newRow("a write finds the disk full") << 2 << 8 << false;
}

void PackageImportTest::diskWithoutRoomIsSaidInWords() {
    QFETCH(int, megabytes);
    QFETCH(int, zeros);
    QFETCH(bool, roomOfTheDisk);
    const QString path = reg_->folder().file("package.unc");
    // The package lies in the register's folder and not on the small disk, so its own size takes
    // none of the room under test.
    WriteZip(path, {{"data.xml", document(corpDetail("康宁", "苏A1"))},
                    {"zeros.bin", QByteArray(zeros * 1024 * 1024, '\0')}});
    const QString disk = reg_->folder().file("disk/");
    // Declared before the guard that sets the application folder back. Locals are destroyed in
    // reverse order, so the program stops pointing at the disk before the SmallDisk object goes.
    const SmallDisk small(disk, megabytes);
    if (!small.mounted()) QSKIP("mounting a small file system needs the rights of root");
    // The import unpacks under the application folder, so moving it is what puts the work folder
    // on the small disk. The open database connection is left as it was.
    TSystemInfo::instance().SetAppFolder(disk);
    const auto back =
        qScopeGuard([this] { TSystemInfo::instance().SetAppFolder(reg_->folder().path()); });

    QVERIFY_THROWS_EXCEPTION(SilentAbort,
                             import(path, roomOfTheDisk ? DefaultUnpackLimits(disk) : kRoomy));
    // The run ends before the line about reading the document, unlike the read failures, and gives
    // its own reason. A full disk must not be reported as a package in the wrong format.
    QCOMPARE(progress_.log(), (QStringList{"正在预处理，请稍等...", "磁盘空间不足"}));
    QCOMPARE(recorder_->boxes().size(), 1);
    QCOMPARE(recorder_->boxes()[0].caption, QStringLiteral("失败"));
    QCOMPARE(recorder_->boxes()[0].text, PackageImport::diskFullText(path));
    QVERIFY(recorder_->boxes()[0].text.startsWith(QStringLiteral("磁盘空间不足")));
    QCOMPARE(rowCount(), 0);
    QVERIFY(workFolderIsEmpty());
}

// Written out instead of using QTEST_MAIN, because the program has to be able to act as the other
// copy before Qt Test sees the arguments.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // Four arguments are the program's own name, the switch, the application folder and the
    // package. The check comes first, as Qt Test would take the switch for an unknown option and
    // refuse it.
    if (argc == 4 && qstrcmp(argv[1], kOtherCopy) == 0)
        return importAsAnotherCopy(QString::fromLocal8Bit(argv[2]),
                                   QString::fromLocal8Bit(argv[3]));
    PackageImportTest test;
    // QTEST_MAIN would do this itself. It tells Qt Test where the source file lies, which the
    // search for the fixtures builds on.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "package_import_test.moc"
