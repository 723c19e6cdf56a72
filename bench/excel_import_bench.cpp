// The Excel import from the main window, open to summary, with the real
// progress window: 65,535 records from a .xls into an empty register, the same
// file again overriding every clash, and 100,000 records from a .xlsx. As the
// references, in the same run: a bulk load of the same rows (one transaction,
// one prepared insert), a merge floor (a prepared clash count and insert per
// row with the import's batching) and xmllint streaming over the .xlsx parts.
// Each import runs in a fresh process, as when the program is started for it.
// The workbooks are made once by LibreOffice and kept beside the benchmark.
// The .xls import also runs without the licence history (its connection's
// recording switched off), the reference of the history's cost.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "bench/FreshProcess.h"
#include "bench/HistoryOff.h"
#include "bench/ProcessMemory.h"
#include "bench/RealisticLicences.h"
#include "bench/RunningProgram.h"
#include "core/Dm.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/ExcelImport.h"
#include "exchange/workbook/WorkbookReader.h"
#include "register/Main.h"
#include "register/WidgetModal.h"

namespace {

constexpr int kXlsRecords = 65535;
constexpr int kXlsxRecords = 100000;

// The titles of the sheet: the 17 the import needs and the start of validity,
// which it ignores.
const QStringList kTitles = {
    "企业名称",   "许可证号",    "注册地址",    "法定代表人",      "企业负责人", "质量负责人",
    "经营方式",   "经营范围",    "仓库地址",    "发证机关",        "发证日期",   "许可期限起",
    "许可期限至", "GSP证书编号", "GSP认证日期", "GSP证书有效期至", "是否注销",   "注销日期"};
// The S_license column of each title.
constexpr int kColumnOfTitle[] = {1, 9, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 16, 17, 18, 19, 20};

const std::filesystem::path kSourceRoot =
    std::filesystem::path(__FILE__).parent_path().parent_path();

QList<QStringList> makeRows(int count) {
    QList<QStringList> list;
    RealisticLicences licences;
    const QString now = TShare::instance().NowText();
    for (int row = 0; row < count; ++row) {
        QStringList values = licences.next(row);
        values[0] = TShare::instance().NewId();
        values[15] = now;
        values[19] = row % 50 == 0 ? QStringLiteral("1") : QStringLiteral("0");
        list << values;
    }
    return list;
}

QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))) return text;
    return QLatin1Char('"') + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// A workbook of the first `records` rows, made by LibreOffice from CSV once.
QString workbook(int records, const char* suffix, const char* filter) {
    const QString folder =
        QCoreApplication::applicationDirPath() + QStringLiteral("/bench_workbooks");
    QDir().mkpath(folder);
    const QString name = QStringLiteral("licences_%1").arg(records);
    const QString path = folder + QLatin1Char('/') + name + QLatin1Char('.') + suffix;
    if (QFileInfo::exists(path)) return path;
    QFile csv(folder + QLatin1Char('/') + name + QStringLiteral(".csv"));
    if (!csv.open(QIODevice::WriteOnly)) qFatal("cannot write the CSV");
    const QList<QStringList> rows = makeRows(records);
    csv.write(kTitles.join(QLatin1Char(',')).toUtf8() + "\n");
    for (int row = 0; row < records; ++row) {
        QStringList fields;
        for (int column : kColumnOfTitle) {
            QString value = rows[row][column];
            if (column == 19)
                value = value == QLatin1String("1") ? QStringLiteral("是") : QStringLiteral("否");
            fields << csvField(value);
        }
        csv.write(fields.join(QLatin1Char(',')).toUtf8() + "\n");
    }
    csv.close();
    QTemporaryDir profile;
    QProcess office;
    office.start(QStringLiteral("soffice"),
                 {QStringLiteral("--headless"),
                  QStringLiteral("-env:UserInstallation=file://") + profile.path(),
                  QStringLiteral("--infilter=CSV:44,34,76,1"), QStringLiteral("--convert-to"),
                  QString::fromLatin1(filter), QStringLiteral("--outdir"), folder, csv.fileName()});
    if (!office.waitForFinished(20 * 60 * 1000) || !QFileInfo::exists(path))
        qFatal("LibreOffice could not make %s", qPrintable(path));
    QFile::remove(csv.fileName());
    return path;
}

QString xlsWorkbook() { return workbook(kXlsRecords, "xls", "xls:MS Excel 97"); }
QString xlsxWorkbook() { return workbook(kXlsxRecords, "xlsx", "xlsx:Calc MS Excel 2007 XML"); }

// The program as at run time, in a folder of its own with a fresh register.
struct Program : bench::RunningProgram {
    Program()
        : RunningProgram(QStringLiteral("11010500"), QStringLiteral("北京市食品药品监督管理局")) {}

    // Runs the command on the workbook; the time from the command to the
    // summary box.
    double importSeconds(const QString& path, QString* summary = nullptr) {
        QElapsedTimer clock;
        double seconds = 0;
        Modal::setFileHandler([&](const FileDialogRequest&) { return FileChoice{path, {}}; });
        Modal::setMessageHandler([&](const MessageBoxRequest& box) {
            seconds = double(clock.nsecsElapsed()) / 1e9;
            if (summary) *summary = box.text;
            return QMessageBox::Ok;
        });
        Modal::setDialogHandler([](QDialog& dialog) {
            if (auto* all = dialog.findChild<QPushButton*>(QStringLiteral("BitBtn1"))) all->click();
            return dialog.result();
        });
        clock.start();
        main->actImportExcel->trigger();
        Modal::setFileHandler({});
        Modal::setMessageHandler({});
        Modal::setDialogHandler({});
        return seconds;
    }
};

// The connection as the import sets it up: a 64 MB page cache.
sqlite3* handleOf(const QSqlDatabase& connection) {
    sqlite3* db = *static_cast<sqlite3* const*>(connection.driver()->handle().constData());
    sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    return db;
}

void bindRow(sqlite3_stmt* insert, const QStringList& values) {
    for (int c = 0; c < values.size(); ++c) {
        if (c == 14 || c == 19)
            sqlite3_bind_int(insert, c + 1, values[c].toInt());
        else
            sqlite3_bind_text16(insert, c + 1, values[c].utf16(),
                                int(values[c].size() * sizeof(char16_t)), SQLITE_STATIC);
    }
}

// Each iteration's time, summed into the mean the report shows.
void finishFloor(benchmark::State& state, double seconds, int records) {
    state.SetIterationTime(seconds);
    state.counters["records"] = records;
    benchmark::Counter& mean = state.counters["mean_s"];
    mean.value += seconds;
    mean.flags = benchmark::Counter::kAvgIterations;
}

// After the iterations: the rate of their mean time.
void reportRate(benchmark::State& state, int records) {
    if (state.iterations() > 0)
        state.counters["records_per_s"] =
            records / (state.counters["mean_s"].value / double(state.iterations()));
}

// The highest figure of every iteration.
void keepHighest(benchmark::State& state, const char* name, double value) {
    double& highest = state.counters[name].value;
    highest = std::max(highest, value);
}

// (i) One transaction, one prepared insert of the rows.
void BM_BulkLoadFloor(benchmark::State& state) {
    const int records = int(state.range(0));
    const QList<QStringList> rows = makeRows(records);
    for (auto _ : state) {
        Program program;
        sqlite3* db = handleOf(program.dm->adoConn);
        QElapsedTimer clock;
        clock.start();
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(
            db, "INSERT INTO S_license VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1,
            &insert, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int row = 0; row < records; ++row) {
            bindRow(insert, rows[row]);
            if (sqlite3_step(insert) != SQLITE_DONE) qFatal("insert: %s", sqlite3_errmsg(db));
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(insert);
        finishFloor(state, double(clock.nsecsElapsed()) / 1e9, records);
    }
    reportRate(state, records);
}

// (ii) A prepared clash count and insert per row, committed as the import does.
void BM_MergeFloor(benchmark::State& state) {
    const int records = int(state.range(0));
    const QList<QStringList> rows = makeRows(records);
    for (auto _ : state) {
        Program program;
        sqlite3* db = handleOf(program.dm->adoConn);
        QElapsedTimer clock;
        clock.start();
        sqlite3_stmt* insert = nullptr;
        sqlite3_stmt* clash = nullptr;
        sqlite3_prepare_v2(
            db, "INSERT INTO S_license VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1,
            &insert, nullptr);
        sqlite3_prepare_v2(db,
                           "SELECT count(*) FROM S_license WHERE LICENSE_NUM = ? OR CORP_NAME = ?",
                           -1, &clash, nullptr);
        QElapsedTimer batch;
        int inBatch = 0;
        bool open = false;
        for (int row = 0; row < records; ++row) {
            const QStringList& values = rows[row];
            sqlite3_bind_text16(clash, 1, values[9].utf16(), int(values[9].size() * 2),
                                SQLITE_STATIC);
            sqlite3_bind_text16(clash, 2, values[1].utf16(), int(values[1].size() * 2),
                                SQLITE_STATIC);
            sqlite3_step(clash);
            benchmark::DoNotOptimize(sqlite3_column_int(clash, 0));
            sqlite3_reset(clash);
            if (!open) {
                sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                open = true;
                inBatch = 0;
                batch.start();
            }
            bindRow(insert, values);
            if (sqlite3_step(insert) != SQLITE_DONE) qFatal("insert: %s", sqlite3_errmsg(db));
            sqlite3_reset(insert);
            if (++inBatch >= 10000 || batch.elapsed() >= 1000) {
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
                open = false;
            }
        }
        if (open) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(insert);
        sqlite3_finalize(clash);
        finishFloor(state, double(clock.nsecsElapsed()) / 1e9, records);
    }
    reportRate(state, records);
}

// In a fresh process: the program started, the workbook imported (twice
// when overriding), the time to the summary box and the peak memory of the
// timed run, the list re-read after it included.
int importInFreshProcess(const QStringList& arguments) {
    const QString path = arguments.value(0);
    const int records = arguments.value(1).toInt();
    const bool twice = arguments.value(2) == QLatin1String("twice");
    Program program;
    if (arguments.value(3) == QLatin1String("without history"))
        bench::stopRecordingHistory(program.dm->adoConn);
    if (twice) program.importSeconds(path);
    const double before = bench::residentMiB();
    bench::resetPeak();
    QString summary;
    const double seconds = program.importSeconds(path, &summary);
    const QString expected = twice ? QStringLiteral("覆盖记录：%1 条").arg(records)
                                   : QStringLiteral("成功导入：%1 条").arg(records);
    bench::printFigure("seconds", seconds);
    bench::printFigure("peak_MiB", bench::peakMiB());
    bench::printFigure("rise_MiB", bench::peakMiB() - before);
    bench::printFigure("summary_ok", summary.contains(expected) ? 1 : 0);
    return 0;
}

void importInto(benchmark::State& state, const QString& path, int records, bool twice,
                bool history = true) {
    for (auto _ : state) {
        const QHash<QString, double> figures = bench::figuresOfFreshProcess(
            {path, QString::number(records),
             twice ? QStringLiteral("twice") : QStringLiteral("once"),
             history ? QStringLiteral("with history") : QStringLiteral("without history")});
        if (figures.value(QStringLiteral("summary_ok")) != 1) {
            state.SkipWithError("the summary does not count every record");
            return;
        }
        keepHighest(state, "peak_MiB", figures.value(QStringLiteral("peak_MiB")));
        keepHighest(state, "rise_MiB", figures.value(QStringLiteral("rise_MiB")));
        finishFloor(state, figures.value(QStringLiteral("seconds")), records);
    }
    reportRate(state, records);
}

void BM_ImportXls(benchmark::State& state) { importInto(state, xlsWorkbook(), kXlsRecords, false); }

void BM_ImportXlsWithoutHistory(benchmark::State& state) {
    importInto(state, xlsWorkbook(), kXlsRecords, false, false);
}

void BM_ImportXlsOverrideAll(benchmark::State& state) {
    importInto(state, xlsWorkbook(), kXlsRecords, true);
}

void BM_ImportXlsx(benchmark::State& state) {
    importInto(state, xlsxWorkbook(), kXlsxRecords, false);
}

// The read phase of the .xlsx alone, and xmllint streaming over its parts.
void BM_XlsxReadPhase(benchmark::State& state) {
    const QString path = xlsxWorkbook();
    for (auto _ : state) {
        bench::resetPeak();
        QElapsedTimer clock;
        clock.start();
        const WorkbookReadResult result = readFirstWorksheet(path);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (result.status != WorkbookReadResult::Ok) state.SkipWithError("not read");
        state.counters["rows"] = result.sheet.rowCount();
        state.counters["peak_MiB"] = bench::peakMiB();
    }
}

void BM_XmllintStream(benchmark::State& state) {
    const QString path = xlsxWorkbook();
    QTemporaryDir parts;
    QStringList files;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    for (zip_int64_t i = 0; archive && i < zip_get_num_entries(archive, 0); ++i) {
        const QString name = QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0));
        if (!name.endsWith(QLatin1String(".xml")) || !name.startsWith(QLatin1String("xl/")))
            continue;
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        QByteArray bytes(qsizetype(stat.size), '\0');
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        zip_fread(file, bytes.data(), stat.size);
        zip_fclose(file);
        const QString target =
            parts.filePath(QString(name).replace(QLatin1Char('/'), QLatin1Char('_')));
        QFile out(target);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        files << target;
    }
    if (archive) zip_close(archive);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QProcess lint;
        lint.start(QStringLiteral("xmllint"),
                   QStringList{QStringLiteral("--stream"), QStringLiteral("--noout")} + files);
        lint.waitForFinished(-1);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["parts"] = files.size();
    }
}

}  // namespace

BENCHMARK(BM_BulkLoadFloor)
    ->Arg(kXlsRecords)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_MergeFloor)
    ->Arg(kXlsRecords)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ImportXls)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportXlsWithoutHistory)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ImportXlsOverrideAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MergeFloor)
    ->Arg(kXlsxRecords)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_ImportXlsx)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_XlsxReadPhase)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XmllintStream)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (bench::isFreshProcess(argc, argv))
        return importInFreshProcess(bench::freshProcessArguments());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
