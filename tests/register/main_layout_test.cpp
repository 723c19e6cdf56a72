/*
 * Checks how the main window's column widths, column order and place are kept between runs, and
 * when they fall back to the design. Operator gives each test a register and lets it open, close
 * and reopen the window over one configuration folder; mouse events sent to the title row stand in
 * for the operator's dragging. The registered address, column 2, follows the window's width until
 * a width is set by hand. The title row's menu, or a layout file that cannot be used, brings that
 * rule back.
 */
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <memory>

#include "core/SystemInfo.h"
#include "register/Main.h"
#include "register/MainWindowLayout.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/PopupMenus.h"
#include "tests/support/TestFolder.h"

namespace {

// The widths sum to 913, of which the columns other than column 2 take 774. The tests' figures for
// column 2 come from this: a window 1000 wide gives it 181, and 100 pixels more give it 281.
const QList<int> kDesignWidths = {178, 102, 139, 82, 63, 58, 97, 96, 98};
const QList<int> kDesignOrder = {0, 1, 2, 3, 4, 5, 6, 7, 8};

// Indexed by logical column, so moving a title does not change the result; order() is what shows a
// move.
QList<int> widths(const QTableView* grid) {
    QList<int> list;
    for (int c = 0; c < grid->model()->columnCount(); ++c) list << grid->columnWidth(c);
    return list;
}

QList<int> order(const QTableView* grid) {
    QList<int> list;
    // Goes by position on screen and asks which column stands there: with column 7 dragged to the
    // front, the list begins with 7.
    for (int at = 0; at < grid->model()->columnCount(); ++at)
        list << grid->horizontalHeader()->logicalIndex(at);
    return list;
}

void press(QWidget* target, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
    // `buttons` is the state after the event, so a release passes NoButton while a press or move
    // passes the held button.
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, {});
    QApplication::sendEvent(target, &event);
}

// Drags with the left button held, as the operator does on the titles.
void drag(QWidget* target, const QPoint& from, const QPoint& to) {
    press(target, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // The move arrives in two steps, so the header sees a drag under way before the pointer
    // reaches its end.
    const QPoint halfway = (from + to) / 2;
    press(target, QEvent::MouseMove, halfway, Qt::LeftButton);
    press(target, QEvent::MouseMove, to, Qt::LeftButton);
    press(target, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// A register with the main window of its operator, whose configuration
// folder is the test folder's own.
struct Operator {
    TestRegister reg;
    MessageRecorder boxes;
    // Declared after the register, so a window still open at the end of a test is destroyed before
    // it.
    std::unique_ptr<TfrmMain> main;

    Operator() {
        TSystemInfo& info = TSystemInfo::instance();
        info.SetIp(info.DefaultUploadUrl());
        info.SetZoneCode(QStringLiteral("11010500"));
        info.SetMonitorOrgName(QStringLiteral("北京市食品药品监督管理局"));
    }
    void open() {
        main = std::make_unique<TfrmMain>();
        main->show();
        if (!QTest::qWaitForWindowExposed(main.get())) qWarning("window not shown");
    }
    void closeWindow() {
        // The layout file is expected only after this call; destroying the window as well makes
        // the next open() build a new one from the stored layout.
        main->close();
        main.reset();
    }
    QTableView* grid() const { return control<QTableView>(*main, "dbgMain"); }
    QHeaderView* titles() const { return grid()->horizontalHeader(); }
    // Drags the right border of a column's title by `pixels`.
    void dragBorder(int column, int pixels) const {
        // This is the first pixel right of the column, so the drag starts one pixel before it, on
        // the column's own edge. With column 0 at 0 and 178 wide, it goes from 177 to 217 for 40
        // pixels, giving a width of 218.
        const int border =
            titles()->sectionViewportPosition(column) + titles()->sectionSize(column);
        const int y = titles()->height() / 2;
        drag(titles()->viewport(), QPoint(border - 1, y), QPoint(border - 1 + pixels, y));
    }
    // Drags a column's title onto the place of the first column.
    void dragTitleToTheLeft(int column) const {
        const int y = titles()->height() / 2;
        // 20 pixels into the title is clear of its left border, so the press takes hold of the
        // title and does not resize a column.
        const QPoint from(titles()->sectionViewportPosition(column) + 20, y);
        drag(titles()->viewport(), from, QPoint(titles()->sectionViewportPosition(0) + 5, y));
    }
    // Call it before open(), because the window takes up its layout while opening. The file is
    // closed, and so flushed, when `file` goes out of scope.
    void writeLayoutFile(const QByteArray& bytes) const {
        QFile file(MainWindowLayout::filePath());
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

}  // namespace

class MainLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void layoutSurvivesARestart();
    void widthSetByHandEndsTheResizeRule();
    void titleRowMenuRestoresTheDesign();
    void unusableLayoutGivesTheDesign_data();
    void unusableLayoutGivesTheDesign();
};

void MainLayoutTest::layoutSurvivesARestart() {
    Operator op;
    op.open();
    QVERIFY(!QFile::exists(MainWindowLayout::filePath()));
    op.dragBorder(0, 40);
    QCOMPARE(op.grid()->columnWidth(0), 218);
    op.dragTitleToTheLeft(7);
    QCOMPARE(op.titles()->logicalIndex(0), 7);
    // Reaching the end date column moved nothing else.
    QCOMPARE(op.grid()->columnWidth(7), 96);
    // Column 0 was already set by hand, so this change of size leaves the widths alone and the
    // place can be compared separately.
    op.main->setGeometry(40, 30, 800, 450);
    const QList<int> keptWidths = widths(op.grid());
    const QList<int> keptOrder = order(op.grid());
    const QRect keptPlace = op.main->geometry();
    op.closeWindow();
    QVERIFY(QFile::exists(qEnvironmentVariable("XDG_CONFIG_HOME") +
                          QStringLiteral("/Pelvaris/layout.ini")));

    op.open();
    QCOMPARE(widths(op.grid()), keptWidths);
    QCOMPARE(order(op.grid()), keptOrder);
    QCOMPARE(op.main->geometry(), keptPlace);
    // Still set by hand: a resize changes no column.
    op.main->resize(1000, 600);
    QCOMPARE(widths(op.grid()), keptWidths);
}

void MainLayoutTest::widthSetByHandEndsTheResizeRule() {
    Operator op;
    op.open();
    op.main->resize(1000, 600);
    QCOMPARE(op.grid()->columnWidth(2), 181);
    op.dragBorder(2, -30);
    QCOMPARE(op.grid()->columnWidth(2), 151);
    // Under the resize rule column 2 would now be 381 wide.
    op.main->resize(1200, 600);
    QCOMPARE(op.grid()->columnWidth(2), 151);
    QCOMPARE(op.grid()->columnWidth(0), 178);
}

void MainLayoutTest::titleRowMenuRestoresTheDesign() {
    Operator op;
    op.open();
    auto* titlesMenu = control<QMenu>(*op.main, "PopupMenuTitles");
    QCOMPARE(popupOnRightClick(op.titles()->viewport(), QPoint(30, 3)), titlesMenu);
    QCOMPARE(titlesMenu->actions().size(), 1);
    QCOMPARE(titlesMenu->actions().first()->text(), QStringLiteral("恢复默认列宽"));
    // The rows keep the window's menu.
    QCOMPARE(popupOnRightClick(op.grid()->viewport(), QPoint(30, 3)),
             control<QMenu>(*op.main, "PopupMenu1"));

    op.dragTitleToTheLeft(5);
    op.dragBorder(3, 25);
    op.main->resize(1000, 600);
    titlesMenu->actions().first()->trigger();
    // The window is 1000 wide by now, so the restored column 2 gets 181 at once, without waiting
    // for another resize.
    QList<int> design = kDesignWidths;
    design[2] = 181;
    QCOMPARE(widths(op.grid()), design);
    QCOMPARE(order(op.grid()), kDesignOrder);
    // The resize rule holds again.
    op.main->resize(1100, 600);
    QCOMPARE(op.grid()->columnWidth(2), 281);
}

void MainLayoutTest::unusableLayoutGivesTheDesign_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QRect>("place");
    // "注册地址" takes the room the window leaves it, at least its own width.
    QTest::addColumn<int>("addressWidth");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QRect centred(QPoint(), QSize(1000, 600));
    centred.moveCenter(screen.center());
    // The length is given because the bytes contain a zero, at which a plain C string would end.
    QTest::newRow("damaged") << QByteArray("\x01[grid\nwidths=,,,\x00\xfe", 20) << centred << 181;
    QTest::newRow("a column short") << QByteArray(
                                           "[grid]\nwidths=300, 102, 139, 82, 63, 58, 97, 96\n"
                                           "order=1, 0, 2, 3, 4, 5, 6, 7\nwidthsByHand=true\n")
                                    << centred << 181;
    // Here the size can be used and only the position cannot: the window keeps 800 by 450 but is
    // centred. At that width the others leave column 2 too little, so it stays at 139.
    QRect back(QPoint(), QSize(800, 450));
    back.moveCenter(screen.center());
    QTest::newRow("off every screen")
        << QByteArray("[window]\nleft=5000\ntop=4000\nwidth=800\nheight=450\nmaximized=false\n")
        << back << 139;
}

void MainLayoutTest::unusableLayoutGivesTheDesign() {
    QFETCH(QByteArray, file);
    QFETCH(QRect, place);
    QFETCH(int, addressWidth);
    Operator op;
    // The file must be in place before the window is built.
    op.writeLayoutFile(file);
    op.open();
    QCOMPARE(op.main->size(), place.size());
    // Centred, give or take the frame around the window.
    QVERIFY((op.main->geometry().center() - place.center()).manhattanLength() <= 8);
    QCOMPARE(order(op.grid()), kDesignOrder);
    QList<int> design = kDesignWidths;
    // 181 for the file that is a column short also proves that its widthsByHand=true was dropped
    // with its widths.
    design[2] = addressWidth;
    QCOMPARE(widths(op.grid()), design);
}

QTEST_MAIN(MainLayoutTest)
#include "main_layout_test.moc"
