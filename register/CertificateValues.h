#pragma once

#include <QString>
#include <QStringList>

// The values the licence editor gives the certificate boxes.
namespace CertificateValues {

// The storehouse boxes whose text is not blank, each as typed, joined by a
// full-width semicolon.
QString storehouse(const QStringList& boxes);

// The business scope as printed: an indent of 17 spaces, the lines separated
// by CR LF, and "***" after the last.
QString scope(const QString& boxText);

// A date box read as yyyy-m(m)-d(d) and printed "YYYY        MM        DD ".
// Anything else, an empty box included, is a Failure: "日期格式不正确，请重新选择日期".
QString date(const QString& boxText);

}  // namespace CertificateValues
