// The package import with a realistic package of 100,000 CorpDetail items
// (every leaf of C_c_corp_info, S_c_corp_add and C_c_change_info, two
// storehouses; about 770 MB of XML), in UTF-8 and in GBK. Measured: the
// command from the chosen file to the summary box (the real main and progress
// windows, offscreen, in a fresh process) with its peak memory, and each step
// on its own, each three times (the median counts). In the same run, as the
// references: `unzip -p` of the archive, `xmllint --stream --noout` of the
// document, and the Excel import's merge of the same records (in turns with
// the package's, five times; the median ratio counts). The packages (about
// 1.7 GB) are made once per run and removed at its end; with
// PACKAGE_BENCH_KEEP=1 they stay in bench_packages/ beside the benchmark for
// the next run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "bench/FreshProcess.h"
#include "bench/ProcessMemory.h"
#include "bench/RunningProgram.h"
#include "core/Dm.h"
#include "core/StrictGbk.h"
#include "core/SystemInfo.h"
#include "exchange/ExcelImport.h"
#include "exchange/ImportRecord.h"
#include "exchange/Merge.h"
#include "exchange/PackageImport.h"
#include "exchange/package/PackageFields.h"
#include "exchange/package/PackageUnpack.h"
#include "exchange/package/XmlForImport.h"
#include "exchange/workbook/WorksheetBuilder.h"
#include "licence/ChangeHistory.h"
#include "register/ImportProgress.h"
#include "register/Main.h"
#include "register/OverrideOrIgnore.h"
#include "register/WidgetModal.h"

namespace {

// Number of CorpDetail items in a package, and also the figure behind the summary check, the rates
// and the memory target. Kept packages are used again as they are, so delete bench_packages after
// changing this number or RealisticItems.
constexpr int kItems = 100000;

// The PACKAGE_..._LEAVES lists apply a macro to each leaf. LEAF_NAME turns each one into a quoted
// string and a comma, so a leaf added to a list enters the generated package without a change
// here.
#define LEAF_NAME(name) #name,
const char* const kCorpInfo[] = {PACKAGE_CORP_INFO_LEAVES(LEAF_NAME)};
const char* const kCorpAdd[] = {PACKAGE_CORP_ADD_LEAVES(LEAF_NAME)};
const char* const kChangeInfo[] = {PACKAGE_CHANGE_INFO_LEAVES(LEAF_NAME)};
#undef LEAF_NAME

// Enterprise data as the offices' packages carry it.
class RealisticItems {
public:
    // Builds one CorpDetail as text, giving each leaf a value chosen by its name. All draws come
    // from one seeded generator, so items have to be asked for in order from 0, and one more draw
    // anywhere shifts every value after it.
    QString next(int item) {
        const QString city = pick({"南京市", "苏州市", "无锡市", "常州市", "徐州市", "扬州市"});
        const QString district = pick({"鼓楼区", "玄武区", "江宁区", "姑苏区", "梁溪区", "云龙区"});
        // The item number at the end makes every name unique, whatever the draws give: item 7 ends
        // in 第7分店. The end-to-end run counts on this, since a clash would raise a question.
        const QString name = city + pick({"同仁堂", "康泰", "华润", "国药", "九州通", "益丰"}) +
                             pick({"医药有限公司", "大药房有限公司", "医药连锁有限公司", "药店"}) +
                             QStringLiteral("第%1分店").arg(item);
        const QString address = city + district + pick({"中山路", "人民路", "解放路", "建国路"}) +
                                QString::number(random_.bounded(1, 999)) + QStringLiteral("号");
        QString scope;
        // The limit is drawn again at each check, so the length varies from item to item: at least
        // 80 characters, and at most 168, when 158 characters are followed by the longest entry of
        // 9 and its separator.
        while (scope.size() < 80 + int(random_.bounded(80)))
            scope += pick({"中成药", "中药饮片", "化学药制剂", "抗生素制剂", "生化药品",
                           "生物制品（除疫苗）", "第二类精神药品制剂"}) +
                     QStringLiteral("、");
        // Years run from 2005 to 2012. The end date lies five years on and one day earlier:
        // 2005-03-29 gives 2010-03-28.
        const QString year = QString::number(2005 + random_.bounded(8));
        const QString date = year + QStringLiteral("-03-29 00:00:00");
        const QString end = QString::number(year.toInt() + 5) + QStringLiteral("-03-28 00:00:00");
        const QString org = city + district + QStringLiteral("食品药品监督管理局");
        const QString person =
            pick({"王", "李", "张", "刘", "陈"}) + pick({"伟", "芳", "敏", "强"});
        // The item number in hexadecimal, filled with zeros to 32 characters: item 255 becomes 30
        // zeros and ff.
        const QString id = QString::number(item, 16).rightJustified(32, QLatin1Char('0'));

        QString xml = QStringLiteral("<CorpDetail><C_c_corp_info>");
        // The first test that fits decides, so exact names come before suffixes. With the _name
        // test first, corp_name would get a person instead of the company, and the names would no
        // longer be unique. Leaves that fit no test get one to four digits.
        for (const char* leaf : kCorpInfo) {
            const QString n = QLatin1String(leaf);
            QString value;
            if (n == "corp_name")
                value = name;
            else if (n == "reg_address")
                value = address;
            else if (n == "working_scope")
                value = scope;
            else if (n == "working_mode")
                value = pick({"批发", "批发（非法人）", "零售", "零售连锁"});
            else if (n.endsWith("_name"))
                value = person;
            else if (n.endsWith("idcard"))
                value = QStringLiteral("32010619800101") + digits(4);
            else if (n.endsWith("_id") || n == "id")
                value = id;
            else if (n.endsWith("date") || n.endsWith("time"))
                value = date;
            else if (n == "corp_basal_circs")
                value = QStringLiteral("企业基本情况良好，设施齐全。");
            else
                value = digits(1 + int(random_.bounded(4)));
            xml += leafXml(n, value);
        }
        xml += QStringLiteral("</C_c_corp_info><S_c_corp_add>");
        // The licence number holds the item number in seven places, so item 42 gets 苏AA0000042 and
        // no two items share one. Every fiftieth item, beginning with item 0, has status 4, which
        // makes 2,000 of the 100,000; the others have 1.
        for (const char* leaf : kCorpAdd) {
            const QString n = QLatin1String(leaf);
            QString value;
            if (n == "drug_license_num")
                value = QStringLiteral("苏AA%1").arg(item, 7, 10, QLatin1Char('0'));
            else if (n == "monitor_org_id" || n == "location_org_id")
                value = org;
            else if (n == "gsp_license_num")
                value = QStringLiteral("A-SU-") + digits(6);
            else if (n.endsWith("begin_date") || n == "drug_date" || n == "gsp_date")
                value = date;
            else if (n.endsWith("end_date"))
                value = end;
            else if (n == "status")
                value = item % 50 == 0 ? QStringLiteral("4") : QStringLiteral("1");
            else if (n == "approve_log")
                value = QStringLiteral("同意换发");
            else
                value = digits(2 + int(random_.bounded(6)));
            xml += leafXml(n, value);
        }
        xml += QStringLiteral("</S_c_corp_add><C_c_change_info_list><C_c_change_info>");
        // One change record per item. Leaves ending in corp_name are tested before the general
        // _name suffix, so they repeat the company's name and only the remaining names become
        // persons.
        for (const char* leaf : kChangeInfo) {
            const QString n = QLatin1String(leaf);
            QString value;
            if (n.endsWith("corp_name"))
                value = name;
            else if (n.endsWith("reg_address"))
                value = address;
            else if (n.endsWith("_name"))
                value = person;
            else if (n.endsWith("date"))
                value = date;
            else
                value = digits(1 + int(random_.bounded(5)));
            xml += leafXml(n, value);
        }
        xml += QStringLiteral(
            "</C_c_change_info></C_c_change_info_list><C_c_belong_info_list/>"
            "<C_c_equipment_info_list/><C_c_product_info_list/><C_c_rule_info_list/>"
            "<C_c_storehouse_info_list>");
        // The two-argument arg() fills %1 and %2 in one step, and the call after it fills %3 with
        // the store number. Both storehouses thus share the item's address and differ in the
        // number before 号仓库.
        for (int store = 1; store <= 2; ++store)
            xml += QStringLiteral(
                       "<C_c_storehouse_info><corp_id>%1</corp_id><address>%2%3号仓库"
                       "</address></C_c_storehouse_info>")
                       .arg(id, address)
                       .arg(store);
        xml += QStringLiteral(
            "</C_c_storehouse_info_list><C_c_storehouse_change_list/><C_c_worker_info_list/>"
            "</CorpDetail>\n");
        return xml;
    }

private:
    // Nothing is escaped here, so names and values must not contain markup characters such as < or
    // &. The texts used above contain none.
    static QString leafXml(const QString& name, const QString& value) {
        return QLatin1Char('<') + name + QLatin1Char('>') + value + QStringLiteral("</") + name +
               QLatin1Char('>');
    }
    // The bound is exclusive, so each entry can be drawn and the index stays inside the list. The
    // list must not be empty.
    QString pick(std::initializer_list<const char*> from) {
        return QString::fromUtf8(*(from.begin() + random_.bounded(int(from.size()))));
    }
    // Returns exactly count digits as text. Leading zeros are kept, so four digits may come out as
    // 0417.
    QString digits(int count) {
        QString text;
        for (int i = 0; i < count; ++i) text += QChar(u'0' + random_.bounded(10));
        return text;
    }
    // The seed is fixed and package() starts a new generator for each encoding, so the UTF-8 and
    // the GBK package hold the same records and their times can be compared.
    QRandomGenerator random_{20070330};
};

// The values index the array in package(), which has two places, and the code there takes whatever
// is not Utf8 as GBK. Another encoding needs changes in both respects.
enum class Encoding { Utf8, Gbk };

struct Package {
    QString archive;
    QString document;  // the same document, unpacked
    // Size of the unpacked document, not of the archive. The MB_per_s of unpacking and of parsing
    // both rest on it.
    qint64 bytes = 0;
};

// Where the packages are made: removed at the end of the run unless asked
// to keep them.
QString packageFolder() {
    // Also the stem of the temporary folder's name, which puts the large files beside the
    // benchmark in both cases and not in the system's temporary folder.
    static const QString kept =
        QCoreApplication::applicationDirPath() + QStringLiteral("/bench_packages");
    if (qEnvironmentVariableIntValue("PACKAGE_BENCH_KEEP") == 1) {
        QDir().mkpath(kept);
        return kept;
    }
    // Static, so the folder lasts for all benchmarks of the process and is removed by the
    // destructor at exit.
    static QTemporaryDir temporary(kept + QStringLiteral("-XXXXXX"));
    if (!temporary.isValid()) qFatal("cannot make a folder for the packages");
    return temporary.path();
}

// The package and its document, made once.
const Package& package(Encoding encoding) {
    static Package made[2];
    Package& p = made[int(encoding)];
    // A filled archive path marks the entry as made. Later calls return the same static entry, so
    // references handed out earlier stay valid.
    if (!p.archive.isEmpty()) return p;
    const QString stem = packageFolder() + (encoding == Encoding::Utf8 ? "/utf8" : "/gbk");
    p.archive = stem + QStringLiteral(".unc");
    p.document = stem + QStringLiteral(".xml");
    // Files from an earlier run are used only when both are there. If one is missing, both are
    // written again, so that archive and document always belong together.
    if (!QFile::exists(p.archive) || !QFile::exists(p.document)) {
        QFile out(p.document);
        if (!out.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(p.document));
        const auto encode = [encoding](const QString& text) {
            return encoding == Encoding::Utf8 ? text.toUtf8()
                                              : StrictGbk::encodeWithQuestionMarks(text);
        };
        out.write(encode(QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n<DATA>\n")
                             .arg(encoding == Encoding::Utf8 ? "UTF-8" : "GBK")));
        RealisticItems items;
        // Each item is encoded and written by itself, so the document of several hundred megabytes
        // is never held in memory as a whole.
        for (int item = 0; item < kItems; ++item) out.write(encode(items.next(item)));
        out.write("</DATA>\n");
        // Closed before packing, because libzip opens the document by its path and has to find all
        // of it on disk.
        out.close();
        int error = 0;
        // ZIP_CREATE opens an archive that already exists, and adding a second data.xml to it
        // would fail. The old file therefore goes first.
        QFile::remove(p.archive);
        zip_t* zip = zip_open(QFile::encodeName(p.archive).constData(), ZIP_CREATE, &error);
        zip_source_t* source =
            zip_source_file(zip, QFile::encodeName(p.document).constData(), 0, -1);
        // This only registers the source. libzip reads and compresses the document in zip_close(),
        // so the document must stay in place until then, and most errors show up there.
        zip_file_add(zip, "data.xml", source, 0);
        if (!zip || zip_close(zip) != 0) qFatal("cannot write %s", qPrintable(p.archive));
    }
    p.bytes = QFileInfo(p.document).size();
    return p;
}

// Wall-clock time in seconds: 2,500,000,000 ns give 2.5. Whatever the work destroys before it
// returns is included.
double timed(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e9;
}

// The shell is needed for the redirection in the unzip command; callers put paths in single
// quotes. Any exit code but 0 ends the run, so a missing tool cannot pass for a very fast one.
void runTool(const QString& command) {
    if (QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}) != 0)
        qFatal("failed: %s", qPrintable(command));
}

// The program as at run time, in a folder of its own with an empty register.
struct Program : bench::RunningProgram {
    Program()
        : RunningProgram(QStringLiteral("32011500"), QStringLiteral("江宁区食品药品监督管理局")) {}
};

// Hands the measured seconds to the library, so the benchmark has to be registered with
// UseManualTime(). At 20 s, 100,000 items give 5,000 records_per_s, and 770,000,000 bytes give
// 38.5 MB_per_s. With bytes at 0 that counter is left out.
void perItem(benchmark::State& state, double seconds, qint64 bytes = 0) {
    state.SetIterationTime(seconds);
    state.counters["records_per_s"] = kItems / seconds;
    if (bytes) state.counters["MB_per_s"] = double(bytes) / 1e6 / seconds;
}

// In a fresh process: the command from the chosen file to the summary box,
// the peak memory then and after the list is read again.
int endToEndInFreshProcess(const QStringList& arguments) {
    const QString archive = arguments.value(0);
    Program program;
    QElapsedTimer clock;
    double seconds = 0;
    QString summary;
    double atSummary = 0;
    // The handlers stand in for the user: this one answers the file dialog with the package at
    // once, so no waiting for a choice enters the time.
    Modal::setFileHandler([&](const FileDialogRequest&) { return FileChoice{archive, {}}; });
    // Every licence number and name is new: no clash may ask.
    int questions = 0;
    // Counts the dialog and answers it with 0. The count goes out as "questions", and BM_EndToEnd
    // rejects the run if it is above 0.
    Modal::setDialogHandler([&](QDialog&) { return ++questions, 0; });
    // Called where the summary box would open, inside trigger(). Time and peak are taken at this
    // point, before the list is read again; should several boxes appear, the last one counts.
    Modal::setMessageHandler([&](const MessageBoxRequest& box) {
        seconds = double(clock.nsecsElapsed()) / 1e9;
        summary = box.text;
        atSummary = bench::peakMiB();
        return QMessageBox::Ok;
    });
    // Reset after the program has been built, so that a higher peak during its start does not
    // count as the import's.
    bench::resetPeak();
    clock.start();
    // The figures printed below rely on trigger() returning only when the import is over and the
    // handlers above have filled the variables.
    program.main->actImportUnc->trigger();
    bench::printFigure("seconds", seconds);
    bench::printFigure("peak_MiB", atSummary);
    bench::printFigure("peak_with_list_MiB", bench::peakMiB());
    bench::printFigure("questions", questions);
    bench::printFigure("summary_ok",
                       summary.contains(QStringLiteral("成功导入：%1 条").arg(kItems)) ? 1 : 0);
    return 0;
}

void BM_EndToEnd(benchmark::State& state, Encoding encoding) {
    const Package& p = package(encoding);
    for (auto _ : state) {
        // The import runs in a process of its own, so memory used by making the packages or by
        // other benchmarks does not enter its peak. Only the archive's path is passed on.
        const QHash<QString, double> figures = bench::figuresOfFreshProcess({p.archive});
        if (figures.value(QStringLiteral("questions")) > 0)
            state.SkipWithError("a clash in a register that was empty");
        // A figure the child did not print reads as 0, so a child that ended early fails here even
        // though its missing "questions" passed the test above.
        if (figures.value(QStringLiteral("summary_ok")) != 1)
            state.SkipWithError("the summary does not count every item");
        perItem(state, figures.value(QStringLiteral("seconds")));
        state.counters["peak_MiB"] = figures.value(QStringLiteral("peak_MiB"));
        state.counters["peak_with_list_MiB"] = figures.value(QStringLiteral("peak_with_list_MiB"));
        // A fixed 256 MiB and 1 KiB per item: for 100,000 items 256 + 97.7, about 353.7 MiB. It is
        // reported beside the peak and not enforced.
        state.counters["peak_target_MiB"] = 256.0 + kItems / 1024.0;
    }
}

void BM_UnzipReference(benchmark::State& state, Encoding encoding) {
    const Package& p = package(encoding);
    for (auto _ : state)
        perItem(state, timed([&] { runTool("unzip -p '" + p.archive + "' > /dev/null"); }),
                p.bytes);
}

void BM_Unpack(benchmark::State& state, Encoding encoding) {
    const Package& p = package(encoding);
    for (auto _ : state) {
        QTemporaryDir folder;
        TSystemInfo::instance().SetAppFolder(folder.path());
        TfrmImportProgress window;
        const double seconds = timed([&] {
            // The run folder lives inside the timed work, so making it and whatever its destructor
            // does count as part of unpacking.
            const PackageRunFolder run;
            if (UnpackDataFile(p.archive, run.path(), window, DefaultUnpackLimits(folder.path()))
                    .dataFile.isEmpty())
                qFatal("unpacking failed");
        });
        perItem(state, seconds, p.bytes);
    }
}

void BM_XmllintReference(benchmark::State& state, Encoding encoding) {
    const Package& p = package(encoding);
    for (auto _ : state)
        perItem(state, timed([&] { runTool("xmllint --stream --noout '" + p.document + "'"); }),
                p.bytes);
}

void BM_ParseAndExtract(benchmark::State& state, Encoding encoding) {
    const Package& p = package(encoding);
    for (auto _ : state) {
        TfrmImportProgress window;
        // Reset after the window is made, so the peak covers the loading alone. The loaded data is
        // released within the timed work, but the peak read afterwards still shows it.
        bench::resetPeak();
        const double seconds = timed([&] {
            if (LoadPackageData(p.document, &window).Count() != kItems) qFatal("items lost");
        });
        perItem(state, seconds, p.bytes);
        state.counters["peak_MiB"] = bench::peakMiB();
    }
}

// The records of the UTF-8 package, and the same records as a sheet.
const TXMLForImportDATAType& packageData() {
    // Loaded once, on the first call, and shared by the sheet and the package loop.
    // BM_PackageMergeAgainstExcel calls this before its loop, which keeps the loading out of the
    // measured time.
    static const auto data = LoadPackageData(package(Encoding::Utf8).document);
    return data;
}

const WorksheetCells& excelSheet() {
    static const WorksheetCells sheet = [] {
        const auto& data = packageData();
        WorksheetBuilder builder;
        const QStringList& titles = ExcelImportColumns::titles();
        for (int c = 0; c < titles.size(); ++c)
            builder.addStringCell(0, c, builder.addString(titles[c]));
        THickeyInfo record;
        for (int i = 0; i < data.Count(); ++i) {
            PackageFields::fill(data.CorpDetail(i), QString(), record);
            // The values have to stand in the order of ExcelImportColumns::titles(), since row 0
            // names the columns by that list. Record i goes into row i + 1, below the titles.
            const QStringList row = {record.CORP_NAME,
                                     record.REG_ADDRESS,
                                     record.CORPORATION,
                                     record.PRINCIPAL,
                                     record.QUALITY_PRINCIPAL,
                                     record.WORKING_MODE,
                                     record.GSP_NUM,
                                     record.GSP_DATE,
                                     record.GSP_END_DATE,
                                     record.WORKING_SCOPE,
                                     record.STOREHOUSE_ADDRESS,
                                     record.LICENSE_NUM,
                                     record.MONITOR_ORG_NAME,
                                     record.LICENSE_DATE,
                                     record.LICENSE_END_DATE,
                                     record.IS_LOGOUT ? QStringLiteral("是") : QStringLiteral("否"),
                                     record.LOGOUT_DATE};
            for (int c = 0; c < row.size(); ++c)
                builder.addStringCell(i + 1, c, builder.addString(row[c]));
        }
        return builder.finish();
    }();
    return sheet;
}

// A loop of the import with the real progress window into an empty register.
double mergeSeconds(const std::function<void(TfrmImportProgress&, ImportMerge&)>& loop) {
    // Each call gets a program with an empty register of its own, built before the clock starts.
    // Neither loop therefore meets records that the other one has merged.
    Program program;
    TfrmImportProgress window(program.main.get());
    window.ShowNow();
    Modal::setMessageHandler([](const MessageBoxRequest&) { return QMessageBox::Ok; });
    const double seconds = timed([&] {
        // The batch is declared before the merge that refers to it, so it is destroyed after it.
        // Both are made and destroyed inside the timed work, which includes the cost of ending
        // them.
        const ChangeBatch changes(program.dm->adoConn, ChangeBatch::Kind::Import, "bench.unc");
        ImportMerge merge(program.dm->adoConn, changes, window, {}, AskOverrideOrIgnore);
        loop(window, merge);
    });
    Modal::setMessageHandler({});
    return seconds;
}

// Takes a copy, so the caller's order survives the sorting. An even count gives the upper of the
// two middle values, so 1, 2, 3, 4 give 3; no values give 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The package loop (key check, fill, merge) against the Excel import's loop
// over a sheet of the same records, taken in turns so that a drift of the
// machine touches both alike. The iteration time is the package loop's.
void BM_PackageMergeAgainstExcel(benchmark::State& state) {
    const auto& data = packageData();
    const WorksheetCells& sheet = excelSheet();
    const auto columns = ExcelImportColumns::find(sheet, 0);
    if (!columns) qFatal("titles not found");
    // From here on the name package means this vector and hides the function above, so the data is
    // fetched before it.
    std::vector<double> excel, package, ratios;
    for (auto _ : state) {
        excel.push_back(mergeSeconds([&](TfrmImportProgress& window, ImportMerge& merge) {
            ImportExcelRows(sheet, 0, *columns, window, merge);
        }));
        const double seconds = mergeSeconds([&](TfrmImportProgress& window, ImportMerge& merge) {
            PackageImport::ImportPackageItems(data, window, merge);
        });
        // Each ratio pairs the package loop with the Excel loop run just before it: 12 s against
        // 10 s give 1.2. The median is taken over these pairs and not formed from the two medians.
        ratios.push_back(seconds / excel.back());
        package.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["records_per_s"] = kItems / median(package);
    state.counters["excel_median_s"] = median(excel);
    state.counters["ratio_median"] = median(ratios);
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}

}  // namespace

// Every measurement three times, reported as mean and median.
#define PACKAGE_BENCH(registration)                                                             \
    registration->UseManualTime()                                                               \
        ->Unit(benchmark::kSecond)                                                              \
        ->Iterations(1)                                                                         \
        ->Repetitions(3)                                                                        \
        ->ComputeStatistics(                                                                    \
            "max",                                                                              \
            [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }) \
        ->DisplayAggregatesOnly(true)

// BENCHMARK_CAPTURE passes the encoding as a second argument and adds utf8 or gbk to the name. The
// order below places each reference right before the step it is compared with.
PACKAGE_BENCH(BENCHMARK_CAPTURE(BM_EndToEnd, utf8, Encoding::Utf8));
PACKAGE_BENCH(BENCHMARK_CAPTURE(BM_EndToEnd, gbk, Encoding::Gbk));
PACKAGE_BENCH(BENCHMARK_CAPTURE(BM_UnzipReference, utf8, Encoding::Utf8));
PACKAGE_BENCH(BENCHMARK_CAPTURE(BM_Unpack, utf8, Encoding::Utf8));
PACKAGE_BENCH(BENCHMARK_CAPTURE(BM_UnzipReference, gbk, Encoding::Gbk));
PACKAGE_BENCH(BENCHMARK_CAPTURE(BM_Unpack, gbk, Encoding::Gbk));
PACKAGE_BENCH(BENCHMARK_CAPTURE(BM_XmllintReference, utf8, Encoding::Utf8));
PACKAGE_BENCH(BENCHMARK_CAPTURE(BM_ParseAndExtract, utf8, Encoding::Utf8));
PACKAGE_BENCH(BENCHMARK_CAPTURE(BM_XmllintReference, gbk, Encoding::Gbk));
PACKAGE_BENCH(BENCHMARK_CAPTURE(BM_ParseAndExtract, gbk, Encoding::Gbk));
// Registered without PACKAGE_BENCH, because the function works out its own medians over five
// iterations within a single run.
BENCHMARK(BM_PackageMergeAgainstExcel)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(5);

int main(int argc, char** argv) {
    // Has to be set before QApplication is constructed, which is when Qt chooses its platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Asked before the benchmark library sees the arguments, so the child runs only the import and
    // registers no results of its own.
    if (bench::isFreshProcess(argc, argv))
        return endToEndInFreshProcess(bench::freshProcessArguments());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
