#pragma once

#include <QString>
#include <QStringView>

// The stored columns of one licence (LicenseColumns order), as the list holds them.
class LicenseRow {
public:
    virtual QStringView text(int column) const = 0;

protected:
    ~LicenseRow() = default;
};

// A group of licences the statistics counted (a county, a working mode, an
// issuing authority, a month of end dates): the list can be narrowed to it.
class LicenseGroup {
public:
    virtual ~LicenseGroup() = default;
    // The group in words, e.g. "区县：东城区".
    virtual QString name() const = 0;
    virtual bool contains(const LicenseRow& row) const = 0;
};
