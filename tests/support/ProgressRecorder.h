#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "core/JobProgress.h"
#include "core/JobWindow.h"

// Records every call a job makes on its progress and can ask for an abort
// once a given number of units has passed.
class ProgressRecorder : public JobProgress {
public:
    struct Call {
        QString name;  // "headline", "counter", "counterVisible", "barVisible",
                       // "maximum", "position", "log", "unit", "flush"
        QString text;  // the text, or the number as text
    };

    // aborted() turns true once unitBoundary() has been called k times.
    void abortAfterUnits(int k) { abortAfter_ = k; }
    // A callback run at every unit boundary (e.g. to change the database
    // while the job runs).
    void onUnit(std::function<void(int unit)> callback) { onUnit_ = std::move(callback); }

    void setHeadline(const QString& text) override;
    void setCounterText(const QString& text) override;
    void setCounterVisible(bool visible) override;
    void setBarVisible(bool visible) override;
    void setMaximum(qint64 maximum) override;
    void setPosition(qint64 position) override;
    void appendLog(const QString& line) override;
    bool logContains(const QString& line) const override { return log_.contains(line); }
    void unitBoundary() override;
    void keepAlive() override { ++keepAlives_; }
    void flush() override { calls_ << Call{QStringLiteral("flush"), {}}; }
    bool aborted() const override { return aborted_; }

    const QList<Call>& calls() const { return calls_; }
    // The texts of the calls of one name, in order.
    QStringList texts(const QString& name) const;
    const QStringList& log() const { return log_; }
    QString headline() const { return headline_; }
    QString counterText() const { return counter_; }
    qint64 maximum() const { return maximum_; }
    qint64 position() const { return position_; }
    int units() const { return units_; }
    int keepAlives() const { return keepAlives_; }

private:
    QList<Call> calls_;
    QStringList log_;
    QString headline_;
    QString counter_;
    qint64 maximum_ = 100;
    qint64 position_ = 0;
    int units_ = 0;
    int keepAlives_ = 0;
    int abortAfter_ = -1;
    bool aborted_ = false;
    std::function<void(int)> onUnit_;
};

// A job's progress window that is never shown; its progress is recorded.
class QuietWindow : public JobWindow {
public:
    JobProgress& progress() override { return progress_; }
    void showNow() override {}

private:
    ProgressRecorder progress_;
};
