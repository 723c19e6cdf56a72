/*
 * Shows counts of licence records in a window with one tab for each kind of count, a bar chart
 * beside a table. Recount drives it: it fills statistics_ and then rebuilds each page from it.
 * Clicks, the saved image and the exported tables work from that same count, and clicks find their
 * row by index, so statistics_ must not change without the pages being rebuilt. A click on a bar
 * or cell only emits groupChosen; the text about the chosen group changes when ShowChosenGroup is
 * called.
 */
#include "register/Statistics.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

#include "core/Clock.h"
#include "core/Dispatch.h"
#include "core/Dm.h"
#include "core/Modal.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/HistoryExport.h"
#include "exchange/StatisticsExport.h"
#include "exchange/workbook/WorkbookError.h"
#include "licence/CountyMatcher.h"
#include "licence/LicenseList.h"
#include "register/SaveTarget.h"
#include "register/WindowButton.h"

namespace {

// The bars a chart of groups shows; its table lists them all.
constexpr int kMostBars = 15;

// Indexed by kind, so the order must follow the kinds of LicenseStatistics and each needs an
// entry. They end the object names, as in chtCounty and tblCounty.
const char* const kNames[] = {"County", "WorkingMode", "Authority", "EndMonth"};

// The title tells when bars are left out: 40 rows with 15 bars add "（前 15 项，共 40 项）". Fewer bars
// than rows occur only at the limit, so kMostBars is then the number shown.
QString chartTitle(const Statistic& statistic, int bars) {
    QString title = statistic.title + QStringLiteral("统计");
    if (statistic.rows.size() > size_t(bars))
        title += QStringLiteral("（前 %1 项，共 %2 项）").arg(kMostBars).arg(statistic.rows.size());
    return title;
}

// The item has no owner until setItem gives it to the table.
QTableWidgetItem* cell(const QString& text, bool number) {
    auto* item = new QTableWidgetItem(text);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

}  // namespace

// Qt::Window makes this a window of its own even with a parent. The pages are built without data
// here and filled by Recount; kind, tab index and index in pages_ are the same number throughout.
TfrmStatistics::TfrmStatistics(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmStatistics"));
    setWindowTitle(QStringLiteral("统计"));
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("tabStatistics"));
    for (int kind = 0; kind < LicenseStatistics::KindCount; ++kind) {
        Page page;
        page.chart = new QChartView;
        page.chart->setObjectName(QStringLiteral("cht") + QLatin1String(kNames[kind]));
        page.chart->setRenderHint(QPainter::Antialiasing);
        page.chart->setMinimumSize(320, 240);
        page.table = new QTableWidget;
        page.table->setObjectName(QStringLiteral("tbl") + QLatin1String(kNames[kind]));
        page.table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        page.table->setSelectionBehavior(QAbstractItemView::SelectRows);
        page.table->setSelectionMode(QAbstractItemView::SingleSelection);
        page.table->setWordWrap(false);
        page.table->verticalHeader()->hide();
        page.table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        page.table->verticalHeader()->setDefaultSectionSize(page.table->fontMetrics().height() + 8);
        // kind is captured by value, as the loop variable is gone when a click comes.
        connect(page.table, &QTableWidget::cellClicked, this,
                [this, kind](int row, int column) { tableClicked(kind, row, column); });
        auto* splitter = new QSplitter(Qt::Horizontal);
        splitter->addWidget(page.chart);
        splitter->addWidget(page.table);
        splitter->setChildrenCollapsible(false);
        splitter->setStretchFactor(0, 3);
        splitter->setStretchFactor(1, 2);
        tabs_->addTab(splitter, statistics_[size_t(kind)].title);
        pages_.push_back(page);
    }

    btnSaveImage = windowButton("btnSaveImage", QStringLiteral("另存为图片..."));
    btnExportTables = windowButton("btnExportTables", QStringLiteral("导出表格..."));
    btnClose = windowButton("btnClose", QStringLiteral("关闭"));
    connect(btnSaveImage, &QPushButton::clicked, this, &TfrmStatistics::btnSaveImageClick);
    connect(btnExportTables, &QPushButton::clicked, this, &TfrmStatistics::btnExportTablesClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    lblChosenGroup = new QLabel;
    lblChosenGroup->setObjectName(QStringLiteral("lblChosenGroup"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnSaveImage);
    buttons->addWidget(btnExportTables);
    buttons->addSpacing(12);
    buttons->addWidget(lblChosenGroup, 1);
    buttons->addWidget(btnClose);
    auto* column = new QVBoxLayout(this);
    column->addWidget(tabs_, 1);
    column->addLayout(buttons);
    resize(900, 560);
}

// The county matcher is read from the database on the first count and again when the list was
// reread; other recounts reuse it. A new object replaces the old one, so anything still sharing
// the old matcher sees no change in it. The matcher must be there before the count, and the count
// before the pages are shown.
void TfrmStatistics::Recount(const LicenseList& list, const std::vector<int>& records,
                             const QString& listName, bool listReread) {
    if (listReread || !counties_)
        counties_ = std::make_shared<const CountyMatcher>(
            CountyMatcher::read(TfrmDm::opened().adoConn, TSystemInfo::instance().GetZoneCode()));
    statistics_ = LicenseStatistics::count(list, records, counties_, Clock::today());
    setWindowTitle(QStringLiteral("统计 — ") + listName);
    for (int kind = 0; kind < LicenseStatistics::KindCount; ++kind) {
        tabs_->setTabText(kind, statistics_[size_t(kind)].title);
        showStatistic(kind);
    }
}

// A null group clears the text.
void TfrmStatistics::ShowChosenGroup(const LicenseGroup* group) {
    lblChosenGroup->setText(group ? QStringLiteral("列表只显示 ") + group->name() : QString());
}

// Rebuilds the chart from scratch and refills the table for one kind, from statistics_ as Recount
// has just left it.
void TfrmStatistics::showStatistic(int kind) {
    const Statistic& statistic = statistics_[size_t(kind)];
    const Page& page = pages_[size_t(kind)];
    const bool months = kind == LicenseStatistics::ByEndMonth;

    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setVisible(months);
    chart->legend()->setAlignment(Qt::AlignBottom);
    // The casts give both branches one type; two unrelated pointer types could not stand in one
    // conditional.
    QAbstractBarSeries* series = months
                                     ? static_cast<QAbstractBarSeries*>(new QBarSeries)
                                     : static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries);
    // The groups as bars: the months in their order, the others most first
    // from the top, which a horizontal chart draws from the bottom up.
    std::vector<int> shown;
    const int bars =
        months ? int(statistic.rows.size()) : std::min(int(statistic.rows.size()), kMostBars);
    // With 20 groups, bars is 15 and shown runs 14, 13, ... 0, which puts row 0 at the top. Labels
    // and counts below both follow shown, so a bar's position leads back to its row.
    for (int row = 0; row < bars; ++row) shown.push_back(months ? row : bars - 1 - row);
    chart->setTitle(chartTitle(statistic, bars));
    QStringList categories;
    for (int row : shown) categories << statistic.rows[size_t(row)].label;
    // The highest single bar over all series, not the sum of a row, as the bars of a row stand
    // side by side.
    int most = 0;
    for (int s = 0; s < statistic.seriesTitles.size(); ++s) {
        auto* set = new QBarSet(statistic.seriesTitles[s]);
        for (int row : shown) {
            const int count = statistic.rows[size_t(row)].counts[size_t(s)];
            *set << count;
            most = std::max(most, count);
        }
        // The index is a place in shown, not a row: with 20 groups bar 0 is row 14. The lambda
        // therefore keeps its own copy of shown, while the row is looked up in statistics_ at the
        // click.
        connect(set, &QBarSet::clicked, this, [this, kind, s, shown](int index) {
            Dispatch([&] {
                const StatisticRow& row =
                    statistics_[size_t(kind)].rows[size_t(shown[size_t(index)])];
                // A row without groups for its series stands for itself whichever bar is clicked.
                // The group is copied, because a slot that recounts would replace the row it came
                // from.
                const auto group =
                    row.seriesGroups.empty() ? row.group : row.seriesGroups[size_t(s)];
                emit groupChosen(group);
            });
        });
        series->append(set);
    }
    chart->addSeries(series);
    auto* groups = new QBarCategoryAxis;
    groups->append(categories);
    // A county's or an authority's name is what the bar is about: never cut.
    groups->setTruncateLabels(false);
    auto* counts = new QValueAxis;
    counts->setLabelFormat(QStringLiteral("%d"));
    // With no rows or only zeros, most is 0; the 1 keeps the axis from having no length.
    counts->setRange(0, std::max(most, 1));
    counts->applyNiceNumbers();
    if (months) groups->setLabelsAngle(-90);
    // An axis must belong to the chart before the series can be attached to it, and the series
    // must have been added as well.
    chart->addAxis(groups, months ? Qt::AlignBottom : Qt::AlignLeft);
    chart->addAxis(counts, months ? Qt::AlignLeft : Qt::AlignBottom);
    series->attachAxis(groups);
    series->attachAxis(counts);
    // setChart does not delete the chart it replaces, so it is deleted here, after the swap. The
    // first time, it is the empty chart the view made for itself.
    QChart* old = page.chart->chart();
    page.chart->setChart(chart);
    delete old;

    QTableWidget* table = page.table;
    // clear() drops items and headings but keeps the table's dimensions. The column count comes
    // before the headings, which are set only for columns that exist.
    table->clear();
    table->setColumnCount(1 + int(statistic.seriesTitles.size()));
    table->setHorizontalHeaderLabels(QStringList{statistic.labelTitle} + statistic.seriesTitles);
    table->setRowCount(int(statistic.rows.size()));
    // All rows go in, in the order of statistics_, and series s goes in column s + 1. tableClicked
    // relies on both, so sorting the table would break it.
    for (int row = 0; row < int(statistic.rows.size()); ++row) {
        const StatisticRow& line = statistic.rows[size_t(row)];
        table->setItem(row, 0, cell(line.label, false));
        for (size_t s = 0; s < line.counts.size(); ++s)
            table->setItem(row, int(s) + 1, cell(QString::number(line.counts[s]), true));
    }
    table->resizeColumnsToContents();
    // Room for all columns without scrolling sideways, up to 480. Columns of 88 and 48 grow to 100
    // and 60; with a frame of 1 and a scroll bar of 16 the width is 2 + 16 + 4 + 160 = 182.
    int width =
        2 * table->frameWidth() + table->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
    for (int c = 0; c < table->columnCount(); ++c) {
        table->setColumnWidth(c, table->columnWidth(c) + 12);
        width += table->columnWidth(c);
    }
    table->setMinimumWidth(std::min(width, 480));
}

void TfrmStatistics::tableClicked(int kind, int row, int column) {
    Dispatch([&] {
        const Statistic& statistic = statistics_[size_t(kind)];
        if (row < 0 || row >= int(statistic.rows.size())) return;
        const StatisticRow& line = statistic.rows[size_t(row)];
        // A count of one series stands for that series; the label for the line.
        const size_t series = size_t(column - 1);
        // Column 2 gives seriesGroups[1]. For column 0 the subtraction wraps to a huge number,
        // which the test of column keeps out. Rows without series groups give their own group in
        // every column.
        const auto group = column >= 1 && series < line.seriesGroups.size()
                               ? line.seriesGroups[series]
                               : line.group;
        emit groupChosen(group);
    });
}

void TfrmStatistics::btnSaveImageClick() {
    Dispatch([this] {
        FileDialogRequest request;
        request.save = true;
        request.caption = QStringLiteral("另存为图片");
        request.filter = QStringLiteral("PNG 图片 (*.png);;PDF 文件 (*.pdf)");
        request.suffixFromFilter = true;
        const FileChoice choice = Modal::chooseFileAndFilter(request);
        if (choice.path.isEmpty()) return;
        QString target = choice.path;
        QString suffix = QFileInfo(target).suffix().toLower();
        // A typed png or pdf wins over the chosen filter. Any other ending is kept and added to:
        // "chart.v2" under the PNG filter becomes "chart.v2.png".
        if (suffix != u"png" && suffix != u"pdf") {
            suffix = choice.filter.contains(QStringLiteral("*.pdf")) ? QStringLiteral("pdf")
                                                                     : QStringLiteral("png");
            target += QLatin1Char('.') + suffix;
        }
        QChartView* view = pages_[size_t(tabs_->currentIndex())].chart;
        // QSaveFile writes to a temporary file and puts it in place at commit, so a failed save
        // leaves an earlier file of that name as it was.
        QSaveFile out(target);
        bool written = out.open(QIODevice::WriteOnly);
        if (written && suffix == u"pdf") {
            QPdfWriter pdf(&out);
            pdf.setTitle(view->chart()->title());
            pdf.setPageSize(QPageSize(QPageSize::A4));
            pdf.setPageOrientation(QPageLayout::Landscape);
            pdf.setResolution(96);
            QPainter painter(&pdf);
            const QRect page = pdf.pageLayout().paintRectPixels(pdf.resolution());
            const QSize size = view->size();
            // The smaller ratio fits the whole view without distortion: a view of 520x400 on a
            // page area of 1040x700 allows 2 and 1.75, and 1.75 is used.
            const double scale = std::min(double(page.width()) / size.width(),
                                          double(page.height()) / size.height());
            painter.scale(scale, scale);
            view->render(&painter);
            // Ending the painter completes the PDF, so it must come before the commit; its result
            // also tells whether that worked.
            written = painter.end();
        } else if (written) {
            written = view->grab().toImage().save(&out, "PNG");
        }
        // After a failed write commit is not called, and the temporary file is dropped with out.
        if (!written || !out.commit())
            TShare::instance().ShowWarningAndAbort(
                QStringLiteral("保存图片失败\n%1：%2").arg(target, out.errorString()),
                QStringLiteral("失败"));
    });
}

// Exports the tables of all kinds, not just the tab in view, with every group, including those
// beyond the chart's bars. Only a WorkbookError is turned into a warning here; other exceptions go
// on to Dispatch.
void TfrmStatistics::btnExportTablesClick() {
    Dispatch([this] {
        const QString target = SaveTarget::chooseXlsx(QStringLiteral("导出表格"));
        if (target.isEmpty()) return;
        try {
            StatisticsExport::write(target, statistics_, HistoryExport::workFolder());
        } catch (const WorkbookError& failure) {
            TShare::instance().ShowWarningAndAbort(QStringLiteral("导出失败\n") + failure.text(),
                                                   QStringLiteral("失败"));
        }
    });
}
