#include "register/DrugInfo.h"

TfrmDrugInfo::TfrmDrugInfo(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmDrugInfo"));
}
