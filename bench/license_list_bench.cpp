// The licence list with 100,000 rows of realistic size: opening it into the
// grid's model, searching, sorting, painting the grid, and as the reference a
// bare SQLite loop over the list's statement. Then a few rows of huge texts.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>

#include "bench/ProcessMemory.h"
#include "bench/RealisticRegister.h"
#include "bench/RunFixture.h"
#include "licence/LicenseList.h"
#include "register/LicenseGrid.h"
#include "register/LicenseListModel.h"
#include "register/TitleMarkers.h"

namespace {

// Times the licence list layer by layer against raw SQLite on one generated register. Most of the
// benchmarks share a single Register fixture with one list and one model, so they act on whatever
// state the previous one left: each opens the list if it needs to, and those that set a filter
// clear it afterwards. Changes to the list's rows go through the model, by replaceRows or
// sortRows, so that the model's view of the rows follows the list. A second fixture, LongTexts,
// repeats opening, sorting and painting on a few huge rows.
constexpr int kRows = 100000;

// One register for the whole run, with the list open once for the benchmarks
// that work on an open list.
struct Register {
    // Members are destroyed in reverse order: the model goes before the list it was built on, and
    // the folder holding the database file goes last.
    QTemporaryDir folder;
    QSqlDatabase connection;
    LicenseList list;
    std::unique_ptr<LicenseListModel> model;
    // Written by BM_BareSqliteLoop and read by BM_ListMemory; it stays 0 when the loop has not
    // run, for instance under a benchmark filter.
    qint64 utf8Bytes = 0;

    Register() {
        const QString path = folder.filePath(QStringLiteral("data.mdb"));
        connection = bench::openRealisticRegister(path, kRows);
        model = std::make_unique<LicenseListModel>(list);
    }

    // Opening inside the callback lets the model surround the change of rows; calling list.open
    // directly would change them behind the model's back.
    void open() {
        model->replaceRows([this] { list.open(connection); });
    }
};

RunFixture<Register> shared;

Register& reg() { return shared.get(); }

sqlite3* handleOf(const QSqlDatabase& connection) {
    // The driver returns a QVariant that contains a sqlite3*, so constData() points at the pointer
    // and one dereference yields it. The connection must be open on the SQLite driver, which keeps
    // ownership of the handle: callers must not close it.
    return *static_cast<sqlite3* const*>(connection.driver()->handle().constData());
}

void BM_ListMemory(benchmark::State& state) {
    Register& r = reg();
    // Closed first, so that the baseline does not count a list that is already open.
    r.list.close();
    const double before = bench::residentMiB();
    for (auto _ : state) r.open();
    const double after = bench::residentMiB();
    const double textMiB = double(r.utf8Bytes) / (1024.0 * 1024.0);
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_after_MiB"] = after;
    state.counters["rss_growth_MiB"] = after - before;
    state.counters["text_utf8_MiB"] = textMiB;
    // Resident growth per byte of text: 90 MiB of growth over 60 MiB of text gives 1.5. Without a
    // text size the ratio is reported as 0 instead of dividing by zero.
    state.counters["growth_per_text"] = textMiB > 0 ? (after - before) / textMiB : 0;
}

// Every column's text of every row, as SQLite hands it over.
qint64 readAll(sqlite3* db, const QByteArray& sql) {
    qint64 bytes = 0;
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &query, nullptr);
    const int columns = sqlite3_column_count(query);
    while (sqlite3_step(query) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            // The text is fetched before its length because sqlite3_column_text may convert the
            // value; sqlite3_column_bytes then gives the UTF-8 length of the converted text. A
            // NULL column adds 0.
            const unsigned char* text = sqlite3_column_text(query, c);
            benchmark::DoNotOptimize(text);
            bytes += sqlite3_column_bytes(query, c);
        }
    }
    sqlite3_finalize(query);
    return bytes;
}

// The reference: the list's statement, in the base order.
void BM_BareSqliteLoop(benchmark::State& state) {
    Register& r = reg();
    sqlite3* db = handleOf(r.connection);
    const QByteArray sql = LicenseList::statement().toUtf8();
    qint64 bytes = 0;
    // Assigned, not summed: the figure is the text of one pass however many iterations run.
    for (auto _ : state) bytes = readAll(db, sql);
    r.utf8Bytes = bytes;
    state.counters["rows"] = kRows;
    state.counters["text_utf8_MiB"] = double(bytes) / (1024.0 * 1024.0);
}

// A second reference: the same rows in the table's own order.
void BM_BareSqliteScan(benchmark::State& state) {
    Register& r = reg();
    sqlite3* db = handleOf(r.connection);
    // The rowid is read as text too, and the byte count is dropped, so utf8Bytes keeps the size
    // belonging to the list's own statement.
    for (auto _ : state) benchmark::DoNotOptimize(readAll(db, "select rowid, * from S_license"));
}

void BM_OpenList(benchmark::State& state) {
    Register& r = reg();
    for (auto _ : state) r.open();
    state.counters["rows"] = r.list.count();
}

// (box, text): 0 company name, 1 licence number, 2 issuing authority.
void BM_Search(benchmark::State& state) {
    Register& r = reg();
    if (!r.list.isOpen()) r.open();
    LicenseFilter filter;
    switch (state.range(0)) {
        case 0:
            filter.corpName = QStringLiteral("同仁堂医药");
            break;
        case 1:
            filter.licenseNum = QStringLiteral("aa012");
            break;
        default:
            filter.monitorOrgName = QStringLiteral("朝阳区");
            break;
    }
    for (auto _ : state) r.model->replaceRows([&] { r.list.setFilter(filter); });
    state.counters["rows_found"] = r.list.count();
    // Cleared outside the timed loop, so that later benchmarks do not inherit the narrowed list.
    r.model->replaceRows([&] { r.list.setFilter({}); });
}

// The text columns and STATUS, then the three date columns.
// The expiry items' counts over the whole register, as every opening counts
// them, and the list narrowed to the licences passed or ending soon; beside
// BM_Search.
void BM_ExpiryCountsFirst(benchmark::State& state) {
    Register& r = reg();
    // A fixed day keeps the counts independent of the date of the run.
    const QDate today(2012, 1, 1);
    LicenseExpiry::Counts counts;
    for (auto _ : state) {
        state.PauseTiming();
        // Reopened with the clock stopped, so each timed count is the first one after an opening.
        r.open();
        state.ResumeTiming();
        counts = r.list.expiryCounts(today);
    }
    state.counters["passed"] = counts.passed;
    state.counters["soon"] = counts.soon;
}

void BM_ExpiryChoice(benchmark::State& state) {
    Register& r = reg();
    if (!r.list.isOpen()) r.open();
    LicenseFilter filter;
    filter.expiry = LicenseExpiry::Choice::PassedOrSoon;
    // The same day as in BM_ExpiryCountsFirst, so both judge the register from one date.
    filter.expiryDay = QDate(2012, 1, 1);
    for (auto _ : state) r.model->replaceRows([&] { r.list.setFilter(filter); });
    state.counters["rows_found"] = r.list.count();
    r.model->replaceRows([&] { r.list.setFilter({}); });
}

// The position is the benchmark's argument: 0 sorts by CORP_NAME, 5 by STATUS, 8 by GSP_END_DATE.
// Reordering the entries changes what an argument means; the label set from the field's name still
// tells them apart.
constexpr int kSortable[] = {
    LicenseList::CORP_NAME,        LicenseList::LICENSE_NUM,      LicenseList::REG_ADDRESS,
    LicenseList::CORPORATION,      LicenseList::GSP_NUM,          LicenseList::STATUS,
    LicenseList::LAST_UPDATE_TIME, LicenseList::LICENSE_END_DATE, LicenseList::GSP_END_DATE};
// DenseRange includes its upper end, hence the last index: nine entries give 8.
constexpr int kLastSortable = int(std::size(kSortable)) - 1;

void BM_SortFirst(benchmark::State& state) {
    Register& r = reg();
    const int field = kSortable[state.range(0)];
    state.SetLabel(LicenseList::fieldName(field).toStdString());
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh opening before each sort, untimed, keeps one iteration from starting on rows the
        // previous one had already sorted.
        r.open();
        state.ResumeTiming();
        r.model->sortRows(field, Qt::AscendingOrder);
    }
}

void BM_SortRepeated(benchmark::State& state) {
    Register& r = reg();
    const int field = kSortable[state.range(0)];
    state.SetLabel(LicenseList::fieldName(field).toStdString());
    r.open();
    r.model->sortRows(field, Qt::AscendingOrder);
    // The untimed sort above left the rows ascending, so the first timed one is descending and
    // every iteration reverses the direction.
    bool ascending = false;
    for (auto _ : state) {
        r.model->sortRows(field, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        ascending = !ascending;
    }
}

// Paints one screenful of the grid as the main window shows it: 0 top, 1 middle, 2 end.
void BM_PaintScreen(benchmark::State& state) {
    Register& r = reg();
    // A narrowed list would have no row kRows - 1 to scroll to, so anything but the full count is
    // reopened. The order of the rows is taken as earlier benchmarks left it.
    if (!r.list.isOpen() || r.list.count() != kRows) r.open();
    // Declared before the grid, which is given its address, so that it outlives the grid.
    TitleMarkers markers;
    LicenseGrid grid;
    grid.setModel(r.model.get());
    grid.titles()->setMarkers(&markers);
    for (int c = 0; c < LicenseListModel::ColumnCount; ++c)
        grid.setColumnWidth(c, LicenseListModel::designWidth(c));
    grid.resize(758, 350);
    grid.show();
    // With 100,000 rows these are 0, 50,000 and 99,999.
    const int rows[] = {0, kRows / 2, kRows - 1};
    const QModelIndex target = r.model->index(rows[state.range(0)], 0);
    grid.setCurrentIndex(target);
    grid.scrollTo(target, QAbstractItemView::PositionAtCenter);
    QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        grid.render(&painter);
    }
}

// Twenty rows whose company name and licence number hold 2,000,000
// characters each: opening, the first sort and painting stay short.
struct LongTexts {
    QTemporaryDir folder;
    QSqlDatabase connection;
    LicenseList list;
    LicenseListModel model{list};

    LongTexts() {
        const QString path = folder.filePath(QStringLiteral("long.mdb"));
        sqlite3* db = bench::newRegister(path);
        // U+836F takes three bytes in UTF-8 and 'a' one, so the text is 4,000,000 bytes, and each
        // row stores it twice.
        const QByteArray text = (QString(1000000, QChar(0x836F)) + QString(1000000, u'a')).toUtf8();
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, LAST_UPDATE_TIME) "
                           "VALUES (?1, ?1 || ?2, ?1 || ?2, ?1)",
                           -1, &insert, nullptr);
        for (int row = 0; row < 20; ++row) {
            const QByteArray id = QByteArray::number(row);
            // The id is copied because it dies with each pass while its binding survives the
            // reset; the long text outlives the statement and is bound without a copy.
            sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, text.constData(), int(text.size()), SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) qFatal("insert: %s", sqlite3_errmsg(db));
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(insert);
        }
        // The statement is finalized before the close, since sqlite3_close refuses a connection
        // with statements left. The file is then reopened through Qt under a connection name of
        // its own.
        sqlite3_finalize(insert);
        sqlite3_close(db);
        connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("long"));
        connection.setDatabaseName(path);
        if (!connection.open()) qFatal("cannot open the register of long texts");
    }
    void open() {
        model.replaceRows([this] { list.open(connection); });
    }
};

RunFixture<LongTexts> longTextsShared;

LongTexts& longTexts() { return longTextsShared.get(); }

void BM_LongTextsOpen(benchmark::State& state) {
    LongTexts& r = longTexts();
    for (auto _ : state) r.open();
}

void BM_LongTextsSortFirst(benchmark::State& state) {
    LongTexts& r = longTexts();
    for (auto _ : state) {
        state.PauseTiming();
        r.open();
        // Only the sort is timed; the opening before it has its own benchmark.
        state.ResumeTiming();
        r.model.sortRows(LicenseList::CORP_NAME, Qt::AscendingOrder);
    }
}

void BM_LongTextsPaint(benchmark::State& state) {
    LongTexts& r = longTexts();
    if (!r.list.isOpen()) r.open();
    LicenseGrid grid;
    grid.setModel(&r.model);
    for (int c = 0; c < LicenseListModel::ColumnCount; ++c)
        grid.setColumnWidth(c, LicenseListModel::designWidth(c));
    grid.resize(758, 350);
    grid.show();
    QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        grid.render(&painter);
    }
}

}  // namespace

// Benchmarks run in the order registered here. This one must precede BM_ListMemory, which needs
// its byte count, and BM_ListMemory precedes those that open the list, so its baseline comes
// before the list's first opening.
BENCHMARK(BM_BareSqliteLoop)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareSqliteScan)->Unit(benchmark::kMillisecond)->Iterations(5);
// A single iteration, so the growth is that of one opening from a closed list.
BENCHMARK(BM_ListMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenList)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond)->DenseRange(0, 2);
BENCHMARK(BM_ExpiryCountsFirst)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExpiryChoice)->Unit(benchmark::kMillisecond);
// The fixed count also bounds the untimed reopenings, which the library would not see when
// choosing a count by measured time.
BENCHMARK(BM_SortFirst)->Unit(benchmark::kMillisecond)->DenseRange(0, kLastSortable)->Iterations(3);
BENCHMARK(BM_SortRepeated)->Unit(benchmark::kMillisecond)->DenseRange(0, kLastSortable);
BENCHMARK(BM_PaintScreen)->Unit(benchmark::kMillisecond)->DenseRange(0, 2);
BENCHMARK(BM_LongTextsOpen)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LongTextsSortFirst)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LongTextsPaint)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // "--make-register PATH" only writes the register, for bench/startup_time.sh.
    if (argc == 3 && qstrcmp(argv[1], "--make-register") == 0) {
        // Returns before QApplication exists, so this mode starts neither the GUI nor a benchmark.
        bench::fillRealisticRegister(QString::fromLocal8Bit(argv[2]), kRows, false);
        return 0;
    }
    // Set before QApplication is constructed, which is when Qt chooses its platform; the grids can
    // then be shown without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Fetches the shared register ahead of the run, after the arguments have been accepted, so
    // that a mistyped option ends the program first.
    reg();
    benchmark::RunSpecifiedBenchmarks();
    // Released while the application object still exists; the two global fixtures themselves are
    // destroyed only after main has returned and app is gone.
    shared.release();
    longTextsShared.release();
    benchmark::Shutdown();
    return 0;
}
