// The statistics over 100,000 licences of realistic size, as the statistics
// window counts them when the list opens: by county (against the delivered
// zone list), by working mode, by issuing authority and by month of the end
// dates. The reference is one pass over the same records touching the same
// columns; the county automaton is made once per list opening.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>

#include "bench/RealisticRegister.h"
#include "licence/CountyMatcher.h"
#include "licence/LicenseList.h"
#include "licence/LicenseStatistics.h"

namespace {

constexpr int kRows = 100000;
// The realistic end dates lie in 2010 to 2019: a day among them.
const QDate kToday(2011, 6, 1);
const QString kOfficeZone = QStringLiteral("11000000");

std::vector<CountyMatcher::Zone> deliveredZones() {
    const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path();
    QFile csv(QString::fromStdString((root / "core" / "zones.csv").string()));
    if (!csv.open(QIODevice::ReadOnly)) qFatal("zones.csv not found");
    std::vector<CountyMatcher::Zone> zones;
    csv.readLine();
    while (!csv.atEnd()) {
        const QStringList fields = QString::fromUtf8(csv.readLine()).trimmed().split(',');
        zones.push_back({fields.value(0), fields.value(1)});
    }
    return zones;
}

struct Register {
    QTemporaryDir folder;
    QSqlDatabase connection;
    LicenseList list;
    std::vector<CountyMatcher::Zone> zones = deliveredZones();
    std::shared_ptr<const CountyMatcher> counties;
    std::vector<int> records;

    Register() {
        const QString path = folder.filePath(QStringLiteral("data.mdb"));
        connection = bench::openRealisticRegister(path, kRows);
        list.open(connection);
        records = list.recordsMatching(list.filter());
        counties = std::make_shared<CountyMatcher>(zones, kOfficeZone);
    }
    ~Register() {
        list.close();
        connection.close();
    }
};

std::unique_ptr<Register> reg;

// The reference: every record's five counted columns, each read once.
void BM_TouchCountedColumns(benchmark::State& state) {
    const int columns[] = {LicenseList::REG_ADDRESS, LicenseList::WORKING_MODE,
                           LicenseList::MONITOR_ORG_NAME, LicenseList::LICENSE_END_DATE,
                           LicenseList::GSP_END_DATE};
    for (auto _ : state) {
        qint64 sum = 0;
        for (int record : reg->records)
            for (int column : columns)
                for (QChar c : reg->list.recordView(record, column)) sum += c.unicode();
        benchmark::DoNotOptimize(sum);
    }
    state.counters["rows"] = double(reg->records.size());
}

// The automaton over the 2,845 county names of the delivered zone list.
void BM_MakeCountyMatcher(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(CountyMatcher(reg->zones, kOfficeZone));
}

// Target: at most 150 ms for the four statistics of 100,000 licences.
void BM_CountAllStatistics(benchmark::State& state) {
    int identified = 0;
    for (auto _ : state) {
        const LicenseStatistics::Statistics statistics =
            LicenseStatistics::count(reg->list, reg->records, reg->counties, kToday);
        identified = 0;
        for (const StatisticRow& row : statistics[LicenseStatistics::ByCounty].rows)
            if (row.label != LicenseStatistics::unidentified()) identified += row.counts[0];
    }
    state.counters["rows"] = double(reg->records.size());
    state.counters["with_county"] = identified;
}

// The county of every address alone.
void BM_CountiesOfAddresses(benchmark::State& state) {
    for (auto _ : state) {
        int found = 0;
        for (int record : reg->records)
            found += reg->counties->countyOf(
                         reg->list.recordView(record, LicenseList::REG_ADDRESS)) >= 0;
        benchmark::DoNotOptimize(found);
    }
}

}  // namespace

BENCHMARK(BM_TouchCountedColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeCountyMatcher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountiesOfAddresses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountAllStatistics)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    reg = std::make_unique<Register>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The register's folder goes with it.
    reg.reset();
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return 0;
}
