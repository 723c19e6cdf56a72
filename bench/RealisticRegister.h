#pragma once

// A register of realistic size and content for the benchmarks: Chinese
// names and addresses, a business scope of a few hundred characters and up
// to four storehouse addresses per record.
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <filesystem>

namespace bench {

inline QString pick(QRandomGenerator& random, const QStringList& from) {
    return from.at(int(random.bounded(quint32(from.size()))));
}

inline QString digits(QRandomGenerator& random, int count) {
    QString text;
    for (int i = 0; i < count; ++i) text += QChar(u'0' + random.bounded(10));
    return text;
}

// A realistic register: Chinese names and addresses, a business scope of a
// few hundred characters and up to four storehouse addresses.
inline void fillRealisticRegister(const QString& path, int rows, bool allPending) {
    const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path();
    QFile schemaFile(QString::fromStdString((root / "core" / "schema.sql").string()));
    if (!schemaFile.open(QIODevice::ReadOnly)) qFatal("schema.sql not found");
    const QByteArray schema = schemaFile.readAll();

    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) qFatal("open");
    if (sqlite3_exec(db, schema.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        qFatal("schema: %s", sqlite3_errmsg(db));
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO S_license VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &insert, nullptr);

    const QStringList cities = {"北京市", "上海市", "天津市", "重庆市", "广州市", "杭州市",
                                "南京市", "成都市", "武汉市", "西安市", "沈阳市", "济南市"};
    const QStringList districts = {"朝阳区", "海淀区", "东城区", "西城区", "丰台区", "浦东新区",
                                   "和平区", "渝中区", "天河区", "西湖区", "鼓楼区", "武侯区"};
    const QStringList brands = {"同仁堂",   "永安",   "康泰", "华润",   "国药",
                                "九州通",   "老百姓", "益丰", "大参林", "一心堂",
                                "海王星辰", "金象",   "仁济", "德生"};
    const QStringList kinds = {"医药有限公司", "大药房有限公司",   "医药连锁有限公司",
                               "药店",         "医药批发有限公司", "药业股份有限公司"};
    const QStringList roads = {"建国路", "长安街", "人民路", "解放路", "中山路",
                               "南京路", "和平路", "文化路", "新华路", "胜利路"};
    const QStringList surnames = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴"};
    const QStringList given = {"伟", "芳", "娜", "敏", "静", "强", "磊",  "洋",
                               "艳", "军", "杰", "涛", "明", "超", "秀英"};
    const QStringList modes = {"批发", "批发(非法人)", "零售", "零售连锁"};
    const QStringList scopes = {"中成药",         "中药饮片",
                                "化学药制剂",     "化学原料药",
                                "抗生素制剂",     "抗生素原料药",
                                "生化药品",       "生物制品（除疫苗）",
                                "诊断药品",       "麻醉药品",
                                "第一类精神药品", "第二类精神药品制剂",
                                "医疗用毒性药品", "蛋白同化制剂、肽类激素",
                                "中药材",         "体外诊断试剂",
                                "放射性药品",     "疫苗",
                                "保健食品",       "医疗器械"};
    QRandomGenerator random(20070330);
    for (int row = 0; row < rows; ++row) {
        const QString city = pick(random, cities);
        QString address = city + pick(random, districts) + pick(random, roads) +
                          QString::number(random.bounded(1, 999)) + QStringLiteral("号");
        QString scope;
        while (scope.size() < 300 + int(random.bounded(200)))
            scope += pick(random, scopes) + QStringLiteral("、");
        scope += QStringLiteral("（以上经营范围凭许可证经营，限于本企业所在地范围内）");
        QStringList storehouses;
        for (int i = 0, n = int(random.bounded(1, 5)); i < n; ++i)
            storehouses << city + pick(random, districts) + pick(random, roads) +
                               QString::number(random.bounded(1, 999)) +
                               QStringLiteral("号仓库%1层").arg(i + 1);
        const QString year = QString::number(2000 + random.bounded(10));
        const QStringList values = {
            QString::number(row, 16).rightJustified(32, QLatin1Char('0')).toUpper(),
            city + pick(random, brands) + pick(random, kinds) + QStringLiteral("第%1分店").arg(row),
            address,
            pick(random, surnames) + pick(random, given),
            pick(random, surnames) + pick(random, given),
            pick(random, surnames) + pick(random, given),
            pick(random, modes),
            scope,
            storehouses.join(QStringLiteral("$$")),
            QStringLiteral("京AA") + digits(random, 7),
            city + pick(random, districts) + QStringLiteral("食品药品监督管理局"),
            year + QStringLiteral("-03-30"),
            QString(),
            QString::number(year.toInt() + 5) + QStringLiteral("-03-29"),
            allPending ? QStringLiteral("0") : QString::number(random.bounded(2)),
            year + QStringLiteral("-0%1-1%2 10:2%3:00")
                       .arg(random.bounded(1, 10))
                       .arg(random.bounded(10))
                       .arg(random.bounded(10)),
            QStringLiteral("A-BJ-") + digits(random, 2) + QStringLiteral("-") + digits(random, 4),
            year + QStringLiteral("-05-01"),
            QString::number(year.toInt() + 5) + QStringLiteral("-04-30"),
            QStringLiteral("0"),
            QString()};
        for (int c = 0; c < values.size(); ++c) {
            const QByteArray bytes = values[c].toUtf8();
            if (c == 14 || c == 19)
                sqlite3_bind_int(insert, c + 1, values[c].toInt());
            else
                sqlite3_bind_text(insert, c + 1, bytes.constData(), int(bytes.size()),
                                  SQLITE_TRANSIENT);
        }
        if (sqlite3_step(insert) != SQLITE_DONE) qFatal("insert: %s", sqlite3_errmsg(db));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

}  // namespace bench
