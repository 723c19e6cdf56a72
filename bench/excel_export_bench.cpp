// The Excel export of realistic registers: 100,000 records to .xlsx and
// 65,535 to .xls through the export job with the real progress window. The
// references, in the same run: a bare libxlsxwriter constant-memory loop
// writing the same precomputed cells, and LibreOffice converting the same
// rows from CSV to .xls (when soffice is installed).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <sqlite3.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/RealisticRegister.h"
#include "bench/RunFixture.h"
#include "exchange/ExcelExport.h"
#include "licence/LicenseList.h"
#include "register/ImportProgress.h"

namespace {

constexpr int kXlsxRecords = 100000;
// The title row brings this to 65,536, the row limit of an .xls sheet.
constexpr int kXlsRecords = 65535;

// Finds a line of /proc/self/status by its start, so field needs the colon. atof skips the blanks
// and stops at the unit: "VmRSS: 20480 kB" gives 20480. A missing line or file gives 0.
double kibOf(const char* field) {
    double value = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, field, length) == 0) value = std::atof(line + length);
        std::fclose(status);
    }
    return value;
}

// Peak memory growth of a run: the peak is reset first.
class PeakGrowth {
public:
    // The 5 sets the peak back to the present resident size, so a higher peak of an earlier run
    // can't count. The peak belongs to the whole process, so two of these objects must not
    // overlap.
    PeakGrowth() {
        if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
        before_ = kibOf("VmRSS:");
    }
    // Both figures are in KiB: 51200 before and a peak of 81920 give 30 MiB. The peak stays after
    // memory is freed, so it can be read once the work is over.
    double mib() const { return (kibOf("VmHWM:") - before_) / 1024.0; }

private:
    double before_;
};

// A register of that many records with its list open, and the sheet's cells
// precomputed for the reference loops.
struct Register {
    // Members are destroyed in reverse order, so the folder must stay first: it is then removed
    // after the list and the connection member.
    QTemporaryDir folder;
    QSqlDatabase connection;
    LicenseList list;
    std::vector<std::vector<std::string>> cells;  // UTF-8, titles first

    explicit Register(int records) {
        const QString path = folder.filePath(QStringLiteral("data.mdb"));
        bench::fillRealisticRegister(path, records, false);
        // The path serves as the connection name, since a second register added under the same
        // name would replace the first one's connection.
        connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), path);
        connection.setDatabaseName(path);
        if (!connection.open()) qFatal("cannot open the register");
        list.open(connection);
        std::vector<std::string> titles;
        for (const QString& title : ExcelExport::titles()) titles.push_back(title.toStdString());
        cells.push_back(std::move(titles));
        // The texts are made here, ahead of the timed loops, so the references measure no reading
        // or conversion. Record n ends up at index n + 1, after the titles.
        for (int row = 0; row < list.count(); ++row) {
            std::vector<std::string> texts;
            for (const QString& value : ExcelExport::values(list, list.recordOf(row)))
                texts.push_back(value.toStdString());
            cells.push_back(std::move(texts));
        }
    }
    QString file(const QString& name) const { return folder.filePath(name); }
};

RunFixture<Register> xlsxShared;

// The count takes effect at the first call. The benchmarks call this before their loop, so filling
// the register isn't timed and its memory is already in the starting figure of PeakGrowth.
Register& xlsxRegister() { return xlsxShared.get(kXlsxRecords); }
RunFixture<Register> xlsShared;

Register& xlsRegister() { return xlsShared.get(kXlsRecords); }

void exportJob(benchmark::State& state, Register& r, ExcelExport::Format format,
               const QString& name) {
    const QString path = r.file(name);
    double growth = 0;
    for (auto _ : state) {
        // The baseline is taken before the window and the job exist, so their memory counts as
        // growth. The inner block ends both within the timed pass.
        const PeakGrowth peak;
        {
            TfrmImportProgress window;
            window.ShowNow();
            ExcelExport::Job job(r.list, path, format, r.file(QStringLiteral("exporttemp")));
            job.start();
            job.run(window);
        }
        growth = std::max(growth, peak.mib());
    }
    const double fileMiB = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    state.counters["records"] = r.list.count();
    state.counters["file_MiB"] = fileMiB;
    state.counters["peak_growth_MiB"] = growth;
    // With 30 MiB of growth and a 20 MiB file this is 1.5.
    state.counters["growth_per_file"] = growth / fileMiB;
}

void bareLibxlsxwriter(benchmark::State& state, Register& r, const QString& name) {
    const QByteArray path = QFile::encodeName(r.file(name));
    const QByteArray work = QFile::encodeName(r.folder.path());
    double growth = 0;
    for (auto _ : state) {
        const PeakGrowth peak;
        lxw_workbook_options options = {};
        // In this mode a finished row goes to a temporary file and leaves memory, so rows must be
        // written in ascending order, as below. tmpdir points into work, which therefore has to
        // live until the workbook is closed.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char*>(work.constData());
        lxw_workbook* workbook = workbook_new_opt(path.constData(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Sheet1");
        for (size_t row = 0; row < r.cells.size(); ++row)
            for (size_t column = 0; column < r.cells[row].size(); ++column)
                if (!r.cells[row][column].empty())
                    worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column),
                                           r.cells[row][column].c_str(), nullptr);
        // Closing assembles the file and frees the workbook, so it belongs to the measured time.
        if (workbook_close(workbook) != LXW_NO_ERROR) state.SkipWithError("libxlsxwriter failed");
        growth = std::max(growth, peak.mib());
    }
    // Counts the title row too: 100,001 for 100,000 records.
    state.counters["rows"] = double(r.cells.size());
    state.counters["file_MiB"] = double(QFileInfo(r.file(name)).size()) / (1024.0 * 1024.0);
    state.counters["peak_growth_MiB"] = growth;
}

void BM_ExportXlsx100k(benchmark::State& state) {
    exportJob(state, xlsxRegister(), ExcelExport::Format::Xlsx, QStringLiteral("export.xlsx"));
}
void BM_BareLibxlsxwriter100k(benchmark::State& state) {
    bareLibxlsxwriter(state, xlsxRegister(), QStringLiteral("bare.xlsx"));
}
void BM_ExportXls65535(benchmark::State& state) {
    exportJob(state, xlsRegister(), ExcelExport::Format::Xls, QStringLiteral("export.xls"));
}
// libxlsxwriter writes .xlsx alone, so the reference for the .xls export has the same cells in the
// other format.
void BM_BareLibxlsxwriter65536(benchmark::State& state) {
    bareLibxlsxwriter(state, xlsRegister(), QStringLiteral("bare.xlsx"));
}

// Quotes every field, so commas inside need no test; 5" becomes "5""".
QString csvField(const std::string& text) {
    QString field = QString::fromStdString(text);
    field.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + field + QLatin1Char('"');
}

void BM_LibreOfficeCsvToXls65536(benchmark::State& state) {
    // Tested before xlsRegister(), so that a run of this benchmark alone doesn't build the
    // register for nothing. A state marked as skipped gives the empty loop no pass.
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        state.SkipWithError("soffice is not installed");
        for (auto _ : state) {
        }
        return;
    }
    Register& r = xlsRegister();
    const QString csv = r.file(QStringLiteral("rows.csv"));
    {
        // The block closes the file, and so flushes it, before soffice opens it.
        QFile out(csv);
        if (!out.open(QIODevice::WriteOnly)) qFatal("cannot write the CSV");
        for (const std::vector<std::string>& row : r.cells) {
            QStringList fields;
            for (const std::string& cell : row) fields << csvField(cell);
            out.write((fields.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8());
        }
    }
    // The switch takes a URL, not a path. The profile doesn't exist yet, so the single pass
    // includes creating it and starting the office.
    const QString profile = QUrl::fromLocalFile(r.file(QStringLiteral("profile"))).toString();
    const QString outdir = r.file(QStringLiteral("office"));
    for (auto _ : state) {
        QProcess office;
        office.start(
            QStringLiteral("soffice"),
            {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
             QStringLiteral("--infilter=CSV:44,34,76"), QStringLiteral("--convert-to"),
             QStringLiteral("xls"), QStringLiteral("--outdir"), outdir, csv});
        if (!office.waitForFinished(-1) || office.exitCode() != 0)
            state.SkipWithError("soffice failed");
    }
    state.counters["file_MiB"] =
        double(QFileInfo(outdir + QStringLiteral("/rows.xls")).size()) / (1024.0 * 1024.0);
}

}  // namespace

BENCHMARK(BM_BareLibxlsxwriter100k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportXlsx100k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BareLibxlsxwriter65536)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportXls65535)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// The conversion runs in another process, whose work this process's CPU time would leave out;
// hence real time.
BENCHMARK(BM_LibreOfficeCsvToXls65536)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    // The platform is chosen when QApplication is built, so this must come first. A value set from
    // outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // As globals the fixtures would otherwise be destroyed after main returns, when app is gone.
    xlsxShared.release();
    xlsShared.release();
    benchmark::Shutdown();
    return 0;
}
