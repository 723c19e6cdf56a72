#pragma once

#include <QString>
#include <QStringList>

class TXMLForImportCorpDetailType;
struct THickeyInfo;

// How the package import turns one CorpDetail into an import record.
namespace PackageFields {

// Every ASCII space removed, then "NULL" (any letter case) read as empty.
QString cleaned(const QString& text);

// The date of a date or date-and-time text: blanks trimmed, "NULL" read as
// empty, then the text before the first blank.
QString datePart(const QString& text);

// A cleaned mode holding both "批发" and "非法人" is "批发(非法人)"; any
// other loses everything from its first "(" and then from its first "（".
QString workingMode(const QString& cleanedMode);

// The cleaned addresses that are not empty, joined by "$$".
QString storehouseAddresses(const QStringList& addresses);

// 1 when the status with ASCII spaces removed is "4", else 0.
qint32 isLogout(const QString& status);

// The item can be merged: its cleaned licence number and company name are
// both not empty.
bool hasKey(const TXMLForImportCorpDetailType& item);

// Every field of the record from the item; `id` is the record's new Id.
void fill(const TXMLForImportCorpDetailType& item, const QString& id, THickeyInfo& record);

}  // namespace PackageFields
