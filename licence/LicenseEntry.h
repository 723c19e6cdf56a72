#pragma once

#include <QString>
#include <QStringList>

// The values the licence editor writes into one S_license row, gathered
// from its boxes at the moment of the write.
struct LicenseEntry {
    QString corpName;
    QString regAddress;
    QString corporation;
    QString principal;
    QString qualityPrincipal;
    QString workingMode;
    QString workingScope;  // lines separated by CR LF
    QString storehouseAddress;
    QString licenseNum;
    QString monitorOrgName;
    QString licenseDate;
    QString licenseEndDate;
    QString gspNum;
    QString gspDate;
    QString gspEndDate;
    bool isLogout = false;
    QString logoutDate;
};

namespace LicenseText {

// The stored business scope separates its lines by CR LF; the editor's box
// holds them separated by LF.
QString scopeForBox(const QString& stored);
QString scopeForStore(const QString& box);

// The licence number the editor stores and compares for a typed one: in
// half-width form (ToHalfWidth), without its control characters, which no
// key may hold.
QString licenseNumForStore(const QString& typed);

}  // namespace LicenseText

// The four working modes the editor stores, in the order of its buttons.
// The second differs from its caption "批发（非法人）": ASCII parentheses.
namespace WorkingMode {

const QStringList& stored();
// The button of a stored value compared after trimming blanks; -1 for none.
int indexOf(const QString& storedValue);

}  // namespace WorkingMode
