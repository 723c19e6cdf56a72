#pragma once

#include <QProgressBar>

// The progress window's bar: a 64-bit position from 0 to a maximum, clamped,
// showing the whole percentage done (truncated; "0%" while the maximum is 0).
class ProgressGauge : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressGauge(QWidget* parent = nullptr);

    void setJobMaximum(qint64 maximum);
    void setJobPosition(qint64 position);
    qint64 jobMaximum() const { return maximum_; }
    qint64 jobPosition() const { return position_; }
    int percent() const;

private:
    void refresh();

    qint64 maximum_ = 100;
    qint64 position_ = 0;
};
