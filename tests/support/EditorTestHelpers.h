#pragma once

#include <QString>

class QWidget;

// Everything a save in the licence editor needs, typed as the operator would.
// `workingMode` names the working-mode button clicked; none is when null.
void fillEntry(QWidget& editor, const QString& number, const QString& name,
               const char* workingMode = "rb1");

// How many stored licences meet the condition.
int licenseCount(const QString& where = QStringLiteral("1"));
