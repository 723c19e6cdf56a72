#pragma once

#include <QElapsedTimer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include "core/JobProgress.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class ProgressGauge;

// The progress window of a long job: headline, counter, bar, the abort
// button and a log. Kept above the program's windows but not modal; the job
// that creates it owns it and destroys it. While it exists it owns every box
// and dialog the job opens.
//
// What the job reports is painted at most every 25 ms, new log lines at most
// every 100 ms (everything on the first unit, before every box or dialog, and
// on flush()); events run at every unit, so an abort click is seen at the
// next one.
class TfrmImportProgress : public QWidget, public JobProgress {
    Q_OBJECT
public:
    // Centred on `mainWindow` when shown.
    explicit TfrmImportProgress(QWidget* mainWindow = nullptr);
    ~TfrmImportProgress() override;

    // Set by RequestAbort, never reset.
    bool Aborted = false;
    void RequestAbort() { Aborted = true; }

    // Shows the window without making it modal and paints it at once.
    void ShowNow();

    void setHeadline(const QString& text) override;
    void setCounterText(const QString& text) override;
    void setCounterVisible(bool visible) override;
    void setBarVisible(bool visible) override;
    void setMaximum(qint64 maximum) override;
    void setPosition(qint64 position) override;
    void appendLog(const QString& line) override;
    bool logContains(const QString& line) const override;
    void unitBoundary() override;
    void keepAlive() override;
    void flush() override;
    bool aborted() const override { return Aborted; }

    // The log as shown, one entry per line.
    QStringList LogLines() const;

public slots:
    void BitBtn1Click();
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Puts the reports into the widgets; new log lines only `withLog`.
    void push(bool withLog = true);
    void centreOnMainWindow();

    QWidget* mainWindow_;
    QWidget* Panel1;
    ProgressGauge* Gauge1;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* BitBtn1;
    QPlainTextEdit* Memo1;

    // What the job reported, not yet painted.
    QString headline_;
    QString counter_;
    qint64 maximum_ = 100;
    qint64 position_ = 0;
    QStringList pendingLog_;
    QSet<QString> logged_;
    bool dirty_ = false;
    bool memoHasLines_ = false;
    qint64 units_ = 0;
    QElapsedTimer sincePush_;
    QElapsedTimer sinceLogPush_;
    QElapsedTimer sinceEvents_;
};
