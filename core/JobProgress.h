#pragma once

#include <QString>
#include <QtGlobal>

// What a long job (import, export, upload) reports while it runs and how it
// learns that the operator asked it to stop. The progress window is one
// implementation; tests record the calls with another. Jobs take this
// interface, never a window.
class JobProgress {
public:
    virtual ~JobProgress() = default;

    // The headline (Label1) and the counter text (Label2).
    virtual void setHeadline(const QString& text) = 0;
    virtual void setCounterText(const QString& text) = 0;
    virtual void setCounterVisible(bool visible) = 0;
    virtual void setBarVisible(bool visible) = 0;
    virtual void setMaximum(qint64 maximum) = 0;
    virtual void setPosition(qint64 position) = 0;

    // The log box: lines are appended at the end.
    virtual void appendLog(const QString& line) = 0;
    virtual bool logContains(const QString& line) const = 0;

    // Between two units of work: lets pending events run (an abort click
    // among them).
    virtual void unitBoundary() = 0;
    // Within one long step (reading a workbook, unzipping, parsing): keeps
    // the window alive without counting a unit.
    virtual void keepAlive() = 0;
    // Pushes everything reported so far to the screen, e.g. before a job
    // waits for the operator.
    virtual void flush() = 0;

    virtual bool aborted() const = 0;
};

// A progress nobody watches: for jobs run where no window shows them
// (benchmarks, fuzzing). It is never aborted.
class SilentProgress : public JobProgress {
public:
    void setHeadline(const QString&) override {}
    void setCounterText(const QString&) override {}
    void setCounterVisible(bool) override {}
    void setBarVisible(bool) override {}
    void setMaximum(qint64) override {}
    void setPosition(qint64) override {}
    void appendLog(const QString&) override {}
    bool logContains(const QString&) const override { return false; }
    void unitBoundary() override {}
    void keepAlive() override {}
    void flush() override {}
    bool aborted() const override { return false; }
};
