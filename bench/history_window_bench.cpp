// The lower grid of the history window for an import that changed 65,535
// records and a delete of all of them: reading the batch into the grid's
// model, and painting one screenful at its top, middle and end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>

#include <memory>

#include "bench/RealisticRegister.h"
#include "bench/RunFixture.h"
#include "licence/ChangeHistory.h"
#include "licence/LicenseHistory.h"
#include "register/HistoryModels.h"

namespace {

constexpr int kRows = 65535;

struct Register {
    QTemporaryDir folder;
    QSqlDatabase connection;
    qint64 importBatch = 0;
    qint64 deleteBatch = 0;
    HistoryChangeModel model;

    Register() {
        const QString path = folder.filePath(QStringLiteral("data.mdb"));
        connection = bench::openRealisticRegister(path, kRows);
        importBatch = change(ChangeBatch::Kind::Import,
                             QStringLiteral("UPDATE S_license SET REG_ADDRESS = REG_ADDRESS || "
                                            "'一号', PRINCIPAL = 'X'"));
        deleteBatch = change(ChangeBatch::Kind::Delete, QStringLiteral("DELETE FROM S_license"));
    }

    qint64 change(ChangeBatch::Kind kind, const QString& sql) {
        ChangeBatch batch(connection, kind, QStringLiteral("许可证.xls"));
        QSqlQuery query(connection);
        if (!query.exec(sql)) qFatal("change failed");
        return batch.id();
    }
    qint64 batchOf(int which) const { return which == 0 ? importBatch : deleteBatch; }
};

RunFixture<Register> shared;

Register& reg() { return shared.get(); }

// 0: the import (two fields a record), 1: the delete (every field a record).
void BM_ReadBatchIntoGrid(benchmark::State& state) {
    Register& r = reg();
    for (auto _ : state)
        r.model.setChanges(LicenseHistory(r.connection).changesOfBatch(r.batchOf(state.range(0))));
    state.counters["records"] = r.model.rowCount();
}

// The delete's records, painted as the window shows them: 0 top, 1 middle, 2 end.
void BM_PaintScreen(benchmark::State& state) {
    Register& r = reg();
    r.model.setChanges(LicenseHistory(r.connection).changesOfBatch(r.deleteBatch));
    QTableView grid;
    grid.setModel(&r.model);
    grid.verticalHeader()->hide();
    grid.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid.horizontalHeader()->setStretchLastSection(true);
    grid.setWordWrap(false);
    grid.resize(880, 300);
    grid.show();
    const int rows[] = {0, kRows / 2, kRows - 1};
    const QModelIndex target = r.model.index(rows[state.range(0)], 0);
    grid.setCurrentIndex(target);
    grid.scrollTo(target, QAbstractItemView::PositionAtCenter);
    QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        grid.render(&painter);
    }
}

}  // namespace

BENCHMARK(BM_ReadBatchIntoGrid)->Unit(benchmark::kMillisecond)->DenseRange(0, 1)->Iterations(3);
BENCHMARK(BM_PaintScreen)->Unit(benchmark::kMillisecond)->DenseRange(0, 2);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    reg();
    benchmark::RunSpecifiedBenchmarks();
    shared.release();
    benchmark::Shutdown();
    return 0;
}
