#pragma once

#include <QString>

struct LicenseFilter;

// The list's conditions as the printed list and the statistics name them:
// "全部数据" without a condition, otherwise each condition ("企业名称包含“…”",
// "有效期为“已过期”", the statistics group's name), joined by "，".
QString describeFilter(const LicenseFilter& filter);
