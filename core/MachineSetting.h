#pragma once

#include <QString>

#include <optional>

// The machine-wide value "MdbDataDirectory_Drug": the application folder of
// the installation that last started on this machine.
//
// Windows: HKEY_LOCAL_MACHINE\SOFTWARE\S_License. Elsewhere: the system-scope
// settings file S_License.ini in the XDG system configuration folder; where
// that file cannot be written (no rights), the user's own S_License.ini only.
namespace MachineSetting {

std::optional<QString> readDataDirectory();
// Returns false when the value could not be stored.
bool writeDataDirectory(const QString& folder);

}  // namespace MachineSetting
