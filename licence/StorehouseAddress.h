#pragma once

#include <QString>
#include <QStringList>

// STOREHOUSE_ADDRESS holds the non-empty storehouse addresses joined by "$$".
// The editor shows them in four boxes.
namespace StorehouseAddress {

inline constexpr int kBoxes = 4;

// The texts of the first boxes, in order (one to four of them): the first
// three parts each in a box of their own, everything after the third "$$"
// in the fourth. Boxes beyond the list keep their content.
QStringList split(const QString& stored);

// The non-empty box texts in order, joined by "$$".
QString join(const QStringList& boxes);

}  // namespace StorehouseAddress
