/*
 * Checks how a saved main window layout is read back, refused or adjusted, and where its file is
 * kept. The reading tests put an INI file in a temporary directory, open it with QSettings and
 * hand it to MainWindowLayout::read together with defaults built from kDesign. A damaged column
 * section costs the widths and the order together, while the window's place is judged on its own.
 * The address width and screen tests pass plain numbers and rectangles, so they need no real
 * screens.
 */
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "register/MainWindowLayout.h"

namespace {

// Index 2, the 139, is the address column. The INI texts below spell out these nine widths and the
// expected address widths are worked out from them, so a change here must be carried into both.
const QList<int> kDesign = {178, 102, 139, 82, 63, 58, 97, 96, 98};

QList<int> designOrder() { return MainWindowLayout::defaults(kDesign).order; }

}  // namespace

class MainWindowLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void keptLayoutReadsBack();
    void unusableFileGivesDefaults_data();
    void unusableFileGivesDefaults();
    void windowPlaceStandsApartFromColumns();
    void widthsNobodySetAreTheDesigns();
    void addressColumnWidth_data();
    void addressColumnWidth();
    void placeOnScreens_data();
    void placeOnScreens();
    void fileIsInTheOperatorsConfigurationFolder();

private:
    // Replaces layout.ini with exactly these bytes. The local QFile closes on return, so the data
    // is flushed before the caller opens the path with QSettings.
    QString writeFile(const QByteArray& bytes) const {
        const QString path = dir_.filePath(QStringLiteral("layout.ini"));
        QFile file(path);
        file.remove();
        // QVERIFY returns without a value on failure and cannot be used in a function that returns
        // a QString, hence qFatal, which ends the whole run.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the layout file");
        return path;
    }

    // Shared by all tests, since Qt Test runs every slot on the same object; removed with its
    // contents when that object is destroyed.
    QTemporaryDir dir_;
};

void MainWindowLayoutTest::keptLayoutReadsBack() {
    MainWindowLayout kept = MainWindowLayout::defaults(kDesign);
    kept.widths = {200, 90, 300, 82, 63, 58, 97, 120, 98};
    kept.order = {2, 0, 1, 3, 4, 5, 8, 7, 6};
    // Needed for the widths to survive the round trip: with false, read gives back the design
    // widths, as widthsNobodySetAreTheDesigns shows.
    kept.widthsByHand = true;
    // A negative left edge, as on a screen left of the primary one, must keep its sign.
    kept.place = QRect(-1200, 40, 1000, 600);
    kept.maximized = true;
    const QString path = dir_.filePath(QStringLiteral("kept/layout.ini"));
    {
        // The inner block destroys this QSettings, which writes pending changes to disk, before a
        // second one opens the same path.
        QSettings file(path, QSettings::IniFormat);
        kept.write(file);
    }
    QSettings file(path, QSettings::IniFormat);
    const MainWindowLayout read = MainWindowLayout::read(file, MainWindowLayout::defaults(kDesign));
    QCOMPARE(read.widths, kept.widths);
    QCOMPARE(read.order, kept.order);
    QCOMPARE(read.widthsByHand, true);
    QCOMPARE(read.place, kept.place);
    QCOMPARE(read.maximized, true);
}

void MainWindowLayoutTest::unusableFileGivesDefaults_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray window =
        "[window]\nleft=10\ntop=20\nwidth=1000\nheight=600\nmaximized=false\n";
    // Valid remainder of the grid section, so that in the rows using it the widths line alone is
    // at fault.
    const QByteArray good = "order=0, 1, 2, 3, 4, 5, 6, 7, 8\nwidthsByHand=true\n";
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("another program's file") << QByteArray("[General]\nfont=Sans\nsize=10\n");
    // The explicit length is needed because the first byte is zero; without it the array would be
    // empty.
    QTest::newRow("binary garbage") << QByteArray("\x00\x01\xff[\x7f=\n\x00", 8);
    QTest::newRow("a column short")
        << "[grid]\nwidths=178, 102, 139, 82, 63, 58, 97, 96\norder=0, 1, 2, 3, 4, 5, 6, 7\n"
           "widthsByHand=true\n" +
               window;
    QTest::newRow("a column more") << "[grid]\nwidths=178, 102, 139, 82, 63, 58, 97, 96, 98, 50\n"
                                      "order=0, 1, 2, 3, 4, 5, 6, 7, 8, 9\nwidthsByHand=true\n" +
                                          window;
    // Nine entries, all in range, but 7 appears twice and 8 is missing: the count alone does not
    // prove a usable order.
    QTest::newRow("a column twice in the order")
        << "[grid]\nwidths=178, 102, 139, 82, 63, 58, 97, 96, 98\n"
           "order=0, 1, 2, 3, 4, 5, 6, 7, 7\nwidthsByHand=true\n" +
               window;
    QTest::newRow("a column beyond the grid")
        << "[grid]\nwidths=178, 102, 139, 82, 63, 58, 97, 96, 98\n"
           "order=0, 1, 2, 3, 4, 5, 6, 7, 9\nwidthsByHand=true\n" +
               window;
    QTest::newRow("a width of nothing")
        << "[grid]\nwidths=178, 0, 139, 82, 63, 58, 97, 96, 98\n" + good + window;
    QTest::newRow("a negative width")
        << "[grid]\nwidths=178, -50, 139, 82, 63, 58, 97, 96, 98\n" + good + window;
    QTest::newRow("a width of a million")
        << "[grid]\nwidths=178, 1000000, 139, 82, 63, 58, 97, 96, 98\n" + good + window;
    QTest::newRow("a width that is no number")
        << "[grid]\nwidths=178, wide, 139, 82, 63, 58, 97, 96, 98\n" + good + window;
    QTest::newRow("by hand neither yes nor no")
        << "[grid]\nwidths=178, 102, 139, 82, 63, 58, 97, 96, 98\n"
           "order=0, 1, 2, 3, 4, 5, 6, 7, 8\nwidthsByHand=maybe\n" +
               window;
}

void MainWindowLayoutTest::unusableFileGivesDefaults() {
    QFETCH(QByteArray, bytes);
    QSettings file(writeFile(bytes), QSettings::IniFormat);
    const MainWindowLayout read = MainWindowLayout::read(file, MainWindowLayout::defaults(kDesign));
    QCOMPARE(read.widths, kDesign);
    QCOMPARE(read.order, designOrder());
    // Most rows say widthsByHand=true, so false here shows that the flag is dropped along with the
    // bad columns.
    QCOMPARE(read.widthsByHand, false);
}

void MainWindowLayoutTest::windowPlaceStandsApartFromColumns() {
    const QByteArray columns =
        "[grid]\nwidths=200, 102, 139, 82, 63, 58, 97, 96, 98\n"
        "order=1, 0, 2, 3, 4, 5, 6, 7, 8\nwidthsByHand=true\n";
    // A window of no size: the design's place, the columns as kept.
    QSettings file(writeFile(columns + "[window]\nleft=10\ntop=20\nwidth=0\nheight=600\n"
                                       "maximized=false\n"),
                   QSettings::IniFormat);
    const MainWindowLayout read = MainWindowLayout::read(file, MainWindowLayout::defaults(kDesign));
    // Zero width makes the rectangle empty, yet the 200 and the leading 1 below still come from
    // the file.
    QVERIFY(read.place.isEmpty());
    QCOMPARE(read.order.first(), 1);
    QCOMPARE(read.widths.first(), 200);
}

void MainWindowLayoutTest::widthsNobodySetAreTheDesigns() {
    // The flag decides for the widths only: 300 and 181 give way to 178 and 139, while the order
    // starting with 1 is kept.
    QSettings file(writeFile("[grid]\nwidths=300, 102, 181, 82, 63, 58, 97, 96, 98\n"
                             "order=1, 0, 2, 3, 4, 5, 6, 7, 8\nwidthsByHand=false\n"),
                   QSettings::IniFormat);
    const MainWindowLayout read = MainWindowLayout::read(file, MainWindowLayout::defaults(kDesign));
    QCOMPARE(read.widths, kDesign);
    QCOMPARE(read.order.first(), 1);
    QCOMPARE(read.widthsByHand, false);
}

void MainWindowLayoutTest::addressColumnWidth_data() {
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("address");
    // The other eight columns at their design widths take 774 pixels.
    QTest::newRow("design width: never below its own") << 758 << 139;
    // 958 - 774 - 139 leaves 45 pixels that go to no column. From here each further pixel goes to
    // the address: 1000 - 774 - 45 = 181.
    QTest::newRow("just at its own") << 958 << 139;
    QTest::newRow("one pixel more") << 959 << 140;
    QTest::newRow("opening width") << 1000 << 181;
    QTest::newRow("wide screen") << 1920 << 1101;
}

void MainWindowLayoutTest::addressColumnWidth() {
    QFETCH(int, windowWidth);
    QFETCH(int, address);
    int others = 0;
    for (int c = 0; c < kDesign.size(); ++c)
        if (c != 2) others += kDesign[c];
    QCOMPARE(AddressColumnWidth(windowWidth, others, 139), address);
}

void MainWindowLayoutTest::placeOnScreens_data() {
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QRect>("expected");
    // A screen of 1024 x 768 with a panel, and one of 1280 x 1024 left of it.
    QTest::newRow("on the primary screen") << QRect(10, 20, 1000, 600) << QRect(10, 20, 1000, 600);
    QTest::newRow("on the screen at the left")
        << QRect(-1100, 100, 1000, 600) << QRect(-1100, 100, 1000, 600);
    QTest::newRow("partly off, reachable")
        << QRect(900, 600, 1000, 600) << QRect(900, 600, 1000, 600);
    // Only 24 x 20 pixels would show on the primary screen. Centring keeps the size: (1024 - 1000)
    // / 2 = 12 and (740 - 600) / 2 = 70.
    QTest::newRow("a sliver only: centred")
        << QRect(1000, 720, 1000, 600) << QRect(12, 70, 1000, 600);
    QTest::newRow("where a screen was unplugged")
        << QRect(3000, 100, 1000, 600) << QRect(12, 70, 1000, 600);
    // 1600 x 1000 is cut to the primary area in both directions, which leaves no margin and puts
    // the corner at 0, 0.
    QTest::newRow("larger than the primary screen")
        << QRect(5000, 5000, 1600, 1000) << QRect(0, 0, 1024, 740);
}

void MainWindowLayoutTest::placeOnScreens() {
    QFETCH(QRect, place);
    QFETCH(QRect, expected);
    const QRect left(-1280, 0, 1280, 1024);
    const QRect primary(0, 0, 1024, 740);
    QCOMPARE(PlaceOnScreens(place, {primary, left}, primary), expected);
}

void MainWindowLayoutTest::fileIsInTheOperatorsConfigurationFolder() {
    const QByteArray kept = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("config"))));
    const QString path = MainWindowLayout::filePath();
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the changed variable to later code.
    qputenv("XDG_CONFIG_HOME", kept);
    QCOMPARE(path, dir_.filePath(QStringLiteral("config/Pelvaris/layout.ini")));
}

QTEST_GUILESS_MAIN(MainWindowLayoutTest)
#include "main_window_layout_test.moc"
