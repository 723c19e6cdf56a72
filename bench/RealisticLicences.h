/*
 * Makes up licence rows from word lists and one seeded random generator. Each call of next() draws
 * on from where the last one stopped, so the same seed and the same run of calls repeat the same
 * rows, while asking for row 5 alone gives other texts than reaching it after rows 0 to 4. The row
 * number itself goes only into the id and the company name.
 */
#pragma once

// Licence records of realistic size for the benchmarks: Chinese names and
// addresses, a business scope of a few hundred characters and up to four
// storehouse addresses.

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

class RealisticLicences {
public:
    explicit RealisticLicences(quint32 seed = 20070330) : random_(seed) {}

    // The 21 columns of S_license, in the table's order, for row `row`.
    QStringList next(int row) {
        const QString city = pick(cities());
        // bounded excludes its upper end, so house numbers run from 1 to 998.
        QString address = city + pick(districts()) + pick(roads()) +
                          QString::number(random_.bounded(1, 999)) + QStringLiteral("号");
        QString scope;
        // The limit is drawn anew at each test, between 300 and 499. At 350 characters a draw of
        // 51 goes on, since 350 is below 351, and a draw of 50 stops. Before the closing note the
        // scope has 300 to 510 characters, as the longest entry adds 12.
        while (scope.size() < 300 + int(random_.bounded(200)))
            scope += pick(scopes()) + QStringLiteral("、");
        scope += QStringLiteral("（以上经营范围凭许可证经营，限于本企业所在地范围内）");
        QStringList storehouses;
        // n is drawn once and lies between 1 and 4. The addresses are joined with $$ below, so
        // three storehouses give two separators.
        for (int i = 0, n = int(random_.bounded(1, 5)); i < n; ++i)
            storehouses << city + pick(districts()) + pick(roads()) +
                               QString::number(random_.bounded(1, 999)) +
                               QStringLiteral("号仓库%1层").arg(i + 1);
        const QString year = QString::number(2000 + random_.bounded(10));
        // Row 255 gets thirty zeros and FF as its id. The name ends in the row number, so
        // different rows never share it, while the licence number is random and may repeat. A year
        // of 2004 gives a term up to 2009-03-29, and draws of 5, 3 and 7 give the time 2004-05-13
        // 10:27:00.
        return {QString::number(row, 16).rightJustified(32, QLatin1Char('0')).toUpper(),
                city + pick(brands()) + pick(kinds()) + QStringLiteral("第%1分店").arg(row),
                address,
                pick(surnames()) + pick(given()),
                pick(surnames()) + pick(given()),
                pick(surnames()) + pick(given()),
                pick(modes()),
                scope,
                storehouses.join(QStringLiteral("$$")),
                QStringLiteral("京AA") + digits(7),
                city + pick(districts()) + QStringLiteral("食品药品监督管理局"),
                year + QStringLiteral("-03-30"),
                QString(),
                QString::number(year.toInt() + 5) + QStringLiteral("-03-29"),
                QString::number(random_.bounded(2)),
                year + QStringLiteral("-0%1-1%2 10:2%3:00")
                           .arg(random_.bounded(1, 10))
                           .arg(random_.bounded(10))
                           .arg(random_.bounded(10)),
                QStringLiteral("A-BJ-") + digits(2) + QStringLiteral("-") + digits(4),
                year + QStringLiteral("-05-01"),
                QString::number(year.toInt() + 5) + QStringLiteral("-04-30"),
                QStringLiteral("0"),
                QString()};
    }

private:
    // The list must not be empty: the index is drawn from 0 to its size minus 1.
    QString pick(const QStringList& from) {
        return from.at(int(random_.bounded(quint32(from.size()))));
    }
    // Built digit by digit as text, so leading zeros stay: four digits may come out as 0042.
    QString digits(int count) {
        QString text;
        for (int i = 0; i < count; ++i) text += QChar(u'0' + random_.bounded(10));
        return text;
    }
    // Each list is built at its first use and shared by all instances. Adding, removing or moving
    // an entry changes the rows a seed yields.
    static const QStringList& cities() {
        static const QStringList list = {"北京市", "上海市", "天津市", "重庆市",
                                         "广州市", "杭州市", "南京市", "成都市",
                                         "武汉市", "西安市", "沈阳市", "济南市"};
        return list;
    }
    static const QStringList& districts() {
        static const QStringList list = {"朝阳区", "海淀区",   "东城区", "西城区",
                                         "丰台区", "浦东新区", "和平区", "渝中区",
                                         "天河区", "西湖区",   "鼓楼区", "武侯区"};
        return list;
    }
    static const QStringList& brands() {
        static const QStringList list = {"同仁堂",   "永安",   "康泰", "华润",   "国药",
                                         "九州通",   "老百姓", "益丰", "大参林", "一心堂",
                                         "海王星辰", "金象",   "仁济", "德生"};
        return list;
    }
    static const QStringList& kinds() {
        static const QStringList list = {"医药有限公司", "大药房有限公司",   "医药连锁有限公司",
                                         "药店",         "医药批发有限公司", "药业股份有限公司"};
        return list;
    }
    static const QStringList& roads() {
        static const QStringList list = {"建国路", "长安街", "人民路", "解放路", "中山路",
                                         "南京路", "和平路", "文化路", "新华路", "胜利路"};
        return list;
    }
    static const QStringList& surnames() {
        static const QStringList list = {"王", "李", "张", "刘", "陈",
                                         "杨", "赵", "黄", "周", "吴"};
        return list;
    }
    static const QStringList& given() {
        static const QStringList list = {"伟", "芳", "娜", "敏", "静", "强", "磊",  "洋",
                                         "艳", "军", "杰", "涛", "明", "超", "秀英"};
        return list;
    }
    static const QStringList& modes() {
        static const QStringList list = {"批发", "批发(非法人)", "零售", "零售连锁"};
        return list;
    }
    // One entry holds the separator 、 itself, so splitting a scope at it can give more parts than
    // were picked.
    static const QStringList& scopes() {
        static const QStringList list = {"中成药",         "中药饮片",
                                         "化学药制剂",     "化学原料药",
                                         "抗生素制剂",     "抗生素原料药",
                                         "生化药品",       "生物制品（除疫苗）",
                                         "诊断药品",       "麻醉药品",
                                         "第一类精神药品", "第二类精神药品制剂",
                                         "医疗用毒性药品", "蛋白同化制剂、肽类激素",
                                         "中药材",         "体外诊断试剂",
                                         "放射性药品",     "疫苗",
                                         "保健食品",       "医疗器械"};
        return list;
    }

    QRandomGenerator random_;
};
