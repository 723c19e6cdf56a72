// The program's backup of a realistic register (the row count is the
// argument; 100,000 is the office's size): online copy, check and zip, with
// its peak memory growth, beside `sqlite3 data.mdb ".backup x"` followed by
// `gzip -1 x` as the reference, and the two in turns (the median ratio
// counts). Every file the benchmark makes is removed at its end.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "bench/ProcessMemory.h"
#include "bench/RealisticRegister.h"
#include "core/DatabaseBackup.h"

namespace {

double mib(const QString& path) { return double(QFileInfo(path).size()) / (1024.0 * 1024.0); }

struct Office {
    QTemporaryDir folder;
    QString database = folder.filePath(QStringLiteral("data.mdb"));
    QString reference = folder.filePath(QStringLiteral("x"));
    QDateTime now = QDateTime(QDate(2026, 12, 21), QTime(9, 0, 0));

    explicit Office(int rows) { bench::fillRealisticRegister(database, rows, false); }

    DatabaseBackup::Entry backUp() {
        now = now.addSecs(1);
        return DatabaseBackup::take(database, DatabaseBackup::Kind::Manual, now);
    }
    void removeBackups() {
        QDir(DatabaseBackup::folderOf(database)).removeRecursively();
        QFile::remove(reference);
        QFile::remove(reference + QStringLiteral(".gz"));
    }
    void referenceCopy() {
        run(QStringLiteral("sqlite3"), {database, QStringLiteral(".backup ") + reference});
        run(QStringLiteral("gzip"), {QStringLiteral("-1"), QStringLiteral("-f"), reference});
    }
    static void run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, arguments);
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            qFatal("%s failed", qPrintable(program));
    }
};

std::map<int, std::unique_ptr<Office>>& offices() {
    static std::map<int, std::unique_ptr<Office>> made;
    return made;
}

Office& office(int rows) {
    auto& made = offices()[rows];
    if (!made) made = std::make_unique<Office>(rows);
    return *made;
}

void BM_ProgramBackup(benchmark::State& state) {
    Office& o = office(int(state.range(0)));
    double growth = 0;
    DatabaseBackup::Entry entry;
    for (auto _ : state) {
        const double before = bench::residentMiB();
        bench::resetPeak();
        entry = o.backUp();
        growth = std::max(growth, bench::peakMiB() - before);
        state.PauseTiming();
        o.removeBackups();
        state.ResumeTiming();
    }
    state.counters["records"] = double(entry.records);
    state.counters["register_MiB"] = mib(o.database);
    state.counters["zip_MiB"] = double(entry.size) / (1024.0 * 1024.0);
    state.counters["peak_growth_MiB"] = growth;
}

void BM_ReferenceSqliteBackupGzip(benchmark::State& state) {
    Office& o = office(int(state.range(0)));
    for (auto _ : state) {
        o.referenceCopy();
        state.PauseTiming();
        state.counters["gz_MiB"] = mib(o.reference + QStringLiteral(".gz"));
        o.removeBackups();
        state.ResumeTiming();
    }
}

// The program's backup and the reference in turns, so that both meet the
// same machine load; the median of the ratios counts.
void BM_BackupToReferenceRatio(benchmark::State& state) {
    Office& o = office(int(state.range(0)));
    std::vector<double> ratios;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        o.backUp();
        const double program = double(timer.nsecsElapsed());
        o.removeBackups();
        timer.restart();
        o.referenceCopy();
        const double reference = double(timer.nsecsElapsed());
        o.removeBackups();
        ratios.push_back(program / reference);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["median_ratio"] = ratios[ratios.size() / 2];
}

}  // namespace

BENCHMARK(BM_ProgramBackup)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_ReferenceSqliteBackupGzip)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_BackupToReferenceRatio)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The registers and their folders go with the offices.
    offices().clear();
    return 0;
}
