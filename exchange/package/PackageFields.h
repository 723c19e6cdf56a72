#pragma once

#include <QString>
#include <QStringList>

class TXMLForImportCorpDetailType;
struct THickeyInfo;

// How the package import turns one CorpDetail into an import record.
namespace PackageFields {

// The date of a date or date-and-time text: blanks trimmed, "NULL" read as
// empty, then the text before the first blank.
QString datePart(const QString& text);

// The addresses cleaned (CleanImportedText), the empty ones left out, the
// rest joined by "$$".
QString storehouseAddresses(const QStringList& addresses);

// 1 when the status with ASCII spaces removed is "4", else 0.
qint32 isLogout(const QString& status);

// The item can be merged: its licence number and company name, cleaned,
// are both not empty.
bool hasKey(const TXMLForImportCorpDetailType& item);

// Every field of the record from the item; `id` is the record's new Id.
void fill(const TXMLForImportCorpDetailType& item, const QString& id, THickeyInfo& record);

}  // namespace PackageFields
