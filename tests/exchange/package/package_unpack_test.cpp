/*
 * Checks how a package archive is unpacked into a folder that belongs to one run, and what becomes
 * of that folder and of leftovers beside it. init() gives each test a new application folder, but
 * the run's folder below its tempdir appears only when run() is first called, so a test lays out
 * what the run should meet and then calls unpack(). The path of the data file comes back as the
 * result, empty on failure, while skipped entries show up in the shared progress recorder.
 * Archives are fixtures or are written on the spot.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

#include "core/SystemInfo.h"
#include "exchange/package/PackageFolder.h"
#include "exchange/package/PackageUnpack.h"
#include "tests/support/ProgressRecorder.h"
#include "tests/support/TestFolder.h"
#include "tests/support/ZipWriter.h"

namespace {

// Aborts instead of returning an empty path: unreadableArchives expects an empty result, which a
// missing file would give as well.
QString fixture(const QString& name) {
    const QString path = QFINDTESTDATA(QStringLiteral("fixtures/") + name);
    if (path.isEmpty()) qFatal("missing fixture %s", qPrintable(name));
    return path;
}

// lstat describes a link itself and not its target. A missing path gives 0, which matches none of
// the modes the tests expect.
mode_t modeOf(const QString& path) {
    struct stat info;
    return lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// 67,108,864 bytes and 100 entries, in the same order as in stopsAtTheLimits: bytes first, then
// entries.
constexpr UnpackLimits kRoomy{64 * 1024 * 1024, 100};

// Another program holding an exclusive lock on the file or folder until it
// is destroyed, as a running import holds its folder.
class LockHolder {
public:
    // The shell opens the path as descriptor 3, locks it and prints only once it has the lock, so
    // the lock is in place when the constructor returns. The path travels as $0, so it needs no
    // quoting inside the script.
    explicit LockHolder(const QString& path) {
        // One process, so that killing it lets the lock go.
        process_.start("sh", {"-c", "exec 3<\"$0\"; flock -x 3; echo locked; exec sleep 60", path});
        if (!process_.waitForReadyRead(20000)) qFatal("the lock holder did not start");
    }
    // Waiting matters: kill() only sends the signal, and a run started before the process is gone
    // could still find the folder locked.
    ~LockHolder() {
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
};

}  // namespace

class PackageUnpackTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void unpacksEveryEntryAndRenamesTheXml();
    void decodesNames_data();
    void decodesNames();
    void takesTheFirstXmlInAStableOrder();
    void laterEntryOfTheSameNameReplacesTheEarlier();
    void xmlAlreadyNamedTmpXmlIsTheDataFile();
    void xmlOnlyInASubfolderNamesAMissingFile_data();
    void xmlOnlyInASubfolderNamesAMissingFile();
    void unreadableArchives_data();
    void unreadableArchives();
    void skipsUnsafeEntriesAndClearsUnsafeModes();
    void stopsAtTheLimits_data();
    void stopsAtTheLimits();
    void leftoversAreRemovedAndTheRunStartsEmpty();
    void theRunsFolderGoesAtItsEnd();
    void eachRunReadsItsOwnDocument();
    void aFolderAnotherImportHoldsStays();
    void linkNamedTempdirIsRemovedAsALink();
    void fileNamedTempdirIsReplaced();
    void leftoverThatCannotBeRemovedIsNeverRead();
    void deleteFolderNeverFollowsLinks();
    void findXmlFileTakesFilesOnly();

private:
    // This run's own folder, made when first used.
    const PackageRunFolder& run() const {
        // Made on demand so that a test can put leftovers, a link or a plain file at tempdir
        // beforehand. After run_.reset() the next call starts a new run.
        if (!run_) run_ = std::make_unique<PackageRunFolder>();
        return *run_;
    }
    // Passes on only the path of the data file. Messages gather in progress_, which init() renews.
    QString unpack(const QString& package, const UnpackLimits& limits) {
        return UnpackDataFile(package, run().path(), progress_, limits).dataFile;
    }
    // A file in the run's folder.
    QString work(const QString& name = {}) const {
        return run().path() + (name.isEmpty() ? "" : "/" + name);
    }
    // A missing file reads as empty, so comparing with text that is not empty also proves that the
    // file exists.
    QByteArray readWork(const QString& name) const {
        QFile in(work(name));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // No separator is added before "tempdir", so the path of the TestFolder has to end in one.
    QString tempdir(const QString& name = {}) const {
        return folder_->path() + QStringLiteral("tempdir") + (name.isEmpty() ? "" : "/" + name);
    }
    // Declared before run_ and therefore destroyed after it: the run's folder is cleared while the
    // application folder around it still exists.
    std::unique_ptr<TestFolder> folder_;
    // Mutable because run() is const and still creates it, which lets work() and readWork() be
    // const too.
    mutable std::unique_ptr<PackageRunFolder> run_;
    ProgressRecorder progress_;
};

// Qt Test calls this before each test function and again before each data row, so rows do not see
// each other's files.
void PackageUnpackTest::init() {
    // The old run has to end before the folder that contains it is replaced.
    run_.reset();
    folder_ = std::make_unique<TestFolder>();
    // Has to be set before the first call of run(), as the run's folder is made below the
    // application folder.
    TSystemInfo::instance().SetAppFolder(folder_->path());
    progress_ = ProgressRecorder();
}

void PackageUnpackTest::unpacksEveryEntryAndRenamesTheXml() {
    const QString result = unpack(fixture("enterprises.unc"), kRoomy);
    QCOMPARE(result, work("tmp.xml"));
    QVERIFY(QFileInfo(result).isFile());
    // The XML is renamed, not copied: its old name is gone.
    QVERIFY(!QFile::exists(work("data.xml")));
    QCOMPARE(readWork("readme.txt"), QByteArray("package notes\n"));
    QCOMPARE(readWork("photos/front.txt"), QByteArray("a picture\n"));
    QVERIFY(progress_.log().isEmpty());
    // The time stored in the archive is put on the file; otherwise the date would be that of the
    // test run.
    QCOMPARE(QFileInfo(work("readme.txt")).lastModified().date(), QDate(2013, 6, 1));
}

void PackageUnpackTest::decodesNames_data() {
    QTest::addColumn<QString>("package");
    QTest::addColumn<QStringList>("files");
    // The expected path has a folder in it, so the backslash must have been turned into a
    // separator and not kept in the file name.
    QTest::newRow("GBK names without the flag, backslash as separator")
        << "gbk-names.zip" << QStringList{"附件/说明.txt", "tmp.xml"};
    QTest::newRow("UTF-8 with and without the flag")
        << "utf8-names.zip" << QStringList{"标记.txt", "无标记.txt", "tmp.xml"};
}

void PackageUnpackTest::decodesNames() {
    QFETCH(QString, package);
    QFETCH(QStringList, files);
    QVERIFY(!unpack(fixture(package), kRoomy).isEmpty());
    for (const QString& file : files) QVERIFY2(QFileInfo(work(file)).isFile(), qPrintable(file));
}

void PackageUnpackTest::takesTheFirstXmlInAStableOrder() {
    const QString result = unpack(fixture("several.zip"), kRoomy);
    QCOMPARE(result, work("tmp.xml"));
    // "A.XML" sorts first and replaces the unpacked tmp.xml.
    QVERIFY(readWork("tmp.xml").contains("<corp_name>A</corp_name>"));
    QVERIFY(!QFile::exists(work("A.XML")));
    // 'A' is 65 and 'a' is 97, so A.XML comes before a.xml when letter case counts. The XML files
    // that were not chosen keep their names, and a folder called c.xml is no candidate.
    QVERIFY(QFile::exists(work("a.xml")));
    QVERIFY(QFile::exists(work("b.xml")));
    QVERIFY(QFileInfo(work("c.xml")).isDir());
}

void PackageUnpackTest::laterEntryOfTheSameNameReplacesTheEarlier() {
    QCOMPARE(unpack(fixture("duplicate.zip"), kRoomy), work("tmp.xml"));
    QVERIFY(readWork("tmp.xml").contains("<corp_name>second</corp_name>"));
}

void PackageUnpackTest::xmlAlreadyNamedTmpXmlIsTheDataFile() {
    const QString package = folder_->file("package.unc");
    WriteZip(package, {{"TMP.txt", "text"}, {"tmp.xml", "<DATA/>"}});
    QCOMPARE(unpack(package, kRoomy), work("tmp.xml"));
    QCOMPARE(readWork("tmp.xml"), QByteArray("<DATA/>"));
    // The full listing shows that a data file already bearing the final name is not lost on the
    // way, and that TMP.txt is not mistaken for it.
    QCOMPARE(QDir(work()).entryList(QDir::Files), (QStringList{"TMP.txt", "tmp.xml"}));
}

void PackageUnpackTest::xmlOnlyInASubfolderNamesAMissingFile_data() {
    QTest::addColumn<QString>("package");
    QTest::newRow("sub/data.xml") << "subfolder.zip";
    QTest::newRow("sub\\data.xml") << "subfolder-backslash.zip";
}

// A result that is not empty does not prove that the file exists: here the path of tmp.xml is
// returned though nothing has that name, and the XML stays in its subfolder. Callers must still be
// ready for a missing file.
void PackageUnpackTest::xmlOnlyInASubfolderNamesAMissingFile() {
    QFETCH(QString, package);
    QCOMPARE(unpack(fixture(package), kRoomy), work("tmp.xml"));
    QVERIFY(!QFile::exists(work("tmp.xml")));
    QVERIFY(QFileInfo(work("sub/data.xml")).isFile());
}

void PackageUnpackTest::unreadableArchives_data() {
    QTest::addColumn<QString>("package");
    QTest::addColumn<QByteArray>("bytes");  // written in place of the fixture when not empty
    QFile good(fixture("enterprises.unc"));
    QVERIFY(good.open(QIODevice::ReadOnly));
    const QByteArray whole = good.readAll();
    QTest::newRow("not a ZIP") << "" << QByteArray("<DATA></DATA>\n");
    // Both columns are empty here. The package column decides, so an empty file is written and
    // unpacked, not a missing fixture.
    QTest::newRow("0 bytes") << "" << QByteArray();
    QTest::newRow("truncated in the data") << "" << whole.left(whole.size() / 2);
    // The end record of a ZIP takes 22 bytes if the archive has no comment, so cutting 30 removes
    // that record and the last 8 bytes of the directory before it.
    QTest::newRow("truncated in the directory") << "" << whole.left(whole.size() - 30);
    QTest::newRow("empty archive") << "empty.zip" << QByteArray();
    QTest::newRow("encrypted entry") << "encrypted.zip" << QByteArray();
    QTest::newRow("unsupported method") << "unsupported-method.zip" << QByteArray();
    QTest::newRow("CRC error") << "crc-error.zip" << QByteArray();
}

void PackageUnpackTest::unreadableArchives() {
    QFETCH(QString, package);
    QFETCH(QByteArray, bytes);
    QString path = package.isEmpty() ? QString() : fixture(package);
    if (path.isEmpty()) {
        folder_->writeFile("package.unc", bytes);
        path = folder_->file("package.unc");
    }
    QCOMPARE(unpack(path, kRoomy), QString());
    // A refused archive must not leave an XML behind under either name, even where some entries
    // could be read before the error.
    QVERIFY(!QFile::exists(work("tmp.xml")));
    QVERIFY(!QFile::exists(work("data.xml")));
}

void PackageUnpackTest::skipsUnsafeEntriesAndClearsUnsafeModes() {
    const QString result = unpack(fixture("unsafe-names.zip"), kRoomy);
    QCOMPARE(result, work("tmp.xml"));
    // Comparing the whole list checks the order as well, and that nothing else was reported. For
    // example, a/../../x goes down one level and up two, so it ends one level above the run's
    // folder.
    QCOMPARE(progress_.log(), (QStringList{
                                  "已跳过不安全的文件：../x",
                                  "已跳过不安全的文件：/x",
                                  "已跳过不安全的文件：C:/x",
                                  "已跳过不安全的文件：a/../../x",
                                  "已跳过不安全的文件：//server/share/x",
                                  "已跳过不安全的文件：link",
                              }));
    QVERIFY(!QFile::exists(folder_->file("x")));
    QVERIFY(!QFile::exists(work("x")));
    QVERIFY(!QFile::exists(work("link")));
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type.
    // Comparing all twelve bits shows that setuid is gone, while the next line shows that a
    // narrower mode such as 0600 is not widened.
    QCOMPARE(modeOf(work("setuid.sh")) & 07777, mode_t(0644));
    QCOMPARE(modeOf(work("private.txt")) & 07777, mode_t(0600));
    QVERIFY(QFileInfo(result).isFile());
}

void PackageUnpackTest::stopsAtTheLimits_data() {
    QTest::addColumn<QString>("package");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<qint64>("maxEntries");
    QTest::addColumn<QString>("partlyWritten");
    QTest::addColumn<bool>("unpacked");
    QTest::newRow("1 MiB of zeros over a 512 KiB limit")
        << "bomb.zip" << qint64(512 * 1024) << qint64(10) << "zeros.bin" << false;
    // The declared 100 bytes would fit within 524,288, so this row is refused only if the bytes
    // really produced are counted.
    QTest::newRow("an entry declaring 100 bytes gives 1 MiB")
        << "lying-size.zip" << qint64(512 * 1024) << qint64(10) << "liar.bin" << false;
    // The limit is inclusive: with room for 1,048,576 + 6,796 = 1,055,372 bytes the same archive
    // unpacks.
    QTest::newRow("exactly at the byte limit")
        << "bomb.zip" << qint64(1024 * 1024 + 6796) << qint64(10) << "" << true;
    QTest::newRow("six entries over five")
        << "several.zip" << qint64(1024 * 1024) << qint64(5) << "" << false;
    QTest::newRow("six entries at six")
        << "several.zip" << qint64(1024 * 1024) << qint64(6) << "" << true;
}

void PackageUnpackTest::stopsAtTheLimits() {
    QFETCH(QString, package);
    QFETCH(qint64, maxBytes);
    QFETCH(qint64, maxEntries);
    QFETCH(QString, partlyWritten);
    QFETCH(bool, unpacked);
    const QString result = unpack(fixture(package), {maxBytes, maxEntries});
    QCOMPARE(!result.isEmpty(), unpacked);
    // The file being written when the limit is reached must be removed. Rows without a name skip
    // this, since work("") is the run's folder itself, which exists.
    if (!partlyWritten.isEmpty()) QVERIFY(!QFile::exists(work(partlyWritten)));
}

void PackageUnpackTest::leftoversAreRemovedAndTheRunStartsEmpty() {
    // What an earlier version left loose, and the folder of an import that
    // was killed: no running import holds them.
    QVERIFY(QDir().mkpath(tempdir("old/deeper")));
    QVERIFY(QDir().mkpath(tempdir("run-1-killed/photos")));
    folder_->writeFile("tempdir/tmp.xml", "<DATA><CorpDetail/></DATA>");
    folder_->writeFile("tempdir/old/deeper/file.txt", "old");
    folder_->writeFile("tempdir/run-1-killed/tmp.xml", "<DATA><CorpDetail/></DATA>");
    // The target does not exist, so this is a dangling link, and it has to be removed as a link.
    QVERIFY(QFile::link(folder_->file("elsewhere"), tempdir("run-2-link")));
    // The package is missing, so unpacking fails, yet the leftovers are cleared and the run's
    // folder stays empty.
    QCOMPARE(unpack(folder_->file("missing.unc"), kRoomy), QString());
    // Hidden and System widen the listing; without System, Qt leaves out dangling links, and
    // run-2-link could remain unnoticed.
    QCOMPARE(QDir(tempdir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                       QDir::NoDotAndDotDot),
             QStringList{QFileInfo(work()).fileName()});
    QVERIFY(QDir(work()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                 QDir::NoDotAndDotDot));
}

void PackageUnpackTest::theRunsFolderGoesAtItsEnd() {
    QVERIFY(!unpack(fixture("enterprises.unc"), kRoomy).isEmpty());
    QVERIFY(QFileInfo(work("photos/front.txt")).isFile());
    // Kept before the reset, because calling work() afterwards would start a new run and give
    // another path.
    const QString own = work();
    QVERIFY(QFileInfo(own).fileName().startsWith("run-"));
    run_.reset();
    QVERIFY(!QFileInfo::exists(own));
    QVERIFY(QDir(tempdir()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot));
}

void PackageUnpackTest::eachRunReadsItsOwnDocument() {
    const QString a = folder_->file("a.unc");
    const QString b = folder_->file("b.unc");
    WriteZip(a, {{"data.xml", "<DATA>a</DATA>"}, {"same.txt", "a"}});
    WriteZip(b, {{"data.xml", "<DATA>b</DATA>"}, {"same.txt", "b"}});
    // Both runs are alive at once in one process, so making the second must not clear the first.
    // The archives use the same entry names, so sharing a folder would mix up their contents.
    const PackageRunFolder first;
    const PackageRunFolder second;
    QVERIFY(first.path() != second.path());
    const QString firstData = UnpackDataFile(a, first.path(), progress_, kRoomy).dataFile;
    const QString secondData = UnpackDataFile(b, second.path(), progress_, kRoomy).dataFile;
    QCOMPARE(QFileInfo(firstData).path(), first.path());
    QFile firstFile(firstData);
    QVERIFY(firstFile.open(QIODevice::ReadOnly));
    QCOMPARE(firstFile.readAll(), QByteArray("<DATA>a</DATA>"));
    QFile secondFile(secondData);
    QVERIFY(secondFile.open(QIODevice::ReadOnly));
    QCOMPARE(secondFile.readAll(), QByteArray("<DATA>b</DATA>"));
}

void PackageUnpackTest::aFolderAnotherImportHoldsStays() {
    QVERIFY(QDir().mkpath(tempdir("run-7-other")));
    folder_->writeFile("tempdir/run-7-other/tmp.xml", "the other import's");
    {
        const LockHolder other(tempdir("run-7-other"));
        QVERIFY(!unpack(fixture("enterprises.unc"), kRoomy).isEmpty());
        // Ended while the lock is still held, so that clearing up at the end of a run is tested
        // against the held folder too, not just the start.
        run_.reset();
        QCOMPARE(folder_->readFile("tempdir/run-7-other/tmp.xml"),
                 QByteArray("the other import's"));
    }
    // The other import has ended without clearing up: the next one does.
    QVERIFY(!unpack(fixture("enterprises.unc"), kRoomy).isEmpty());
    QVERIFY(!QFileInfo::exists(tempdir("run-7-other")));
}

void PackageUnpackTest::linkNamedTempdirIsRemovedAsALink() {
    QVERIFY(QDir().mkpath(folder_->file("precious/inner")));
    folder_->writeFile("precious/keep.txt", "keep");
    folder_->writeFile("precious/inner/keep.txt", "keep");
    QVERIFY(QFile::link(folder_->file("precious"), tempdir()));
    QVERIFY(!unpack(fixture("enterprises.unc"), kRoomy).isEmpty());
    QCOMPARE(folder_->readFile("precious/keep.txt"), QByteArray("keep"));
    QCOMPARE(folder_->readFile("precious/inner/keep.txt"), QByteArray("keep"));
    QVERIFY(!QFileInfo(tempdir()).isSymLink());
    QVERIFY(QFileInfo(work("tmp.xml")).isFile());
    // The exact listing shows that nothing was unpacked through the link into its target.
    QCOMPARE(QDir(folder_->file("precious")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"inner", "keep.txt"}));
}

void PackageUnpackTest::fileNamedTempdirIsReplaced() {
    folder_->writeFile("tempdir", "a file in the way");
    QCOMPARE(unpack(fixture("enterprises.unc"), kRoomy), work("tmp.xml"));
    QVERIFY(QFileInfo(work("tmp.xml")).isFile());
}

void PackageUnpackTest::leftoverThatCannotBeRemovedIsNeverRead() {
    // An immutable file cannot be removed even by root: the run reads its
    // own package all the same.
    QVERIFY(QDir().mkpath(tempdir()));
    folder_->writeFile("tempdir/tmp.xml", "<DATA/>");
    // Any result but 0 skips the test, be it a file system without the flag, a lack of rights or
    // no chattr at all.
    if (QProcess::execute("chattr", {"+i", tempdir("tmp.xml")}) != 0)
        QSKIP("no immutable files on this file system");
    const QString result = unpack(fixture("enterprises.unc"), kRoomy);
    // Cleared before the first check, because a failing QCOMPARE leaves the function at once and
    // the test folder would keep a file it cannot delete.
    QProcess::execute("chattr", {"-i", tempdir("tmp.xml")});
    QCOMPARE(result, work("tmp.xml"));
    // The leftover is a bare root without CorpDetail, so finding that word proves the text came
    // from the package.
    QVERIFY(readWork("tmp.xml").contains("CorpDetail"));
}

void PackageUnpackTest::deleteFolderNeverFollowsLinks() {
    QVERIFY(QDir().mkpath(folder_->file("outside")));
    folder_->writeFile("outside/keep.txt", "keep");
    QVERIFY(QDir().mkpath(tempdir("inner")));
    // One link to a folder deep inside and one to a file at the top, so both kinds and both levels
    // are covered.
    QVERIFY(QFile::link(folder_->file("outside"), tempdir("inner/to-outside")));
    QVERIFY(QFile::link(folder_->file("outside/keep.txt"), tempdir("to-file")));
    QVERIFY(DeleteFolder(tempdir()));
    QVERIFY(!QFileInfo::exists(tempdir()));
    QCOMPARE(folder_->readFile("outside/keep.txt"), QByteArray("keep"));
    QVERIFY(DeleteFolder(tempdir()));  // nothing there: nothing left
}

void PackageUnpackTest::findXmlFileTakesFilesOnly() {
    QVERIFY(QDir().mkpath(tempdir("a.xml")));
    QCOMPARE(FindXmlFile(tempdir()), QString());
    folder_->writeFile("tempdir/z.Xml", "z");
    folder_->writeFile("tempdir/b.xml", "b");
    QVERIFY(QFile::link(folder_->file("elsewhere.xml"), tempdir("0.xml")));
    // In name order 0.xml and a.xml come before b.xml, but the first is a dangling link and the
    // second a folder, so b.xml is the first real file.
    QCOMPARE(FindXmlFile(tempdir()), tempdir("b.xml"));
    QCOMPARE(FindXmlFile(tempdir("missing")), QString());
}

QTEST_GUILESS_MAIN(PackageUnpackTest)
#include "package_unpack_test.moc"
