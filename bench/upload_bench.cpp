// The upload of 100,000 pending records of realistic size: selecting them
// into the upload document, packing it and the verification code, beside
// `zip -9 -j` and `md5sum` of the same data.xml as the reference; and the
// marking of all of them afterwards, with its history beside the same
// marking on a connection that records none.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "bench/HistoryOff.h"
#include "bench/ProcessMemory.h"
#include "bench/RealisticRegister.h"
#include "bench/RunFixture.h"
#include "reporting/PendingRecords.h"
#include "reporting/UploadMarking.h"
#include "reporting/UploadPackage.h"
#include "reporting/VerifyCode.h"

namespace {

constexpr int kRecords = 100000;

struct Office {
    // Declared first because the paths below are built from it. Members are destroyed in reverse
    // order, so the folder outlives the others.
    QTemporaryDir folder;
    QSqlDatabase connection;
    // The same register without history, for the marking's reference.
    QSqlDatabase unrecorded;
    // The records of the latest document. BM_MarkUploaded marks exactly these, so writeDocument()
    // must have run before; the constructor sees to that.
    std::vector<UploadedRecord> written;
    QString document = folder.filePath(QStringLiteral("data.xml"));
    QString package = folder.filePath(QStringLiteral("11000000_20070330140509.dat"));
    QString referenceZip = folder.filePath(QStringLiteral("reference.zip"));

    Office() {
        const QString path = folder.filePath(QStringLiteral("data.mdb"));
        bench::fillRealisticRegister(path, kRecords, true);
        connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        connection.setDatabaseName(path);
        if (!connection.open()) qFatal("cannot open the register");
        // A second connection to the same file. It needs a name of its own, since addDatabase()
        // with a name in use replaces the earlier connection.
        unrecorded = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                               QStringLiteral("bench without history"));
        unrecorded.setDatabaseName(path);
        if (!unrecorded.open()) qFatal("cannot open the register");
        bench::stopRecordingHistory(unrecorded);
        writeDocument();
    }

    // Selects the pending records and writes them in one pass. What writeInto() returns is kept
    // for the marking, and each call replaces it.
    size_t writeDocument() {
        PendingRecords pending(connection);
        SaveUploadDocument(document, QStringLiteral("11000000"), UploadDocument::Fields::All,
                           [&](UploadDocument& out) { written = pending.writeInto(out); });
        return written.size();
    }
    // The code is made from the finished package, not from the document, so the package has to be
    // written first.
    QString pack() {
        UploadPackage::Write(document, package);
        return MakeVerifyCode(package);
    }
};

RunFixture<Office> shared;

Office& office() { return shared.get(); }

// Starts the program without a shell, so paths need no quoting. A program that cannot start or
// returns anything but 0 ends the run.
void run(const QString& program, const QStringList& arguments) {
    if (QProcess::execute(program, arguments) != 0) qFatal("%s failed", qPrintable(program));
}

double mib(const QString& path) { return double(QFileInfo(path).size()) / (1024.0 * 1024.0); }

void BM_SelectAndDocument(benchmark::State& state) {
    Office& o = office();
    size_t records = 0;
    for (auto _ : state) records = o.writeDocument();
    state.counters["records"] = double(records);
    state.counters["data_xml_MiB"] = mib(o.document);
}

void BM_Package(benchmark::State& state) {
    Office& o = office();
    for (auto _ : state) UploadPackage::Write(o.document, o.package);
    state.counters["package_MiB"] = mib(o.package);
}

// Reads the package file that BM_Package or BM_UploadTotal writes. The constructor makes only the
// document, so one of them has to run earlier.
void BM_VerifyCode(benchmark::State& state) {
    Office& o = office();
    for (auto _ : state) benchmark::DoNotOptimize(MakeVerifyCode(o.package));
}

// Select, document, package and code, as one upload does them before the POST.
void BM_UploadTotal(benchmark::State& state) {
    Office& o = office();
    // Taken before the peak is reset, so the growth counts only what the upload adds: 80 MiB
    // before and a peak of 130 give 50. All iterations share the one peak.
    const double before = bench::residentMiB();
    bench::resetPeak();
    for (auto _ : state) {
        o.writeDocument();
        benchmark::DoNotOptimize(o.pack());
    }
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_peak_growth_MiB"] = bench::peakMiB() - before;
}

// The marking after a confirmed upload of every record: with the history
// (argument 1) and without (0). Each run starts from every record pending.
void BM_MarkUploaded(benchmark::State& state) {
    Office& o = office();
    const bool recorded = state.range(0) == 1;
    int marked = 0;
    for (auto _ : state) {
        // Makes every record pending again before the clock starts. It uses the connection without
        // history in both cases, so the reset itself leaves no history behind.
        QSqlQuery(o.unrecorded).exec(QStringLiteral("UPDATE S_license SET STATUS = 0"));
        QElapsedTimer clock;
        clock.start();
        marked = MarkUploaded(recorded ? o.connection : o.unrecorded, o.written);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    // A marking that missed records would look too fast. The count checked is that of the last
    // iteration.
    if (marked != kRecords) state.SkipWithError("not every record was marked");
    state.counters["marked"] = marked;
}

void BM_ReferenceZip(benchmark::State& state) {
    Office& o = office();
    for (auto _ : state) {
        // zip updates an archive that already exists, so the old one is removed to have each
        // iteration pack from nothing.
        QFile::remove(o.referenceZip);
        run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-9"),
                                    QStringLiteral("-j"), o.referenceZip, o.document});
    }
    state.counters["zip_MiB"] = mib(o.referenceZip);
}

void BM_ReferenceMd5sum(benchmark::State& state) {
    Office& o = office();
    QProcess md5sum;
    for (auto _ : state) {
        md5sum.setStandardOutputFile(QProcess::nullDevice());
        md5sum.start(QStringLiteral("md5sum"), {o.document});
        md5sum.waitForFinished(-1);
    }
}

// Packs and sums the same document in turn. Selecting the records has no counterpart here, though
// BM_UploadTotal includes it.
void BM_ReferenceTotal(benchmark::State& state) {
    Office& o = office();
    for (auto _ : state) {
        QFile::remove(o.referenceZip);
        run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-9"),
                                    QStringLiteral("-j"), o.referenceZip, o.document});
        QProcess md5sum;
        md5sum.setStandardOutputFile(QProcess::nullDevice());
        md5sum.start(QStringLiteral("md5sum"), {o.document});
        md5sum.waitForFinished(-1);
    }
}

}  // namespace

BENCHMARK(BM_SelectAndDocument)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Package)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VerifyCode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UploadTotal)->Unit(benchmark::kMillisecond)->Iterations(3);
// Manual time leaves out the UPDATE that resets the records between iterations.
BENCHMARK(BM_MarkUploaded)
    ->ArgName("history")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ReferenceZip)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReferenceMd5sum)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReferenceTotal)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Builds the register and the first document now, so that their cost does not fall into the
    // first benchmark.
    office();
    benchmark::RunSpecifiedBenchmarks();
    // Released here, while the application object still exists, and not at static destruction
    // after main().
    shared.release();
    benchmark::Shutdown();
    return 0;
}
