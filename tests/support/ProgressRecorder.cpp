/*
 * Keeps a job's progress calls in two forms: an ordered list of named calls with their values as
 * text, and the latest headline, counter, maximum and position. Tests can thus check the sequence
 * as well as the final state.
 */
#include "tests/support/ProgressRecorder.h"

void ProgressRecorder::setHeadline(const QString& text) {
    headline_ = text;
    calls_ << Call{QStringLiteral("headline"), text};
}

void ProgressRecorder::setCounterText(const QString& text) {
    counter_ = text;
    calls_ << Call{QStringLiteral("counter"), text};
}

void ProgressRecorder::setCounterVisible(bool visible) {
    calls_ << Call{QStringLiteral("counterVisible"),
                   visible ? QStringLiteral("1") : QStringLiteral("0")};
}

void ProgressRecorder::setBarVisible(bool visible) {
    calls_ << Call{QStringLiteral("barVisible"),
                   visible ? QStringLiteral("1") : QStringLiteral("0")};
}

void ProgressRecorder::setMaximum(qint64 maximum) {
    maximum_ = maximum;
    calls_ << Call{QStringLiteral("maximum"), QString::number(maximum)};
}

void ProgressRecorder::setPosition(qint64 position) {
    position_ = position;
    calls_ << Call{QStringLiteral("position"), QString::number(position)};
}

void ProgressRecorder::appendLog(const QString& line) {
    log_ << line;
    calls_ << Call{QStringLiteral("log"), line};
}

// The callback runs before the abort check, so a limit it sets counts at this same boundary. With
// abortAfterUnits(2) the first call leaves aborted_ false and the second sets it; the initial -1
// never aborts. Once set, the flag stays set.
void ProgressRecorder::unitBoundary() {
    ++units_;
    calls_ << Call{QStringLiteral("unit"), QString::number(units_)};
    if (onUnit_) onUnit_(units_);
    if (abortAfter_ >= 0 && units_ >= abortAfter_) aborted_ = true;
}

QStringList ProgressRecorder::texts(const QString& name) const {
    QStringList result;
    for (const auto& call : calls_)
        if (call.name == name) result << call.text;
    return result;
}
