/*
 * Paints the list page by page from a plan in millimetres, which Scale turns into the dots of
 * whatever device the painter is on. paintPage draws any one page with nothing carried over from
 * the page before. print sets up the paper and runs paintPage over all pages, and writePdf runs
 * print on a PDF writer whose file replaces the target only when complete. The row count is read
 * from the list at each call, so the list must not change while pages are being painted.
 */
#include "register/ListReport.h"

#include <QDir>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>

#include <algorithm>
#include <numeric>

#include "core/Failure.h"
#include "core/JobProgress.h"
#include "licence/LicenseList.h"
#include "register/LicenseListModel.h"
#include "register/SongFace.h"

namespace {

// The sheet's plan in millimetres: A4 landscape, 10 mm margins, the title
// block, the title row, 32 rows and the foot filling the 190 mm between.
constexpr double kSheetWidth = 297, kSheetHeight = 210, kMargin = 10;
constexpr double kTitleHeight = 9, kConditionsHeight = 6, kGap = 1;
constexpr double kHeaderHeight = 7, kRowHeight = 5, kFootHeight = 7;
constexpr double kCellPadding = 1, kLineWidth = 0.2;
constexpr double kTitlePoints = 14, kTextPoints = 9;
constexpr int kPdfResolution = 1200;
// 9 + 6 + 1 + 7 + 32 * 5 + 7 = 190 = 210 - 2 * 10. Changing a height or RowsPerPage needs another
// height to give way.
static_assert(kTitleHeight + kConditionsHeight + kGap + kHeaderHeight +
                      ListReport::RowsPerPage * kRowHeight + kFootHeight ==
                  kSheetHeight - 2 * kMargin,
              "the rows fill the page between the title block and the foot");

// Without hinting, glyph widths scale evenly with the resolution, so texts are cut at nearly the
// same place on screen and on paper.
QFont face(double points, bool bold = false) {
    QFont font;
    font.setFamilies(SongFace::families());
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// A cell's text on one line: line breaks become spaces.
QString oneLine(QString text) {
    for (QChar& c : text)
        if (c == u'\r' || c == u'\n' || c == u'\t') c = u' ';
    return text;
}

}  // namespace

// Millimetres to the device's pixels.
struct ListReport::Scale {
    // Dots per millimetre in each direction; at 1200 dpi this is 1200 / 25.4, about 47.2.
    double x, y;
    QRectF rect(double left, double top, double width, double height) const {
        return {left * x, top * y, width * x, height * y};
    }
};

// Keeps only a reference to the list, which must outlive the report.
ListReport::ListReport(const LicenseList& list, std::vector<Column> columns, QString authority,
                       QString filterWords, QDate date)
    : list_(list),
      columns_(std::move(columns)),
      authority_(std::move(authority)),
      filterWords_(std::move(filterWords)),
      date_(date) {
    // Zero widths go before the sum, so each remaining column has a share: widths 100, 0 and 300
    // leave two columns and a total of 400.
    std::erase_if(columns_, [](const Column& c) { return c.width <= 0; });
    for (const Column& c : columns_) totalWidth_ += c.width;
}

QPageLayout ListReport::pageLayout() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(),
                       QPageLayout::Millimeter);
}

int ListReport::rowCount() const { return list_.isOpen() ? list_.count() : 0; }

int ListReport::pageCount() const {
    // Rounds up, with one page at least: 0 rows give 1 page, 32 give 1 and 33 give 2.
    return std::max(1, (rowCount() + RowsPerPage - 1) / RowsPerPage);
}

QString ListReport::title() const { return authority_ + QStringLiteral("药品经营许可证列表"); }

QString ListReport::conditions() const {
    return QStringLiteral("查询条件：%1　　共 %2 条").arg(filterWords_).arg(rowCount());
}

QString ListReport::footText(int page, int pages) {
    return QStringLiteral("第 %1 页 / 共 %2 页").arg(page + 1).arg(pages);
}

void ListReport::paintPage(QPainter& painter, int page) const {
    const QPaintDevice* device = painter.device();
    const Scale mm{device->logicalDpiX() / 25.4, device->logicalDpiY() / 25.4};
    // The helpers change font, pen and clip; save and restore keep this from the next page and
    // keep the translation made by print.
    painter.save();
    painter.setPen(QPen(Qt::black, kLineWidth * mm.y));
    painter.setBrush(Qt::NoBrush);
    paintHeading(painter, mm);
    paintTable(painter, mm, page, kMargin + kTitleHeight + kConditionsHeight + kGap);
    const double footTop = kSheetHeight - kMargin - kFootHeight;
    // Drawn in the text face and without the clip, as paintTable leaves the painter; it must
    // therefore follow the table.
    painter.drawText(mm.rect(kMargin, footTop, kSheetWidth - 2 * kMargin, kFootHeight),
                     Qt::AlignCenter, footText(page, pageCount()));
    painter.restore();
}

void ListReport::paintHeading(QPainter& painter, const Scale& mm) const {
    // A long title or filter is cut as the cells are.
    const QFont titleFace = face(kTitlePoints, true), textFace = face(kTextPoints);
    const QRectF titleLine = mm.rect(kMargin, kMargin, kSheetWidth - 2 * kMargin, kTitleHeight);
    painter.setFont(titleFace);
    // The metrics are taken for the painter's device, as the width they are compared with is in
    // that device's dots.
    painter.drawText(titleLine, Qt::AlignCenter,
                     QFontMetricsF(titleFace, painter.device())
                         .elidedText(title(), Qt::ElideRight, titleLine.width()));

    const QFontMetricsF metrics(textFace, painter.device());
    const QRectF line =
        mm.rect(kMargin, kMargin + kTitleHeight, kSheetWidth - 2 * kMargin, kConditionsHeight);
    const QString dateText =
        QStringLiteral("打印日期：") + date_.toString(QStringLiteral("yyyy-MM-dd"));
    // Room set aside for the date at the right of the same line, so the conditions cannot run into
    // it.
    const double dateWidth = metrics.horizontalAdvance(dateText) + 4 * kCellPadding * mm.x;
    painter.setFont(textFace);
    // Cut in the middle, because the row count stands at the end and has to stay readable.
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(conditions(), Qt::ElideMiddle, line.width() - dateWidth));
    painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, dateText);
}

void ListReport::paintTable(QPainter& painter, const Scale& mm, int page, double top) const {
    const double width = kSheetWidth - 2 * kMargin;
    const int first = page * RowsPerPage;
    // The rows on this page: with 70 rows, page 2 has 70 - 64 = 6, and a page past the end has 0.
    const int rows = std::clamp(rowCount() - first, 0, RowsPerPage);
    const double height = kHeaderHeight + rows * kRowHeight;
    // One more edge than there are columns, in millimetres. Widths 100 and 300 over the 277 mm
    // give edges at 10, 79.25 and 287.
    std::vector<double> edges{kMargin};
    for (const Column& c : columns_)
        edges.push_back(edges.back() + width * c.width / std::max(1, totalWidth_));
    const auto cell = [&](size_t c, double y, double cellHeight) {
        return mm.rect(edges[c], y, edges[c + 1] - edges[c], cellHeight);
    };

    painter.fillRect(mm.rect(kMargin, top, width, kHeaderHeight), QColor(0xE8, 0xE8, 0xE8));
    painter.setFont(face(kTextPoints, true));
    for (size_t c = 0; c < columns_.size(); ++c) {
        const QRectF box = cell(c, top, kHeaderHeight);
        // Titles are not shortened with an ellipsis, so the clip is what keeps a long one out of
        // the next column.
        painter.setClipRect(box);
        painter.drawText(box, Qt::AlignCenter, LicenseListModel::title(columns_[c].column));
    }
    const QFont textFace = face(kTextPoints);
    const QFontMetricsF metrics(textFace, painter.device());
    painter.setFont(textFace);
    for (int r = 0; r < rows; ++r) {
        const double y = top + kHeaderHeight + r * kRowHeight;
        for (size_t c = 0; c < columns_.size(); ++c) {
            const QRectF box =
                cell(c, y, kRowHeight).adjusted(kCellPadding * mm.x, 0, -kCellPadding * mm.x, 0);
            const QString text =
                oneLine(LicenseListModel::cellText(list_, first + r, columns_[c].column));
            painter.setClipRect(box);
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(text, Qt::ElideRight, box.width()));
        }
    }
    // The clip is still the last cell's; with it on, the lines below would show only there.
    painter.setClipping(false);

    // The lines: the frame, one under the titles and each row, one between columns.
    painter.drawRect(mm.rect(kMargin, top, width, height));
    // Row 0's line is the one under the titles; the line under the last row is the frame's bottom
    // edge.
    for (int r = 0; r < rows; ++r) {
        const double y = (top + kHeaderHeight + r * kRowHeight) * mm.y;
        painter.drawLine(QPointF(kMargin * mm.x, y), QPointF((kMargin + width) * mm.x, y));
    }
    // The first and last edges belong to the frame, so only the inner ones are drawn.
    for (size_t c = 1; c + 1 < edges.size(); ++c)
        painter.drawLine(QPointF(edges[c] * mm.x, top * mm.y),
                         QPointF(edges[c] * mm.x, (top + height) * mm.y));
}

bool ListReport::print(QPagedPaintDevice& device, JobProgress& progress) const {
    // Puts the printer's origin at the sheet's corner, where paintPage expects it. Paper and mode
    // are set before the painter begins, so that they hold for the first page too.
    if (auto* printer = dynamic_cast<QPrinter*>(&device)) printer->setFullPage(true);
    if (!device.setPageLayout(pageLayout())) throw Failure(QStringLiteral("打印机不能使用A4纸张"));
    QPainter painter;
    if (!painter.begin(&device)) throw Failure(QStringLiteral("无法开始打印"));
    // Where the device still paints from its margins, go back to the corner.
    const QPageLayout used = device.pageLayout();
    if (used.mode() != QPageLayout::FullPageMode)
        painter.translate(-used.paintRectPixels(device.logicalDpiX()).topLeft());

    const int pages = pageCount();
    progress.setCounterVisible(true);
    progress.setBarVisible(true);
    progress.setMaximum(pages);
    for (int page = 0; page < pages; ++page) {
        progress.setCounterText(
            QStringLiteral("（共 %1 页，当前第 %2 页）").arg(pages).arg(page + 1));
        // An abort is looked at only between pages, so a page once begun is painted whole.
        progress.unitBoundary();
        if (progress.aborted()) {
            if (auto* printer = dynamic_cast<QPrinter*>(&device)) printer->abort();
            painter.end();
            return false;
        }
        // Beginning the painter has already opened the first page, so n pages need n - 1 calls.
        if (page > 0 && !device.newPage()) throw Failure(QStringLiteral("打印没有完成"));
        paintPage(painter, page);
        progress.setPosition(page + 1);
    }
    // Ending finishes the document, so a failure here also means the job is incomplete.
    if (!painter.end()) throw Failure(QStringLiteral("打印没有完成"));
    return true;
}

bool ListReport::writePdf(const QString& path, JobProgress& progress) const {
    const auto cannotWrite = [&](const QSaveFile& file) {
        return Failure(QStringLiteral("无法写入文件“%1”：%2")
                           .arg(QDir::toNativeSeparators(path), file.errorString()));
    };
    // Writes to a temporary file beside the target. If print throws, the uncommitted file is
    // dropped and the target stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw cannotWrite(file);
    bool whole = false;
    {
        // The writer lives in its own scope so that it is gone before the file is committed or
        // cancelled.
        QPdfWriter pdf(&file);
        pdf.setResolution(kPdfResolution);
        pdf.setTitle(title());
        pdf.setCreator(QStringLiteral("Pelvaris"));
        whole = print(pdf, progress);
    }
    if (!whole) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) throw cannotWrite(file);
    return true;
}
