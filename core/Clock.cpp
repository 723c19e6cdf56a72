#include "core/Clock.h"

namespace {
QDateTime fixedNow;
}

QDateTime Clock::now() { return fixedNow.isValid() ? fixedNow : QDateTime::currentDateTime(); }

void Clock::setNow(const QDateTime& fixed) { fixedNow = fixed; }

void Clock::advance(qint64 seconds) { fixedNow = now().addSecs(seconds); }

void Clock::useSystemTime() { fixedNow = QDateTime(); }
