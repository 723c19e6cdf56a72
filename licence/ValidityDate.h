#pragma once

#include <QDate>
#include <QString>
#include <QStringView>

// Dates of a licence and of a GSP certificate, kept as yyyy-MM-dd texts.
namespace ValidityDate {

// A licence or certificate issued on `first` is valid for five years less one
// day. The five years keep month and day, except that 29 February becomes
// 28 February; the day is taken off afterwards.
QDate lastDay(const QDate& first);

QString text(const QDate& date);

// A date text as yyyy-m(m)-d(d), ASCII digits only, naming a real calendar
// day; an invalid date for any other text.
QDate read(QStringView text);

}  // namespace ValidityDate
