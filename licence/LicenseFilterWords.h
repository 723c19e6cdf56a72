#pragma once

#include <QString>

struct LicenseFilter;

// The search conditions as the printed list names them: "全部数据" without a
// condition, otherwise each condition as "企业名称包含“…”", joined by "，".
QString describeFilter(const LicenseFilter& filter);
