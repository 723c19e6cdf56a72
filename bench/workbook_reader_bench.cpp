// Reading the first worksheet of a 65,535-record .xls and of a 100,000-record
// .xlsx with realistic rows, and as the reference for the .xlsx the streaming
// parse of its parts by `xmllint --stream --noout` in the same run.
//
//   workbook_reader_bench                      the benchmarks
//   workbook_reader_bench --make DIR           writes DIR/records.xls and DIR/records.xlsx
//   workbook_reader_bench --peak-memory FILE   reads FILE once, prints the peak resident size
//   workbook_reader_bench --make-largest-export FILE
//                                              writes the largest .xlsx the export writes:
//                                              its titles and 1,048,575 realistic records
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <xlsxwriter.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/ImportSheetColumns.h"
#include "bench/RealisticLicences.h"
#include "exchange/ExcelExport.h"
#include "exchange/workbook/WorkbookReader.h"
#include "exchange/workbook/XlsxWriter.h"
#include "exchange/workbook/ZipPackage.h"
#include "tests/support/WorkbookBytes.h"

namespace {

// With the title row these make 65,536 rows, as many as an .xls worksheet can hold.
constexpr int kXlsRecords = 65535;
constexpr int kXlsxRecords = 100000;

// Rows as an office's register holds them, under the import's titles.
QList<QStringList> licenceRows(int count) {
    RealisticLicences licences;
    // The titles are row 0, so the list has count + 1 rows; readWorkbook expects the same extra
    // row.
    QList<QStringList> rows{ImportSheetColumns::kTitles};
    for (int row = 0; row < count; ++row) {
        QStringList cells = ImportSheetColumns::cellsOf(licences.next(row));
        // Replaces the generated cell: records 0, 10, 20 and so on get 是, so one record in ten
        // does.
        cells[15] = row % 10 == 0 ? QStringLiteral("是") : QStringLiteral("否");
        rows << cells;
    }
    return rows;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

void makeXls(const QString& path) {
    writeFile(path, WorkbookBytes::xlsWithTextRows(licenceRows(kXlsRecords)));
}

// Written by libxlsxwriter: shared strings, dates as numbers with a date format.
void makeXlsx(const QString& path) {
    const QList<QStringList> rows = licenceRows(kXlsxRecords);
    lxw_workbook* workbook = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "许可证");
    lxw_format* dateFormat = workbook_add_format(workbook);
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    for (int row = 0; row < rows.size(); ++row)
        for (int column = 0; column < rows[row].size(); ++column) {
            const QString& text = rows[row][column];
            // Row 0 holds the titles, which stay text even in the four date columns.
            const bool date =
                row > 0 && (column == 7 || column == 8 || column == 13 || column == 14);
            if (date) {
                // Cuts the date by position: characters 0 to 3 are the year, 5 and 6 the month, 8
                // and 9 the day; the separators are skipped. With a time of zero the stored serial
                // number is a whole day.
                lxw_datetime when = {
                    text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt(), 0, 0, 0};
                worksheet_write_datetime(sheet, row, lxw_col_t(column), &when, dateFormat);
            } else if (!text.isEmpty()) {
                // Empty texts are not written at all, so the sheet has gaps where a record has no
                // value.
                worksheet_write_string(sheet, row, lxw_col_t(column), text.toUtf8().constData(),
                                       nullptr);
            }
        }
    // libxlsxwriter assembles the package and frees the workbook here, so this is the result that
    // tells whether the file was written.
    if (workbook_close(workbook) != LXW_NO_ERROR) qFatal("libxlsxwriter failed");
}

// The export's own writer and columns: every record a row of eighteen texts.
void makeLargestExport(const QString& path) {
    // The register's column behind each of the export's, in the export's order.
    constexpr int kColumns[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20};
    XlsxWriter writer(path, QFileInfo(path).absolutePath());
    writer.addRow(ExcelExport::titles());
    RealisticLicences licences;
    std::array<QString, ExcelExport::kColumnCount> cells;
    for (int row = 0; row < ExcelExport::kXlsxRecords; ++row) {
        const QStringList values = licences.next(row);
        for (int column = 0; column < ExcelExport::kColumnCount; ++column)
            cells[size_t(column)] = values[kColumns[column]];
        // kColumns[16] is 19, so the loop has just put the raw flag here; "1" becomes 是 and
        // anything else 否.
        cells[16] = values[19] == u"1" ? QStringLiteral("是") : QStringLiteral("否");
        writer.addRow(cells);
    }
    writer.close();
}

// The input of the benchmarks, made in a temporary folder that is deleted with the object, so the
// paths hold only as long as it lives.
struct Files {
    QTemporaryDir dir;
    QString xls, xlsx;
    QStringList xlsxParts;
    Files() {
        xls = dir.filePath(QStringLiteral("records.xls"));
        xlsx = dir.filePath(QStringLiteral("records.xlsx"));
        makeXls(xls);
        makeXlsx(xlsx);
        QFile file(xlsx);
        file.open(QIODevice::ReadOnly);
        ZipPackage package(file.readAll());
        for (const char* part :
             {"_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
              "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}) {
            const QString name = QString::fromLatin1(part);
            if (!package.contains(name)) continue;
            const QString target = dir.filePath(QStringLiteral("parts/") + name);
            // The part names hold folders, such as xl/worksheets, and QFile creates none, so they
            // are made before the file is opened.
            QDir().mkpath(QFileInfo(target).path());
            QFile out(target);
            out.open(QIODevice::WriteOnly);
            package.read(name,
                         [&](const char* data, std::size_t n) { out.write(data, qint64(n)); });
            // out is closed at the end of this pass, which flushes it before xmllint opens the
            // file.
            xlsxParts << target;
        }
    }
};

Files& files() {
    // Built at the first call, and each benchmark makes that call before its timed loop, so
    // writing the files is not measured. The other modes of main do not call it and are spared the
    // cost.
    static Files instance;
    return instance;
}

void readWorkbook(benchmark::State& state, const QString& path, int records) {
    for (auto _ : state) {
        const WorkbookReadResult result = readFirstWorksheet(path);
        // records leaves out the title row: 65,535 records must give 65,536 rows. Without this
        // check a reader that stops early would look fast.
        if (result.status != WorkbookReadResult::Ok || result.sheet.rowCount() != records + 1)
            state.SkipWithError("the workbook was not read");
        benchmark::DoNotOptimize(result.sheet.cellCount());
    }
    // The library divides a rate by the elapsed time, here wall time because of UseRealTime: 3
    // passes over 100,000 records in 1.5 s give 200,000 records/s.
    state.counters["records/s"] = benchmark::Counter(double(records) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    state.counters["file MB"] = double(QFileInfo(path).size()) / 1e6;
}

void BM_ReadXls65535(benchmark::State& state) { readWorkbook(state, files().xls, kXlsRecords); }
BENCHMARK(BM_ReadXls65535)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_ReadXlsx100000(benchmark::State& state) { readWorkbook(state, files().xlsx, kXlsxRecords); }
BENCHMARK(BM_ReadXlsx100000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The reference: libxml2's streaming reader over the same parts, already unzipped.
void BM_XmllintStreamXlsxParts(benchmark::State& state) {
    QString command = QStringLiteral("xmllint --stream --noout");
    // The quotes keep a path with spaces one argument for the shell. All parts go to one xmllint
    // call, so each pass also includes the start of one shell and one xmllint.
    for (const QString& part : files().xlsxParts) command += QStringLiteral(" '%1'").arg(part);
    const QByteArray line = command.toLocal8Bit();
    for (auto _ : state)
        if (std::system(line.constData()) != 0)
            state.SkipWithError("xmllint failed (libxml2-utils)");
}
BENCHMARK(BM_XmllintStreamXlsxParts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

// The modes are matched before the benchmark library sees the arguments, and each returns by
// itself; any other command line goes to the library.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--make") == 0) {
        makeXls(QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("records.xls")));
        makeXlsx(QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("records.xlsx")));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--make-largest-export") == 0) {
        makeLargestExport(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--peak-memory") == 0) {
        // A peak never falls again, so this mode reads one file and makes none: building the test
        // files in this process would raise the figure.
        const WorkbookReadResult result = readFirstWorksheet(QString::fromLocal8Bit(argv[2]));
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // Linux gives ru_maxrss in kilobytes: 204,800 is printed as 200 MB.
        std::printf("status %d, %d rows, %zu cells, peak resident %.0f MB\n", int(result.status),
                    result.sheet.rowCount(), result.sheet.cellCount(),
                    double(usage.ru_maxrss) / 1024);
        if (!result.reason.isEmpty()) std::printf("%s\n", qPrintable(result.reason));
        return result.status == WorkbookReadResult::Ok ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
