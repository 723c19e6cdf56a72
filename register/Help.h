#pragma once

#include <QWidget>

class QTextBrowser;

// The operator's manual, shipped with the program, in a window of its own
// beside the main window.
class TfrmHelp : public QWidget {
    Q_OBJECT
public:
    explicit TfrmHelp(QWidget* parent = nullptr);

    // Where the manual is read from.
    static QString manualSource();

private:
    QTextBrowser* txtManual;
};
