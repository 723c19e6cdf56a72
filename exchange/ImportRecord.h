#pragma once

#include <QString>

// One incoming licence record, as a reader fills it for the merge. The
// fields carry the names of their S_license columns.
struct THickeyInfo {
    QString Id;
    QString CORP_NAME;
    QString REG_ADDRESS;
    QString CORPORATION;
    QString PRINCIPAL;
    QString QUALITY_PRINCIPAL;
    QString WORKING_MODE;
    QString WORKING_SCOPE;
    QString STOREHOUSE_ADDRESS;
    QString LICENSE_NUM;
    QString MONITOR_ORG_NAME;
    QString LICENSE_DATE;
    QString LICENSE_START_DATE;
    QString LICENSE_END_DATE;
    int STATUS = 0;  // never read: imported rows are always written pending
    QString GSP_NUM;
    QString GSP_DATE;
    QString GSP_END_DATE;
    qint32 IS_LOGOUT = 0;
    QString LOGOUT_DATE;

    // All texts empty, numbers 0.
    void clear() { *this = THickeyInfo(); }
};

// The one import buffer of the program: each import clears it before its
// first record, its reader fills it per record and the merge reads it.
inline THickeyInfo ImportRecord;
