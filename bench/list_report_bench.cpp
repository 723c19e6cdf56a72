// The printed list: from the command to the first page shown, for the
// 100,000-row register beside a list of 30 rows as the reference. The report
// is built and its preview shown with page 1 painted; and, bare, page 1
// painted as the preview paints it. Then every page written as PDF, for the
// size of the job the progress window watches.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "bench/RealisticRegister.h"
#include "core/JobProgress.h"
#include "licence/LicenseList.h"
#include "register/LicenseListModel.h"
#include "register/ListPageView.h"
#include "register/ListPreview.h"
#include "register/ListReport.h"

namespace {

// One open list per size, kept for the run and removed with its folder at exit.
struct Register {
    QTemporaryDir folder;
    QSqlDatabase connection;
    LicenseList list;

    explicit Register(int rows) {
        const QString path = folder.filePath(QStringLiteral("data.mdb"));
        bench::fillRealisticRegister(path, rows, false);
        const QString name = QStringLiteral("bench%1").arg(rows);
        connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        connection.setDatabaseName(path);
        if (!connection.open()) qFatal("cannot open the register");
        list.open(connection);
    }
    ~Register() {
        list.close();
        connection.close();
    }
};

Register& reg(int rows) {
    static Register large(100000), small(30);
    return rows == 30 ? small : large;
}

ListReport reportOf(const LicenseList& list) {
    std::vector<ListReport::Column> columns;
    for (int c = 0; c < LicenseListModel::ColumnCount; ++c)
        columns.push_back({c, LicenseListModel::designWidth(c)});
    return ListReport(list, std::move(columns), QStringLiteral("北京市东城区药品监督管理局"),
                      QStringLiteral("全部数据"), QDate(2026, 12, 21));
}

void BM_PreviewFirstPage(benchmark::State& state) {
    const LicenseList& list = reg(int(state.range(0))).list;
    for (auto _ : state) {
        const ListReport report = reportOf(list);
        ListPreview preview(report);
        preview.show();
        const QImage shown = preview.view()->grab().toImage();
        benchmark::DoNotOptimize(shown.constBits());
        state.counters["pages"] = report.pageCount();
    }
}

void BM_PaintFirstPage(benchmark::State& state) {
    const LicenseList& list = reg(int(state.range(0))).list;
    for (auto _ : state) {
        const ListReport report = reportOf(list);
        QImage page(1123, 794, QImage::Format_RGB32);  // A4 landscape at 96 dpi
        page.setDotsPerMeterX(3780);
        page.setDotsPerMeterY(3780);
        page.fill(Qt::white);
        QPainter painter(&page);
        report.paintPage(painter, 0);
        painter.end();
        benchmark::DoNotOptimize(page.constBits());
    }
}

void BM_WritePdf(benchmark::State& state) {
    const LicenseList& list = reg(int(state.range(0))).list;
    QTemporaryDir folder;
    for (auto _ : state) {
        const ListReport report = reportOf(list);
        SilentProgress progress;
        report.writePdf(folder.filePath(QStringLiteral("list.pdf")), progress);
        state.counters["pages"] = report.pageCount();
    }
}

}  // namespace

BENCHMARK(BM_PreviewFirstPage)->Unit(benchmark::kMillisecond)->Arg(30)->Arg(100000);
BENCHMARK(BM_PaintFirstPage)->Unit(benchmark::kMillisecond)->Arg(30)->Arg(100000);
BENCHMARK(BM_WritePdf)->Unit(benchmark::kMillisecond)->Arg(30)->Iterations(3);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    reg(30);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
