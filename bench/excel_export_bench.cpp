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

#include "exchange/ExcelExport.h"
#include "exchange/ImportProgress.h"
#include "register/LicenseList.h"

namespace {

constexpr int kXlsxRecords = 100000;
constexpr int kXlsRecords = 65535;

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
    PeakGrowth() {
        if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
        before_ = kibOf("VmRSS:");
    }
    double mib() const { return (kibOf("VmHWM:") - before_) / 1024.0; }

private:
    double before_;
};

QString pick(QRandomGenerator& random, const QStringList& from) {
    return from.at(int(random.bounded(quint32(from.size()))));
}

// Names, addresses, a business scope of a few hundred characters, up to four
// storehouses, dates: what an office's register holds.
void fillDatabase(const QString& path, int records) {
    const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path();
    QFile schemaFile(QString::fromStdString((root / "core" / "schema.sql").string()));
    if (!schemaFile.open(QIODevice::ReadOnly)) qFatal("schema.sql not found");
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) qFatal("open");
    if (sqlite3_exec(db, schemaFile.readAll().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        qFatal("schema: %s", sqlite3_errmsg(db));
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO S_license VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &insert, nullptr);
    const QStringList cities = {"北京市", "上海市", "天津市", "重庆市", "广州市",
                                "杭州市", "南京市", "成都市", "武汉市", "西安市"};
    const QStringList districts = {"朝阳区", "海淀区", "东城区", "浦东新区", "和平区", "天河区"};
    const QStringList roads = {"建国路", "长安街", "人民路", "解放路", "中山路", "文化路"};
    const QStringList brands = {"同仁堂", "永安", "康泰", "华润", "国药", "九州通", "益丰"};
    const QStringList kinds = {"医药有限公司", "大药房有限公司", "医药连锁有限公司", "药店"};
    const QStringList people = {"王伟", "李芳", "张娜", "刘敏", "陈静", "杨强", "赵磊", "黄秀英"};
    const QStringList modes = {"批发", "批发(非法人)", "零售", "零售连锁"};
    const QStringList scopes = {"中成药",
                                "中药饮片",
                                "化学药制剂",
                                "抗生素制剂",
                                "生化药品",
                                "生物制品",
                                "第二类精神药品制剂",
                                "诊断药品",
                                "医疗器械",
                                "体外诊断试剂",
                                "蛋白同化制剂、肽类激素"};
    QRandomGenerator random(20070330);
    for (int row = 0; row < records; ++row) {
        const QString city = pick(random, cities);
        const auto address = [&] {
            return city + pick(random, districts) + pick(random, roads) +
                   QString::number(random.bounded(1, 999)) + QStringLiteral("号");
        };
        QString scope;
        while (scope.size() < 300 + int(random.bounded(200)))
            scope += pick(random, scopes) + QStringLiteral("、");
        QStringList storehouses;
        for (int i = 0, n = int(random.bounded(1, 5)); i < n; ++i)
            storehouses << address() + QStringLiteral("仓库%1层").arg(i + 1);
        const QString year = QString::number(2000 + random.bounded(10));
        const QString end = QString::number(year.toInt() + 5);
        const QStringList values = {
            QString::number(row, 16).rightJustified(32, QLatin1Char('0')).toUpper(),
            city + pick(random, brands) + pick(random, kinds) + QStringLiteral("第%1分店").arg(row),
            address(),
            pick(random, people),
            pick(random, people),
            pick(random, people),
            pick(random, modes),
            scope,
            storehouses.join(QStringLiteral("$$")),
            QStringLiteral("京AA%1").arg(random.bounded(10000000), 7, 10, QLatin1Char('0')),
            city + QStringLiteral("食品药品监督管理局"),
            year + QStringLiteral("-03-30"),
            year + QStringLiteral("-03-30"),
            end + QStringLiteral("-03-29"),
            QString::number(random.bounded(2)),
            year + QStringLiteral("-04-1%1 10:20:00").arg(random.bounded(10)),
            QStringLiteral("A-BJ-%1").arg(random.bounded(100000), 5, 10, QLatin1Char('0')),
            year + QStringLiteral("-05-01"),
            end + QStringLiteral("-04-30"),
            QString::number(random.bounded(10) == 0 ? 1 : 0),
            QString()};
        for (int c = 0; c < values.size(); ++c) {
            const QByteArray bytes = values[c].toUtf8();
            if (c == 14 || c == 19)
                sqlite3_bind_int(insert, c + 1, values[c].toInt());
            else if (values[c].isEmpty())
                sqlite3_bind_null(insert, c + 1);
            else
                sqlite3_bind_text(insert, c + 1, bytes.constData(), int(bytes.size()),
                                  SQLITE_TRANSIENT);
        }
        if (sqlite3_step(insert) != SQLITE_DONE) qFatal("insert: %s", sqlite3_errmsg(db));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// A register of that many records with its list open, and the sheet's cells
// precomputed for the reference loops.
struct Register {
    QTemporaryDir folder;
    QSqlDatabase connection;
    LicenseList list;
    std::vector<std::vector<std::string>> cells;  // UTF-8, titles first

    explicit Register(int records) {
        const QString path = folder.filePath(QStringLiteral("data.mdb"));
        fillDatabase(path, records);
        connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), path);
        connection.setDatabaseName(path);
        if (!connection.open()) qFatal("cannot open the register");
        list.open(connection);
        std::vector<std::string> titles;
        for (const QString& title : ExcelExport::titles()) titles.push_back(title.toStdString());
        cells.push_back(std::move(titles));
        for (int row = 0; row < list.count(); ++row) {
            std::vector<std::string> texts;
            for (const QString& value : ExcelExport::values(list, list.recordOf(row)))
                texts.push_back(value.toStdString());
            cells.push_back(std::move(texts));
        }
    }
    QString file(const QString& name) const { return folder.filePath(name); }
};

Register& xlsxRegister() {
    static Register* instance = new Register(kXlsxRecords);
    return *instance;
}
Register& xlsRegister() {
    static Register* instance = new Register(kXlsRecords);
    return *instance;
}

void exportJob(benchmark::State& state, Register& r, ExcelExport::Format format,
               const QString& name) {
    const QString path = r.file(name);
    double growth = 0;
    for (auto _ : state) {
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
    state.counters["growth_per_file"] = growth / fileMiB;
}

void bareLibxlsxwriter(benchmark::State& state, Register& r, const QString& name) {
    const QByteArray path = QFile::encodeName(r.file(name));
    const QByteArray work = QFile::encodeName(r.folder.path());
    double growth = 0;
    for (auto _ : state) {
        const PeakGrowth peak;
        lxw_workbook_options options = {};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char*>(work.constData());
        lxw_workbook* workbook = workbook_new_opt(path.constData(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Sheet1");
        for (size_t row = 0; row < r.cells.size(); ++row)
            for (size_t column = 0; column < r.cells[row].size(); ++column)
                if (!r.cells[row][column].empty())
                    worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column),
                                           r.cells[row][column].c_str(), nullptr);
        if (workbook_close(workbook) != LXW_NO_ERROR) state.SkipWithError("libxlsxwriter failed");
        growth = std::max(growth, peak.mib());
    }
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
void BM_BareLibxlsxwriter65536(benchmark::State& state) {
    bareLibxlsxwriter(state, xlsRegister(), QStringLiteral("bare.xlsx"));
}

QString csvField(const std::string& text) {
    QString field = QString::fromStdString(text);
    field.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + field + QLatin1Char('"');
}

void BM_LibreOfficeCsvToXls65536(benchmark::State& state) {
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        state.SkipWithError("soffice is not installed");
        for (auto _ : state) {
        }
        return;
    }
    Register& r = xlsRegister();
    const QString csv = r.file(QStringLiteral("rows.csv"));
    {
        QFile out(csv);
        if (!out.open(QIODevice::WriteOnly)) qFatal("cannot write the CSV");
        for (const std::vector<std::string>& row : r.cells) {
            QStringList fields;
            for (const std::string& cell : row) fields << csvField(cell);
            out.write((fields.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8());
        }
    }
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
BENCHMARK(BM_LibreOfficeCsvToXls65536)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
