#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <array>

#include "licence/LicenseColumns.h"

class QIODevice;

// The upload document data.xml: GBK, root "data" with the zone code, one
// "corp" element per record with one child per field. Written straight to
// its device as the records come, never held whole in memory.
class UploadDocument {
public:
    // The fields of a record in document order.
    enum Field {
        ID,
        CORP_NAME,
        REG_ADDRESS,
        CORPORATION,
        PRINCIPAL,
        QUALITY_PRINCIPAL,
        WORKING_MODE,
        WORKING_SCOPE,
        STOREHOUSE_ADDRESS,
        LICENSE_NUM,
        MONITOR_ORG_NAME,
        LICENSE_DATE,
        LICENSE_START_DATE,
        LICENSE_END_DATE,
        IS_LOGOUT,
        LOGOUT_DATE,
        GSP_NUM,
        GSP_DATE,
        GSP_END_DATE,
        FieldCount
    };
    // A record's values as stored (ID without its prefix); a null text, like
    // an empty one, gives an empty element.
    using Record = std::array<QString, FieldCount>;

    // The full upload writes every field; the upload of selected records
    // leaves LOGOUT_DATE out.
    enum class Fields { All, WithoutLogoutDate };

    // The S_license column a field holds, and its element's name, the column's.
    static LicenseColumns::Column columnOf(int field);
    static const char* elementName(int field);
    // A stored column's value as the document holds it: NULL as an empty
    // text, a number stored as a real as decimal digits.
    static QString storedText(const QVariant& value);

    // Writes the declaration and the root's start tag.
    UploadDocument(QIODevice& device, const QString& zoneCode, Fields fields);

    void writeCorp(const Record& record);
    // Writes the root's end tag and everything still buffered.
    void finish();

    // Text content and attribute values: GBK bytes where a character has a
    // strict GBK form, a character reference where it has none, "?" for the
    // characters XML does not allow; CR always as a reference.
    static void appendText(QByteArray& out, QStringView text);
    static void appendAttribute(QByteArray& out, QStringView text);

private:
    void flushIfFull();
    void writeOut();

    QIODevice& device_;
    Fields fields_;
    QByteArray buffer_;
};
