/*
 * Tests the licence list from the bottom up: its text functions, then reading, ordering and
 * filtering over a temporary register, and finally the model and the pixels of a painted grid.
 * Database tests create a TestRegister first, insert rows by SQL, open a LicenseList and compare
 * the IDs in the order shown. Rows shown and records held are separate things: filters and sorts
 * change the former, while recordOf leads from a row to its record. Insertion dates are chosen so
 * that the base order, newest first, is known and usually differs from the order under test.
 */
#include <QCollator>
#include <QImage>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTest>

#include <cmath>
#include <limits>
#include <numeric>

#include "core/Clock.h"
#include "core/Dm.h"
#include "core/Failure.h"
#include "licence/LicenseList.h"
#include "register/LicenseGrid.h"
#include "register/LicenseListModel.h"
#include "register/TitleMarkers.h"
#include "tests/support/TestFolder.h"

namespace {

// Works on the connection of the global data module, so the calling test must have its
// TestRegister already. Values are bound to the question marks in order, which spares quoting. A
// failed check leaves this helper and marks the test as failed, but the caller goes on.
void exec(const QString& sql, const QVariantList& values = {}) {
    QSqlQuery query(TfrmDm::instance()->adoConn);
    QVERIFY2(query.prepare(sql), qPrintable(sql));
    for (const QVariant& value : values) query.addBindValue(value);
    QVERIFY2(query.exec(), qPrintable(sql));
}

// A status of QVariant() stores NULL. The organisation is the same in all these rows, so a filter
// on it matches them all.
void addLicense(const QString& id, const QString& name, const QString& updated,
                const QVariant& status = 0, const QString& number = {}) {
    exec(QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, LAST_UPDATE_TIME, STATUS, "
                        "LICENSE_NUM, MONITOR_ORG_NAME) VALUES (?, ?, ?, ?, ?, ?)"),
         {id, name, updated, status, number, QStringLiteral("北京市食品药品监督管理局")});
}

// Reads the rows in the order shown, so one comparison covers both which rows are there and how
// they are sorted.
QStringList ids(const LicenseList& list) {
    QStringList result;
    for (int row = 0; row < list.count(); ++row) result << list.value(row, LicenseList::ID);
    return result;
}

// WCAG contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto linear = [](double v) {
            // Undoes the sRGB curve to get linear light; very dark values lie on its straight
            // part.
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the larger luminance on top makes the order of the arguments irrelevant. Equal
    // colours give 1, black and white (1.05 / 0.05) give 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A grid over the model as the main window shows it, painted into an image.
QImage paintGrid(LicenseGrid& grid, LicenseListModel& model) {
    grid.setModel(&model);
    // Widths can be set once the model is in place, because the header has no columns before that.
    for (int c = 0; c < LicenseListModel::ColumnCount; ++c)
        grid.setColumnWidth(c, LicenseListModel::designWidth(c));
    grid.resize(1100, 300);
    // grab paints the widget into a pixmap without the grid having to be shown on the screen.
    return grid.grab().toImage();
}

// Encodes the text afresh, so the byte limit is checked independently of the counting done by the
// cut.
int gbkBytes(const QString& text) {
    QStringEncoder gbk("GBK");
    return int(QByteArray(gbk.encode(text)).size());
}

}  // namespace

class LicenseListTest : public QObject {
    Q_OBJECT

private slots:
    void statusName_data();
    void statusName();
    void workingScopeIsCutInGbkBytes_data();
    void workingScopeIsCutInGbkBytes();
    void storehouseAddressIsCutInCharacters();
    void substringIsLiteral_data();
    void substringIsLiteral();
    void boxesAreTrimmedOfBlanksOnly();
    void storedTextIsDecoded_data();
    void storedTextIsDecoded();
    void rowsComeInTheBaseOrderWithEveryColumn();
    void filterSurvivesReopeningAndSortDoesNot();
    void textColumnsSortInPinyinOrder();
    void statusSortsByNumber();
    void forgottenRecordsLeaveTheRowsShown();
    void openFailureLeavesTheListClosed();
    void markersFollowTheClicks();
    void largeListSortsAsAStraightSortOrders_data();
    void largeListSortsAsAStraightSortOrders();
    void rowsComeInTheBaseOrderWhateverTheirRowids();
    void longTextsAreCutForShowing();
    void nearAndPastEndDatesAreMarked();
};

void LicenseListTest::statusName_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("name");
    auto row = [](const char* tag, const char* status, const char* name) {
        QTest::newRow(tag) << QString::fromLatin1(status) << QString::fromUtf8(name);
    };
    row("pending", "0", "待上传");
    row("uploaded", "1", "已上传");
    row("never written by the system", "2", "");
    row("NULL", "", "");
}

void LicenseListTest::statusName() {
    QFETCH(QString, status);
    QFETCH(QString, name);
    QCOMPARE(LicenseList::statusName(status), name);
}

void LicenseListTest::workingScopeIsCutInGbkBytes_data() {
    QTest::addColumn<QString>("scope");
    QTest::addColumn<int>("keptUnits");
    // 1100 characters make 2200 bytes, enough to go over the limit of 2048.
    const QString han(1100, QChar(0x836F));  // 药, two bytes in GBK
    QTest::newRow("short text stays") << QStringLiteral("批发：中成药") << 6;
    QTest::newRow("ASCII cut at 2048") << QString(3000, QLatin1Char('a')) << 2048;
    QTest::newRow("Chinese cut at 1024 characters") << han << 1024;
    // The "a" and 1023 characters take 1 + 2046 = 2047 bytes. The next character needs two and one
    // is left, so 1024 units are kept and a byte stays unused.
    QTest::newRow("odd byte left over is not half a character")
        << QStringLiteral("a") + han << 1024;
    // 1024 × 2 = 2048: a text exactly at the limit must not lose its last character.
    QTest::newRow("exactly 2048 bytes stay") << QString(1024, QChar(0x836F)) << 1024;
}

void LicenseListTest::workingScopeIsCutInGbkBytes() {
    QFETCH(QString, scope);
    QFETCH(int, keptUnits);
    const QString cut = LicenseList::cutToGbkBytes(scope, LicenseList::WorkingScopeBytes);
    QCOMPARE(cut, scope.left(keptUnits));
    QVERIFY(gbkBytes(cut) <= 2048);
}

void LicenseListTest::storehouseAddressIsCutInCharacters() {
    const QString address =
        QString(1000, QChar(0x4ED3)) + QStringLiteral("$$") + QString(1100, QChar(0x5E93));
    // The address has 1000 + 2 + 1100 = 2102 units. This limit counts UTF-16 units, not GBK bytes,
    // so 2048 Chinese characters would fit.
    QCOMPARE(LicenseList::cutToUnits(address, 2048), address.left(2048));
    // A character outside the basic plane is kept whole or not at all.
    const QString wide = QString(2047, QLatin1Char('x')) + QString::fromUcs4(U"\U00020000");
    // The last character takes two units, numbers 2048 and 2049. Cutting at 2048 would leave half
    // a surrogate pair, so the result has 2047 units.
    QCOMPARE(LicenseList::cutToUnits(wide, 2048), wide.left(2047));
    QCOMPARE(LicenseList::cutToUnits(QStringLiteral("甲库$$乙库"), 2048),
             QStringLiteral("甲库$$乙库"));
}

void LicenseListTest::substringIsLiteral_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("part");
    QTest::addColumn<bool>("found");
    auto row = [](const char* tag, const char* text, const char* part, bool found) {
        QTest::newRow(tag) << QString::fromUtf8(text) << QString::fromUtf8(part) << found;
    };
    row("ASCII letter case ignored", "京AB药店", "ab", true);
    // Case is ignored for the ASCII letters alone; full-width Ａ and ａ remain different characters.
    row("full-width letters compared as they are", "京ＡＢ药店", "ａｂ", false);
    row("quote", "O'Brien药房", "o'b", true);
    // The rows from here on use the wildcards of SQL and file patterns. Each has to match itself
    // and nothing else, as the search is for plain text.
    row("asterisk is no wildcard", "甲乙药店", "甲*", false);
    row("asterisk itself", "甲*乙", "甲*", true);
    row("percent is no wildcard", "甲乙", "%", false);
    row("underscore is no wildcard", "A1B", "A_B", false);
    row("underscore itself", "A_B", "A_B", true);
    row("bracket is no class", "A1", "[0-9]", false);
    row("bracket itself", "药[0-9]", "[0-9]", true);
    row("longer than the text", "药", "药店", false);
}

void LicenseListTest::substringIsLiteral() {
    QFETCH(QString, text);
    QFETCH(QString, part);
    QFETCH(bool, found);
    QCOMPARE(LicenseList::containsIgnoringAsciiCase(text, part), found);
}

void LicenseListTest::boxesAreTrimmedOfBlanksOnly() {
    const LicenseFilter filter = LicenseFilter::fromBoxes(
        QStringLiteral("  同仁堂\t"), QStringLiteral("   "), QStringLiteral("　管理局　"));
    QCOMPARE(filter.corpName, QStringLiteral("同仁堂"));
    QVERIFY(filter.licenseNum.isEmpty());
    // The ideographic space U+3000 stays, although QString::trimmed would remove it. Spaces and
    // tabs are what counts as blank here.
    QCOMPARE(filter.monitorOrgName, QStringLiteral("　管理局　"));
    QVERIFY(LicenseFilter::fromBoxes(" ", "", "\t").isEmpty());
}

void LicenseListTest::storedTextIsDecoded_data() {
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << QByteArray("ABCDEFGHIJ-0123456789") << "ABCDEFGHIJ-0123456789";
    QTest::newRow("Chinese among ASCII") << QByteArray("京AA12345678药店") << "京AA12345678药店";
    QTest::newRow("two-byte") << QByteArray("\xC3\xA9t\xC3\xA9") << QStringLiteral("été");
    QTest::newRow("outside the basic plane")
        << QByteArray("\xF0\xA0\x80\x80x") << QString::fromUcs4(U"\U00020000x");
    // The literal is split because a "b" right after \xB8 would be read as another hex digit. FF
    // cannot start a character, and E4 B8 lacks its third byte; each bad byte gives one
    // replacement character.
    QTest::newRow("malformed bytes") << QByteArray(
                                            "a\xFF\xE4\xB8"
                                            "b")
                                     << QStringLiteral("a\uFFFD\uFFFD\uFFFDb");
    // The text stops after two bytes of a three-byte character. Decoding must not read past the
    // end, and gives one replacement character for each of the two bytes.
    QTest::newRow("cut sequence at the end")
        << QByteArray("药\xE8\x8D") << QStringLiteral("药\uFFFD\uFFFD");
}

void LicenseListTest::storedTextIsDecoded() {
    QFETCH(QByteArray, utf8);
    QFETCH(QString, text);
    // One unit per input byte is always enough: one to three bytes of a character give one unit,
    // four give two, and a malformed byte gives one.
    std::vector<char16_t> out(size_t(utf8.size()));
    const char16_t* end = LicenseList::decodeUtf8(utf8.constData(), utf8.size(), out.data());
    // The returned pointer marks the end of the text and is the source of its length; nothing here
    // relies on a terminator.
    QCOMPARE(QStringView(out.data(), end - out.data()).toString(), text);
}

void LicenseListTest::rowsComeInTheBaseOrderWithEveryColumn() {
    TestRegister reg;
    // A and B have the same time. By code point 乙 (U+4E59) comes before 甲 (U+7532), while pinyin
    // order would put jiǎ before yǐ, so the expected A, B tells the two orders apart.
    addLicense("A", "乙药店", "2007-03-30 10:00:00");
    addLicense("B", "甲药店", "2007-03-30 10:00:00", 1);
    addLicense("C", "丙药店", "2008-01-01 00:00:00", 2);
    // This record has NULL in the columns it does not name. Without a time it comes last.
    exec("INSERT INTO S_license (ID) VALUES ('N')");
    LicenseList list;
    list.open(reg.dm().adoConn);
    // Newest first; equal times by company name ascending (code point order).
    QCOMPARE(ids(list), (QStringList{"C", "A", "B", "N"}));
    QCOMPARE(list.value(0, LicenseList::StatusName), QString());
    QCOMPARE(list.value(2, LicenseList::StatusName), QStringLiteral("已上传"));
    QCOMPARE(list.lastUpdateDate(0), QStringLiteral("2008-01-01"));
    // The list keeps NULL recognisable, both through isNull and as a null QString.
    QVERIFY(list.isNull(3, LicenseList::CORP_NAME));
    QVERIFY(list.value(3, LicenseList::CORP_NAME).isNull());
    QCOMPARE(list.value(3, LicenseList::StatusName), QString());
    QCOMPARE(list.value(3, LicenseList::sWORKING_SCOPE), QString());
    QCOMPARE(list.lastUpdateDate(3), QString());
    // The name is given in small letters on purpose: fields are found regardless of case.
    QCOMPARE(list.value(0, LicenseList::fieldIndex("monitor_org_name")),
             QStringLiteral("北京市食品药品监督管理局"));
}

void LicenseListTest::filterSurvivesReopeningAndSortDoesNot() {
    TestRegister reg;
    addLicense("A", "北京药店", "2007-01-01 00:00:00");
    addLicense("B", "上海药店", "2007-01-02 00:00:00");
    LicenseList list;
    list.open(reg.dm().adoConn);
    list.setFilter({QStringLiteral("药店"), {}, {}});
    list.sort(LicenseList::CORP_NAME, Qt::AscendingOrder);
    // Without the sort the newer B would come first, so this shows that the sort was in force
    // before reopening.
    QCOMPARE(ids(list), (QStringList{"A", "B"}));
    addLicense("C", "天津药店", "2007-01-03 00:00:00");
    addLicense("D", "天津诊所", "2007-01-04 00:00:00");
    list.open(reg.dm().adoConn);
    // The filter still applies after reopening: D, a 诊所, is left out. The sort has gone, shown by
    // field -1 and the newest-first order C, B, A.
    QVERIFY(list.filtered());
    QCOMPARE(list.sortField(), -1);
    QCOMPARE(ids(list), (QStringList{"C", "B", "A"}));
    // recordCount counts the records read, including D, which the filter hides.
    QCOMPARE(list.recordCount(), 4);
}

void LicenseListTest::textColumnsSortInPinyinOrder() {
    TestRegister reg;
    // Code point order would be 上, 北, 天, 重.
    addLicense("T", "天津", "2007-01-01 00:00:00");
    addLicense("S", "上海", "2007-01-02 00:00:00");
    addLicense("C", "重庆", "2007-01-03 00:00:00");
    addLicense("B", "北京", "2007-01-04 00:00:00");
    LicenseList list;
    list.open(reg.dm().adoConn);
    list.sort(LicenseList::CORP_NAME, Qt::AscendingOrder);
    // The order is Beijing, Chongqing, Shanghai, Tianjin. 重庆 has to be sorted by its reading as a
    // place name; reading 重 as zhòng would put it last.
    QCOMPARE(ids(list), (QStringList{"B", "C", "S", "T"}));
    list.sort(LicenseList::CORP_NAME, Qt::DescendingOrder);
    QCOMPARE(ids(list), (QStringList{"T", "S", "C", "B"}));
    // The filter keeps the order in force.
    list.setFilter({{}, {}, QStringLiteral("北京")});
    // The organisation's name contains 北京 in all four rows, so nothing drops out and the order
    // alone is tested.
    QCOMPARE(ids(list), (QStringList{"T", "S", "C", "B"}));
}

void LicenseListTest::statusSortsByNumber() {
    TestRegister reg;
    addLicense("one", "甲", "2007-01-04 00:00:00", 1);
    addLicense("two", "乙", "2007-01-03 00:00:00", 2);
    addLicense("zero", "丙", "2007-01-02 00:00:00", 0);
    addLicense("null", "丁", "2007-01-01 00:00:00", QVariant());
    LicenseList list;
    list.open(reg.dm().adoConn);
    list.sort(LicenseList::STATUS, Qt::AscendingOrder);
    // NULL counts as less than any number. The dates give the base order one, two, zero, null, so
    // the result cannot come from there.
    QCOMPARE(ids(list), (QStringList{"null", "zero", "one", "two"}));
    list.sort(LicenseList::STATUS, Qt::DescendingOrder);
    QCOMPARE(ids(list), (QStringList{"two", "one", "zero", "null"}));
    // Not sortable: nothing changes.
    list.sort(LicenseList::WORKING_MODE, Qt::AscendingOrder);
    // A sort by this field is ignored, and the descending status order from before remains.
    QCOMPARE(ids(list), (QStringList{"two", "one", "zero", "null"}));
}

void LicenseListTest::forgottenRecordsLeaveTheRowsShown() {
    TestRegister reg;
    // Later numbers get earlier dates, from 01-09 down to 01-06, so the base order is 0, 1, 2, 3.
    for (int i = 0; i < 4; ++i)
        addLicense(QString::number(i), QStringLiteral("药店%1").arg(i),
                   QStringLiteral("2007-01-0%1 00:00:00").arg(9 - i));
    LicenseList list;
    list.open(reg.dm().adoConn);
    list.sort(LicenseList::CORP_NAME, Qt::DescendingOrder);
    // Descending by name the rows are 3, 2, 1, 0, so row 1 is the record with ID 2. forgetRecords
    // takes records, not rows, hence the conversion.
    list.forgetRecords({list.recordOf(1)});
    QCOMPARE(ids(list), (QStringList{"3", "1", "0"}));
    list.setFilter({QStringLiteral("药店"), {}, {}});
    // A new filter works the rows out afresh, and this must not bring the forgotten record back.
    QCOMPARE(ids(list), (QStringList{"3", "1", "0"}));
}

void LicenseListTest::openFailureLeavesTheListClosed() {
    TestRegister reg;
    addLicense("A", "甲", "2007-01-01 00:00:00");
    LicenseList list;
    list.open(reg.dm().adoConn);
    // With its table renamed the next reading has to fail. The list has been opened once, so the
    // test also covers what becomes of rows it already held.
    exec("ALTER TABLE S_license RENAME TO S_license_gone");
    try {
        list.open(reg.dm().adoConn);
        QFAIL("the list opened without its table");
    } catch (const DatabaseError& error) {
        QVERIFY2(error.text().contains("S_license"), qPrintable(error.text()));
    }
    // A failed opening must not leave the old rows on show as if they were current.
    QVERIFY(!list.isOpen());
    QCOMPARE(list.count(), 0);
}

void LicenseListTest::markersFollowTheClicks() {
    TitleMarkers markers;
    // orderFor tells which way the next click would sort, and advance records that the click took
    // place. A title without a marker, or with Down, sorts ascending next; one with Up sorts
    // descending.
    QCOMPARE(markers.orderFor(0), Qt::AscendingOrder);
    markers.advance(0);
    QCOMPARE(markers.marker(0), TitleMarkers::Marker::Up);
    QCOMPARE(markers.orderFor(0), Qt::DescendingOrder);
    markers.advance(0);
    QCOMPARE(markers.marker(0), TitleMarkers::Marker::Down);
    QCOMPARE(markers.orderFor(0), Qt::AscendingOrder);
    // Another title's marker clears this one.
    markers.advance(3);
    QCOMPARE(markers.marker(0), TitleMarkers::Marker::None);
    QCOMPARE(markers.marker(3), TitleMarkers::Marker::Up);
}

void LicenseListTest::largeListSortsAsAStraightSortOrders_data() {
    QTest::addColumn<int>("field");
    for (int field : {LicenseList::CORP_NAME, LicenseList::LICENSE_NUM, LicenseList::REG_ADDRESS,
                      LicenseList::CORPORATION, LicenseList::GSP_NUM, LicenseList::STATUS})
        QTest::newRow(qPrintable(LicenseList::fieldName(field))) << field;
}

// Enough rows, and text enough, for the reading to come in many batches and
// the sort to work in buckets on several threads, many rows sharing a key.
// The order must be that of a plain stable sort by the collator (by the
// number for STATUS), in both directions, also under a filter.
void LicenseListTest::largeListSortsAsAStraightSortOrders() {
    QFETCH(int, field);
    TestRegister reg;
    // Seventeen pieces, a prime number, so each stride used below reaches all of them. They mix
    // Chinese, both letter cases, a full-width letter, blanks and digits, the places where a
    // faster sort could differ from the collator.
    const QStringList parts = {"北京", "上海", "重庆", "天津", "abc", "ABC", "同仁堂", "药店", "",
                               " ",    "a",    "Ａ",   "乙",   "甲",  "1",   "10",     "2"};
    const QVariantList statuses = {0, 1, 2, QVariant(), -1, 0, 1};
    // 700 characters of three UTF-8 bytes are 2100 bytes a row, some 12.6 million in all.
    const QString scope(700, QChar(0x836F));
    // The text depends on i and the stride alone, so it can be rebuilt later from a row's ID. For
    // i = 1 and stride 7 it is parts[7] + parts[2], "药店重庆"; when i is divisible by 3, a number is
    // added.
    auto text = [&](int i, int stride) {
        return parts[(i * stride) % parts.size()] + parts[(i * 13 / 5) % parts.size()] +
               (i % 3 ? QString() : QString::number(i % 50));
    };
    // One transaction holds the 6000 inserts; committing them one at a time would take far longer.
    exec("BEGIN");
    for (int i = 0; i < 6000; ++i)
        exec(QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, REG_ADDRESS, "
                            "CORPORATION, GSP_NUM, STATUS, LAST_UPDATE_TIME, WORKING_SCOPE) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {QString::number(i), text(i, 7), text(i, 3), text(i, 11), text(i, 5), text(i, 2),
              statuses[i % statuses.size()],
              QStringLiteral("2007-01-01 00:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')), scope});
    exec("COMMIT");
    LicenseList list;
    list.open(reg.dm().adoConn);
    // There are 60 different times, so 100 rows share each, and the base order has to fall back on
    // the name for them.
    QCOMPARE(list.count(), 6000);

    const QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    auto before = [&](const LicenseList& shown, int a, int b) {
        if (field != LicenseList::STATUS)
            return collator.compare(shown.value(a, field), shown.value(b, field)) < 0;
        auto number = [&](int row) {
            // The smallest possible number stands for NULL and so comes before the stored -1.
            return shown.isNull(row, field) ? std::numeric_limits<qint64>::min()
                                            : shown.value(row, field).toLongLong();
        };
        return number(a) < number(b);
    };
    // Ties keep the base order in both directions.
    auto expected = [&](Qt::SortOrder order) {
        // Starts from the rows as the list shows them now, so ties are settled by the order at the
        // time of the call.
        std::vector<int> rows(size_t(list.count()));
        std::iota(rows.begin(), rows.end(), 0);
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            // Descending swaps the arguments instead of reversing the ascending result, which
            // would also turn the ties round.
            return order == Qt::AscendingOrder ? before(list, a, b) : before(list, b, a);
        });
        QStringList result;
        for (int row : rows) result << list.value(row, LicenseList::ID);
        return result;
    };
    // Both expectations are worked out before the first sort, while the list is still in its base
    // order.
    const QStringList ascending = expected(Qt::AscendingOrder);
    const QStringList descending = expected(Qt::DescendingOrder);
    list.sort(field, Qt::AscendingOrder);
    QCOMPARE(ids(list), ascending);
    list.sort(field, Qt::DescendingOrder);
    QCOMPARE(ids(list), descending);

    // A filter keeps the order: the rows shown are those of the whole order that match.
    list.setFilter({QStringLiteral("京"), {}, {}});
    QStringList filtered;
    for (const QString& id : descending) {
        // The ID is the loop number of the insert, so text(i, 7) gives the company name again
        // without asking the list.
        const int i = id.toInt();
        if (text(i, 7).contains(QStringLiteral("京"))) filtered << id;
    }
    QCOMPARE(ids(list), filtered);
}

// Rows read in the table's order are put in the base order, whatever gaps
// the rowids have.
void LicenseListTest::rowsComeInTheBaseOrderWhateverTheirRowids() {
    TestRegister reg;
    // Dates rise with the index, so the base order is 4, 3, 2, 1, 0, whereas by rowid it would be
    // 4, 1, 3, 0, 2. One rowid is negative and one does not fit in 32 bits.
    const QList<qint64> rowIds = {5, 1, 4000000000LL, 3, -7};
    for (int i = 0; i < rowIds.size(); ++i)
        exec("INSERT INTO S_license (rowid, ID, CORP_NAME, LAST_UPDATE_TIME) VALUES (?, ?, ?, ?)",
             {rowIds[i], QString::number(i), QStringLiteral("药店"),
              QStringLiteral("2007-01-0%1 00:00:00").arg(i + 1)});
    LicenseList list;
    list.open(reg.dm().adoConn);
    QCOMPARE(ids(list), (QStringList{"4", "3", "2", "1", "0"}));
    // The large rowid must come back whole from the record behind row 2.
    QCOMPARE(list.recordRowId(list.recordOf(2)), 4000000000LL);
}

void LicenseListTest::longTextsAreCutForShowing() {
    TestRegister reg;
    // Two million units, half Chinese and half ASCII, far beyond what a cell can show.
    const QString longName = QString(1000000, QChar(0x836F)) + QString(1000000, QLatin1Char('a'));
    // Each text begins differently, so that the table's indexes compare quickly.
    for (int i = 0; i < 20; ++i)
        addLicense(QString::number(i), QString::number(i) + longName,
                   QStringLiteral("2007-01-%1 00:00:00").arg(30 - i), 0,
                   QString::number(i) + longName);
    // A character outside the basic plane where the cut falls.
    const QString wide = QString(LicenseListModel::MaxShownUnits - 2, QLatin1Char('x')) +
                         QString::fromUcs4(U"\U00020000") + QStringLiteral("yyy");
    addLicense("wide", wide, "2006-01-01 00:00:00");
    // Even the time is made a long text. It begins with a Chinese character, which sorts above the
    // digits of the other dates, so this record stays in row 0.
    exec("UPDATE S_license SET LAST_UPDATE_TIME = ? WHERE ID = '0'", {longName});
    LicenseList list;
    list.open(reg.dm().adoConn);
    LicenseListModel model(list);
    QCOMPARE(model.rowCount(), 21);
    // The limit holds for each cell and also for the text given to accessibility tools.
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < LicenseListModel::ColumnCount; ++column)
            for (int role : {int(Qt::DisplayRole), int(Qt::AccessibleTextRole)})
                QVERIFY(model.index(row, column).data(role).toString().size() <=
                        LicenseListModel::MaxShownUnits);
    const QString shown = model.index(0, 0).data().toString();
    // The ellipsis counts towards the limit: MaxShownUnits - 1 units of text and one for the mark.
    QCOMPARE(shown, (QStringLiteral("0") + longName).left(LicenseListModel::MaxShownUnits - 1) +
                        QChar(0x2026));
    // The wide character begins at the last place but one, so the usual cut would split its pair.
    // It is dropped whole and the shown text is one unit shorter than the limit.
    QCOMPARE(model.index(20, 0).data().toString(),
             wide.left(LicenseListModel::MaxShownUnits - 2) + QChar(0x2026));
    // The list keeps the whole text for the editor and the export.
    QCOMPARE(list.value(0, LicenseList::CORP_NAME), QStringLiteral("0") + longName);
    QCOMPARE(list.value(0, LicenseList::LICENSE_NUM), QStringLiteral("0") + longName);
    LicenseGrid grid;
    // Painting makes the view lay out these texts, so the grid's own drawing is covered as well.
    QVERIFY(!paintGrid(grid, model).isNull());
}

void LicenseListTest::nearAndPastEndDatesAreMarked() {
    TestRegister reg;
    // From this day to 2026-01-19 are 11 days of December and 19 of January, the 30 days named in
    // the tips.
    Clock::setNow(QDateTime(QDate(2025, 12, 20), QTime(9, 0)));
    // The guard puts the clock back even when a failed check returns early.
    const auto restore = qScopeGuard([] { Clock::useSystemTime(); });
    struct Row {
        const char* id;
        const char* licenseEnd;
        const char* gspEnd;
        int isLogout;
    };
    // "passed" has one date behind it and one close ahead, to show which mark wins. "cancelled"
    // has two past dates, but its IS_LOGOUT must keep it unmarked.
    const Row rows[] = {{"passed", "2025-01-01", "2026-01-19", 0},
                        {"soon", "2030-03-29", "2026-01-19", 0},
                        {"far", "2030-03-29", "2029-12-31", 0},
                        {"cancelled", "2025-01-01", "2025-01-01", 1}};
    // Counts up so that the update dates run 01-09, 01-08 and so on, which lists the rows in the
    // order of the array.
    int age = 0;
    for (const Row& row : rows) {
        addLicense(row.id, QStringLiteral("药店"),
                   QStringLiteral("2007-01-0%1 00:00:00").arg(9 - age++));
        exec(
            "UPDATE S_license SET LICENSE_END_DATE = ?, GSP_END_DATE = ?, IS_LOGOUT = ? "
            "WHERE ID = ?",
            {row.licenseEnd, row.gspEnd, row.isLogout, row.id});
    }
    LicenseList list;
    list.open(reg.dm().adoConn);
    LicenseListModel model(list);
    QCOMPARE(ids(list), (QStringList{"passed", "soon", "far", "cancelled"}));
    const QColor red = LicenseListModel::markColor(LicenseExpiry::Mark::Passed);
    const QColor orange = LicenseListModel::markColor(LicenseExpiry::Mark::Soon);
    // The mark belongs to the whole row, so each column must give the same colour and tip.
    for (int column = 0; column < LicenseListModel::ColumnCount; ++column) {
        auto ink = [&](int row) { return model.index(row, column).data(Qt::ForegroundRole); };
        auto tip = [&](int row) { return model.index(row, column).data(Qt::ToolTipRole); };
        QCOMPARE(ink(0).value<QBrush>().color(), red);
        // Red for the passed licence outweighs orange for the GSP date, but the tip still names
        // both, one to a line.
        QCOMPARE(tip(0).toString(), QStringLiteral("许可证已于 2025-01-01 到期\n"
                                                   "GSP证书将于 30 天后到期（2026-01-19）"));
        QCOMPARE(ink(1).value<QBrush>().color(), orange);
        QCOMPARE(tip(1).toString(), QStringLiteral("GSP证书将于 30 天后到期（2026-01-19）"));
        // An invalid value leaves the colour to the view and shows no tip.
        for (int row : {2, 3}) {
            QVERIFY(!ink(row).isValid());
            QVERIFY(!tip(row).isValid());
        }
    }
    // Texts, order and search are those of the stored values.
    QCOMPARE(model.index(0, 7).data().toString(), QStringLiteral("2025-01-01"));

    // Readable on the window's ground, and as the highlight under white text
    // when the row is selected.
    LicenseGrid grid;
    const QColor base = grid.palette().color(QPalette::Base);
    for (const QColor& mark : {red, orange}) {
        // 4.5 is the WCAG minimum for text of normal size.
        QVERIFY(contrast(mark, base) >= 4.5);
        QVERIFY(contrast(mark, Qt::white) >= 4.5);
    }
    // This also gives the grid its model, without which there would be no selection to work on
    // below.
    paintGrid(grid, model);
    grid.selectRow(0);
    // Select together with Rows adds to the selection, whereas another selectRow could replace row
    // 0.
    grid.selectionModel()->select(model.index(1, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grid.selectionModel()->select(model.index(2, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // A second picture is needed because the selection was made after the first.
    const QImage image = grid.grab().toImage();
    auto ground = [&](int row) {
        const QRect cell = grid.visualRect(model.index(row, 5));  // "是否上传": a short text
        // The point lies three pixels inside the cell's top right corner, clear of the short text.
        // mapTo turns viewport coordinates into those of the whole grid, as the picture includes
        // the headers.
        return image.pixelColor(grid.viewport()->mapTo(&grid, cell.topRight()) + QPoint(-3, 3));
    };
    // A selected row with a mark is filled with the colour of its mark, so the warning stays
    // visible; a row without one gets the palette's usual highlight.
    QCOMPARE(ground(0), red);
    QCOMPARE(ground(1), orange);
    QCOMPARE(ground(2), grid.palette().color(QPalette::Highlight));
}

QTEST_MAIN(LicenseListTest)
#include "license_list_test.moc"
