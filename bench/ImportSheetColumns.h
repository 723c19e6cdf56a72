#pragma once

#include <QStringList>

// The 17 titles the Excel import needs, in the order office workbooks put
// them, and the register column under each.
namespace ImportSheetColumns {

inline const QStringList kTitles = {
    "企业名称",    "注册地址",    "法定代表人",      "企业负责人", "质量负责人", "经营方式",
    "GSP证书编号", "GSP认证日期", "GSP证书有效期至", "经营范围",   "仓库地址",   "许可证号",
    "发证机关",    "发证日期",    "许可期限至",      "是否注销",   "注销日期"};

inline constexpr int kColumnOfTitle[] = {1, 2, 3, 4, 5, 6, 16, 17, 18, 7, 8, 9, 10, 11, 13, 19, 20};

// A register row's values under the titles.
inline QStringList cellsOf(const QStringList& registerRow) {
    QStringList cells;
    for (int column : kColumnOfTitle) cells << registerRow.at(column);
    return cells;
}

}  // namespace ImportSheetColumns
