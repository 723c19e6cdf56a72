#pragma once

#include <QMainWindow>

// The main window with the licence list and every command.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The one main window of the run, or null before it exists.
    static TfrmMain* instance();

    // Closes and re-reads the list, keeping the search filter.
    void ReopenList();
};
