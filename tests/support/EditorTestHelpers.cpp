/*
 * Drives the licence editor by typing into boxes found by object name, and counts stored licences
 * with a query run on the data module's temporary query object.
 */
#include "tests/support/EditorTestHelpers.h"

#include <QWidget>

#include "core/Dm.h"
#include "core/Share.h"
#include "tests/support/Operator.h"

void fillEntry(QWidget& editor, const QString& number, const QString& name,
               const char* workingMode) {
    type(control(editor, "LICENSE_NUM"), number);
    type(control(editor, "CORP_NAME"), name);
    type(control(editor, "REG_ADDRESS"), QStringLiteral("北京市东城区前门大街1号"));
    type(control(editor, "PRINCIPAL"), QStringLiteral("李四"));
    type(control(editor, "QUALITY_PRINCIPAL"), QStringLiteral("王五"));
    type(control(editor, "WORKING_SCOPE"), QStringLiteral("中成药"));
    if (workingMode) click(control(editor, QString::fromLatin1(workingMode)));
}

int licenseCount(const QString& where) {
    // The condition becomes the WHERE clause unchanged, so it must be valid SQL; the default "1"
    // holds for every row.
    return TShare::instance().QueryCount(TfrmDm::instance()->adoqryTmp,
                                         {"SELECT count(*) FROM S_license WHERE " + where});
}
