#pragma once

#include "exchange/XmlPieces.h"

#include <QString>

#include <cstddef>
#include <functional>

class WorksheetBuilder;
class ZipPackage;

// Pools a workbook's shared strings in the builder, in their order: the runs
// of an item joined, phonetic runs left out, _xHHHH_ escapes decoded. A
// large table is parsed in pieces side by side, with the result of one parse
// of the whole part (see XmlPieces). Raises WorkbookReadError for what cannot be read.
void readSharedStrings(ZipPackage& package, const QString& partName, WorksheetBuilder& builder,
                       const std::function<void()>& keepAlive, const XmlPieces::Sizes& sizes = {});
