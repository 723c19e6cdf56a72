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
#include "bench/ImportWorkbook.h"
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

using bench::bindRow;
using bench::handleOf;
using bench::kXlsRecords;
using bench::makeRows;
using bench::workbook;
using bench::xlsWorkbook;
constexpr int kXlsxRecords = 100000;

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
        const double seconds = bench::mergeFloorSeconds(db, rows);
        finishFloor(state, seconds, records);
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
