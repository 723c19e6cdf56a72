#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <memory>

#include "licence/LicenseList.h"
#include "register/TitleMarkers.h"

class QAction;
class QComboBox;
class TfrmDrugInfo;
class TfrmStatistics;
class TfrmHelp;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class LicenseGrid;
class LicenseListModel;
class LongJobGuard;
struct MainWindowLayout;

// The main window with the licence list and every command.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // Creating the window runs the first-run check; start-up shows it.
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Closes and re-reads the list, keeping the search filter, and runs the
    // after-open steps. A failure is shown in the default error box.
    void ReopenList();

    // The list as shown (after the search, in the order of the last sort).
    const LicenseList& List() const { return adoqryMain; }
    // The grid's current row, or -1.
    int CurrentRow() const;
    // The selected rows, in the order shown.
    QList<int> SelectedRows() const;
    // The text of a status bar panel.
    QString PanelText(int panel) const;

    QAction* actAdd;
    QAction* actModify;
    QAction* actDelete;
    QAction* actImportExcel;
    QAction* actImportUnc;
    QAction* actExportExcel;
    QAction* actSendToSFDA;
    QAction* actSendSelectedToSFDA;
    QAction* actHistory;
    QAction* actBackup;
    QAction* actStatistics;
    QAction* actPrintList;
    QAction* actOption;
    QAction* actFind;
    QAction* actRefresh;
    QAction* actViewAll;
    QAction* actHelp;
    QAction* actAbout;
    QAction* actQuit;
    // In the grid's title row's own pop-up menu.
    QAction* actDefaultColumns;

public slots:
    void FormCreate();
    void FormShow();
    void FormResize();
    void adoqryMainAfterOpen();
    void dbgMainDblClick();
    void dbgMainTitleBtnClick(int column);
    void edtCORP_NAMEKeyDown();
    void edtLICENSE_NUMKeyDown();
    void EdtOrgKeyDown();
    void cbxExpiryChange();
    void btnDeleteAllClick();
    void actAddExecute();
    void actModifyExecute();
    void actDeleteExecute();
    void actImportExcelExecute();
    void actImportUncExecute();
    void actExportExcelExecute();
    void actSendToSFDAExecute();
    void actSendSelectedToSFDAExecute();
    void actHistoryExecute();
    void actBackupExecute();
    void actStatisticsExecute();
    void actPrintListExecute();
    void actOptionExecute();
    void actFindExecute();
    void actRefreshExecute();
    void actViewAllExecute();
    void actHelpExecute();
    void actAboutExecute();
    void actQuitExecute();
    void actDefaultColumnsExecute();
    void dbgMainTitlesContextPopup(const QPoint& at);

    // True while a long job (import, export, upload) runs.
    bool LongJobRunning() const { return longJobs_ > 0; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Shows the licence editor; a save in it has the list re-read when it closes.
    void RunEditor(TfrmDrugInfo& editor);
    friend class LongJobGuard;
    void beginLongJob(QAction* command);
    void endLongJob();

    QAction* makeAction(const char* name, const QString& caption, void (TfrmMain::*handler)());
    QPushButton* makeButton(QAction* action, const char* name, const QString& caption);
    void buildWindow();
    // A window of its own, placed over this one and inside the screen.
    void placeOverMainWindow(QWidget* window) const;
    void buildMenu();
    // Re-reads the list; failures reach the caller.
    void OpenList();
    void CurrentToFirstRow();
    // The filter with the expiry item chosen, its marks computed for today.
    LicenseFilter withExpiryChoice(LicenseFilter filter) const;
    // The expiry items' counts over the whole register.
    void recountExpiry();
    void setPanelText(int panel, const QString& text);
    void enableListCommands();
    bool listHasRows() const;
    // A newer program's register: the commands that write stay disabled.
    bool registerReadOnly() const;
    void holdWritesOff();
    // The layout the operator left at the last close, or the design's.
    void restoreLayout();
    void saveLayout() const;
    void applyColumns(const MainWindowLayout& layout);
    // The width rule of "注册地址", while no width was set by hand.
    void fitAddressColumn();
    // The commands of the register's records and copies: a section of the
    // pop-up menu and buttons at the left of the bottom row, in this order.
    QList<QAction*> recordsCommands() const;
    // The list shows only that group of the statistics, on top of the search.
    void ShowGroup(std::shared_ptr<const LicenseGroup> group);
    // The open statistics window counts the list again, without its group.
    void RecountStatistics(bool listReread);

    LicenseList adoqryMain;
    TitleMarkers titleMarkers_;
    LicenseListModel* dsMain;
    LicenseGrid* dbgMain;
    QLabel* imgLogo;
    QLineEdit* edtCORP_NAME;
    QLineEdit* edtLICENSE_NUM;
    QLineEdit* EdtOrg;
    QComboBox* cbxExpiry;
    QPushButton* btnDeleteAll;
    QMenu* PopupMenu1;
    QMenu* PopupMenuTitles;
    QStatusBar* StatusBar1;
    QList<QLabel*> panels_;
    QPointer<TfrmStatistics> statistics_;
    QPointer<TfrmHelp> frmHelp;
    bool shown_ = false;
    bool widthsByHand_ = false;
    int longJobs_ = 0;
    bool sendSelectedEnabled_ = true;
};
