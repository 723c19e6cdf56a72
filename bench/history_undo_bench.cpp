// Undoing the Excel import of 65,535 records from a .xls into an empty
// register: "撤销此次操作" on the import's batch, from the start of the undo
// to its outcome. As the reference, in the same run: the import's merge
// floor (a prepared clash count and insert per row with the import's
// batching). The undo may take at most twice the floor.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include "bench/ImportWorkbook.h"
#include "bench/RunningProgram.h"
#include "core/Dm.h"
#include "core/JobProgress.h"
#include "exchange/ExcelImport.h"
#include "exchange/Merge.h"
#include "exchange/workbook/WorkbookReader.h"
#include "licence/ChangeHistory.h"
#include "licence/HistoryUndo.h"

namespace {

struct Program : bench::RunningProgram {
    Program()
        : RunningProgram(QStringLiteral("11010500"), QStringLiteral("北京市食品药品监督管理局")) {}
};

int count(QSqlDatabase& database, const char* sql) {
    QSqlQuery query(database);
    return query.exec(QString::fromLatin1(sql)) && query.next() ? query.value(0).toInt() : -1;
}

// The workbook merged into the register as the import does, recorded as one
// batch; the seconds it took.
double importRecorded(QSqlDatabase& database, const QString& path, qint64* batchId) {
    const WorkbookReadResult read = readFirstWorksheet(path);
    if (read.status != WorkbookReadResult::Ok) qFatal("cannot read %s", qPrintable(path));
    const int titleRow = ExcelTitleRow(read.sheet);
    const auto columns = ExcelImportColumns::find(read.sheet, titleRow);
    if (!columns) qFatal("the titles are missing");
    QElapsedTimer clock;
    clock.start();
    ChangeBatch batch(database, ChangeBatch::Kind::Import, QStringLiteral("licences.xls"));
    SilentProgress progress;
    ImportMerge merge(
        database, batch, progress, [] {}, [](const THickeyInfo&) { return 1; });
    const ImportCounters counters = MergeExcelRows(read.sheet, titleRow, *columns, progress, merge);
    if (counters.imported != bench::kXlsRecords)
        std::fprintf(stdout, "imported %d overridden %d ignored %d failed %d\n", counters.imported,
                     counters.overridden, counters.ignored, counters.failed);
    merge.Commit();
    *batchId = batch.id();
    return double(clock.nsecsElapsed()) / 1e9;
}

void BM_UndoXlsImport(benchmark::State& state) {
    const QString path = bench::xlsWorkbook();
    const QList<QStringList> rows = bench::makeRows(bench::kXlsRecords);
    double floorTotal = 0, undoTotal = 0, importTotal = 0;
    int storedRows = 0;
    for (auto _ : state) {
        {
            Program floor;
            floorTotal += bench::mergeFloorSeconds(bench::handleOf(floor.dm->adoConn), rows);
        }
        Program program;
        QSqlDatabase& database = program.dm->adoConn;
        qint64 batch = 0;
        importTotal += importRecorded(database, path, &batch);
        // Records of the workbook sharing a company name override one another.
        const int stored = count(database, "SELECT count(*) FROM S_license");
        QElapsedTimer clock;
        clock.start();
        const UndoOutcome outcome = HistoryUndo(database).run(batch);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (outcome.undone != stored || !outcome.left.empty() ||
            count(database, "SELECT count(*) FROM S_license") != 0) {
            state.SkipWithError("the undo did not take back every record");
            return;
        }
        undoTotal += seconds;
        storedRows = stored;
        state.SetIterationTime(seconds);
    }
    const double iterations = double(state.iterations());
    state.counters["records"] = bench::kXlsRecords;
    state.counters["rows_stored"] = storedRows;
    state.counters["undo_s"] = undoTotal / iterations;
    state.counters["import_recorded_s"] = importTotal / iterations;
    state.counters["merge_floor_s"] = floorTotal / iterations;
    state.counters["undo_per_floor"] = undoTotal / floorTotal;
}

}  // namespace

BENCHMARK(BM_UndoXlsImport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
