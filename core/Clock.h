#pragma once

#include <QDate>
#include <QDateTime>

// The one source of "now" and "today" of the system; tests set it.
class Clock {
public:
    static QDateTime now();
    static QDate today() { return now().date(); }
    // Seconds since 1970-01-01 UTC: cheaper than now(), no time zone involved.
    static qint64 secondsSinceEpoch();

    static void setNow(const QDateTime& fixed);
    static void advance(qint64 seconds);
    static void useSystemTime();
};
