/*
 * Gathers the grid's visible columns in the order they stand on screen and shows the list as a
 * report in a modal preview.
 */
#include "register/ListPrinting.h"

#include <QHeaderView>
#include <QTableView>

#include "core/Clock.h"
#include "core/SystemInfo.h"
#include "licence/LicenseFilterWords.h"
#include "licence/LicenseList.h"
#include "register/ListPreview.h"
#include "register/ListReport.h"
#include "register/WidgetModal.h"

void PrintList(const LicenseList& list, const QTableView& grid, QWidget* parent) {
    const QHeaderView* titles = grid.horizontalHeader();
    std::vector<ListReport::Column> columns;
    for (int place = 0; place < titles->count(); ++place) {
        const int column = titles->logicalIndex(place);
        if (!grid.isColumnHidden(column)) columns.push_back({column, grid.columnWidth(column)});
    }
    // The preview holds the report by reference and the report the list, so both must outlive the
    // dialog run below.
    const ListReport report(list, std::move(columns), TSystemInfo::instance().GetMonitorOrgName(),
                            describeFilter(list.filter()), Clock::today());
    ListPreview preview(report, parent);
    Modal::execDialog(preview);
}
