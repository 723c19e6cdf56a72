#pragma once

#include <QDate>
#include <QPageLayout>
#include <QString>

#include <vector>

class JobProgress;
class LicenseList;
class QPagedPaintDevice;
class QPainter;

// The licence list as shown (its filter and order) as a printed report on
// A4 landscape: a title naming the issuing authority, a line with the filter
// in words, the row count and the date, the title row on every page and
// "第 n 页 / 共 m 页" at the foot. Rows have one fixed height and a text too
// long for its cell is cut with an ellipsis, so every page holds the same
// number of rows and any page is painted on its own.
class ListReport {
public:
    // A grid column as printed: the column and its width in the grid; the
    // widths are shared out over the page in proportion.
    struct Column {
        int column;
        int width;
    };
    static constexpr int RowsPerPage = 32;

    ListReport(const LicenseList& list, std::vector<Column> columns, QString authority,
               QString filterWords, QDate date);

    static QPageLayout pageLayout();
    // The columns printed, left to right.
    const std::vector<Column>& columns() const { return columns_; }
    int pageCount() const;
    int rowCount() const;
    QString title() const;
    QString conditions() const;
    static QString footText(int page, int pages);

    // Paints one page (counted from 0) with the painter's origin at the
    // sheet's top-left corner, at the resolution of the painter's device.
    void paintPage(QPainter& painter, int page) const;

    // Gives the device the report's paper and paints every page, reporting
    // each as a unit. False when the progress reported an abort; a failure
    // of the device throws Failure.
    bool print(QPagedPaintDevice& device, JobProgress& progress) const;

    // Writes every page into a PDF file at `path`. An abort leaves whatever
    // was there before (or nothing) in place and returns false; a file that
    // cannot be written throws Failure.
    bool writePdf(const QString& path, JobProgress& progress) const;

private:
    struct Scale;
    void paintHeading(QPainter& painter, const Scale& mm) const;
    void paintTable(QPainter& painter, const Scale& mm, int page, double top) const;

    const LicenseList& list_;
    std::vector<Column> columns_;
    int totalWidth_ = 0;
    QString authority_;
    QString filterWords_;
    QDate date_;
};
