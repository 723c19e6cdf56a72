#pragma once

#include <QString>

class QSqlQuery;

// Where the program and its database live, the settings rows of S_config,
// the run-wide answers of an import and the licence-number normalisation.
class TSystemInfo {
public:
    static TSystemInfo& instance();

    QSqlQuery* WorkQuery = nullptr;
    bool IgnoreAll = false;
    bool OverrideAll = false;

    // The folder start-up was given, else the installation's data folder, else
    // the folder of the executable; always ends with a separator.
    QString AppFolder() const;
    void SetAppFolder(const QString& folder);
    // The data folder set when the program was built for installation
    // (e.g. /var/lib/pelvaris, shared by the operators' group); empty when
    // data.mdb lives beside the executable.
    static QString InstalledDataFolder();
    // The Debian package's data folder, with a separator: this build's own
    // when it was built for installation, else /var/lib/pelvaris, which a
    // portable folder must know so as never to take that register.
    static QString PackageDataFolder();
    QString DatabasePath() const { return AppFolder() + QStringLiteral("data.mdb"); }

    QString GetConfig(const QString& name);
    void SetConfig(const QString& name, const QString& value);

    QString GetIp() { return GetConfig(QStringLiteral("Ip")); }
    void SetIp(const QString& value) { SetConfig(QStringLiteral("Ip"), value); }
    QString GetMonitorOrgName() { return GetConfig(QStringLiteral("MONITOR_ORG_NAME")); }
    void SetMonitorOrgName(const QString& value) {
        SetConfig(QStringLiteral("MONITOR_ORG_NAME"), value);
    }
    QString GetZoneCode() { return GetConfig(QStringLiteral("ZONE_CODE")); }
    void SetZoneCode(const QString& value) { SetConfig(QStringLiteral("ZONE_CODE"), value); }

    QString DefaultUploadUrl() const;
    QString ToHalfWidth(const QString& text) const;

private:
    TSystemInfo() = default;
    QSqlQuery& workQuery();
    QString appFolder_;
};
