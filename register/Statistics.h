#pragma once

#include <QWidget>

#include <memory>
#include <vector>

#include "licence/LicenseStatistics.h"

class CountyMatcher;
class LicenseGroup;
class LicenseList;
class QChartView;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

// "统计": the licences of the main list counted by county, working mode,
// issuing authority and month of their end dates, each as a chart with its
// table beside it. A click on a bar or a table row asks the main list to
// show that group. Not modal; the main window keeps one.
class TfrmStatistics : public QWidget {
    Q_OBJECT
public:
    explicit TfrmStatistics(QWidget* parent = nullptr);

    // Counts `records` of `list`; `listName` says in words which list it is.
    // After the list was read again, the zone list and the office's zone are
    // read again too (the settings or a restore may have changed them).
    void Recount(const LicenseList& list, const std::vector<int>& records, const QString& listName,
                 bool listReread);
    const LicenseStatistics::Statistics& Counted() const { return statistics_; }
    // Says which group the main list shows, if any.
    void ShowChosenGroup(const LicenseGroup* group);

signals:
    void groupChosen(std::shared_ptr<const LicenseGroup> group);

public slots:
    void btnSaveImageClick();
    void btnExportTablesClick();

private:
    struct Page {
        QChartView* chart = nullptr;
        QTableWidget* table = nullptr;
    };
    void showStatistic(int kind);
    void tableClicked(int kind, int row, int column);

    std::shared_ptr<const CountyMatcher> counties_;
    LicenseStatistics::Statistics statistics_;
    QTabWidget* tabs_;
    std::vector<Page> pages_;
    QLabel* lblChosenGroup;
    QPushButton* btnSaveImage;
    QPushButton* btnExportTables;
    QPushButton* btnClose;
};
