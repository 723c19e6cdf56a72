/*
 * Puts a filter into words in a fixed order: the three text conditions, then the expiry choice,
 * then the statistics group.
 */
#include "licence/LicenseFilterWords.h"

#include <QStringList>

#include "licence/LicenseGroup.h"
#include "licence/LicenseList.h"

QString describeFilter(const LicenseFilter& filter) {
    if (filter.isEmpty()) return QStringLiteral("全部数据");
    QStringList conditions;
    const auto contains = [&](const QString& column, const QString& text) {
        // An empty text is no condition and is left out, just as LicenseList::matches lets it
        // pass.
        if (!text.isEmpty()) conditions << column + QStringLiteral("包含“") + text + u'”';
    };
    contains(QStringLiteral("企业名称"), filter.corpName);
    contains(QStringLiteral("许可证号"), filter.licenseNum);
    contains(QStringLiteral("发证机关"), filter.monitorOrgName);
    if (filter.expiry != LicenseExpiry::Choice::All)
        conditions << QStringLiteral("有效期为“") + LicenseExpiry::choiceName(filter.expiry) + u'”';
    if (filter.group) conditions << filter.group->name();
    return conditions.join(QStringLiteral("，"));
}
