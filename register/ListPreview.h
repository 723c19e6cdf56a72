#pragma once

#include <QDialog>
#include <QPrinter>

class ListPageView;
class ListReport;
class QLabel;
class QSpinBox;

// The preview of the printed list, with the certificates' commands: a page
// at a time, laid out only when it is shown, so that the first page of the
// longest list shows at once. Printing and "另存为 PDF..." write every page
// under a progress window whose abort stops them.
class ListPreview : public QDialog {
    Q_OBJECT
public:
    explicit ListPreview(const ListReport& report, QWidget* parent = nullptr);

    // The page shown, counted from 0.
    int currentPage() const;
    void showPage(int page);
    ListPageView* view() const { return view_; }
    const ListReport& report() const { return report_; }

public slots:
    void PrintExecute();
    void SaveAsPdfExecute();

private:
    void buildToolbar();

    const ListReport& report_;
    QPrinter printer_;
    ListPageView* view_;
    QSpinBox* pageBox_;
    QLabel* pagesLabel_;
};
