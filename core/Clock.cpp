/*
 * Answers with one shared fixed time while that is valid, else with the system's; advancing from
 * the system's time therefore freezes the clock.
 */
#include "core/Clock.h"

namespace {
QDateTime fixedNow;
}

QDateTime Clock::now() { return fixedNow.isValid() ? fixedNow : QDateTime::currentDateTime(); }

qint64 Clock::secondsSinceEpoch() {
    return fixedNow.isValid() ? fixedNow.toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch();
}

void Clock::setNow(const QDateTime& fixed) { fixedNow = fixed; }

void Clock::advance(qint64 seconds) { fixedNow = now().addSecs(seconds); }

void Clock::useSystemTime() { fixedNow = QDateTime(); }
