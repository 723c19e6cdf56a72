/*
 * Checks how large a window becomes on a given screen and whether its content has to scroll. The
 * expected sizes follow from the available area less the frame: a window keeps its design size
 * where that fits and otherwise shrinks to the room there is, and it scrolls once it falls below
 * its smallest size. For the editor, design and smallest size are the same, so any shrinking makes
 * it scroll.
 */
#include <QTest>

#include "register/ScreenFit.h"

// The licence editor (799 x 577, fixed) and the box adjuster (1100 x 560,
// at least 620 x 300) on the screens of the office.
class ScreenFitTest : public QObject {
    Q_OBJECT
private slots:
    void fit_data();
    void fit();
};

void ScreenFitTest::fit_data() {
    QTest::addColumn<QSize>("design");
    QTest::addColumn<QSize>("smallest");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("scrolls");
    const QSize editor(799, 577);
    const QSize adjuster(1100, 560);
    const QSize adjusterSmallest(620, 300);
    // Left, top, right, bottom: the frame takes 4 + 4 = 8 pixels of width and 28 + 4 = 32 of
    // height.
    const QMargins titleBar(4, 28, 4, 4);
    // 1024 x 768 with a panel of 32 pixels at the bottom, also what a scale
    // factor of 2 leaves of 2048 x 1536.
    const QRect office(0, 0, 1024, 736);
    QTest::newRow("editor, 1024x768") << editor << editor << office << titleBar << editor << false;
    QTest::newRow("editor, 1600x1000")
        << editor << editor << QRect(0, 0, 1600, 968) << titleBar << editor << false;
    QTest::newRow("editor, no window manager")
        << editor << editor << QRect(0, 0, 800, 600) << QMargins() << editor << false;
    // 807 - 8 = 799 and 609 - 32 = 577, precisely the design size.
    QTest::newRow("editor, exactly fitting")
        << editor << editor << QRect(0, 0, 807, 609) << titleBar << editor << false;
    // 608 - 32 = 576, one less than the editor needs, so it scrolls.
    QTest::newRow("editor, a pixel too low")
        << editor << editor << QRect(0, 0, 807, 608) << titleBar << QSize(799, 576) << true;
    // 800 - 8 = 792 and 568 - 32 = 536; both directions are short.
    QTest::newRow("editor, 800x600 with a panel")
        << editor << editor << QRect(0, 0, 800, 568) << titleBar << QSize(792, 536) << true;
    // A negative origin must not affect the size, which depends only on the width and height of
    // the area.
    QTest::newRow("editor, second screen at the left")
        << editor << editor << QRect(-1024, 0, 1024, 736) << titleBar << editor << false;
    // 1024 - 8 = 1016 is under the design's 1100 but above the smallest 620, so the window narrows
    // without scrolling; the height of 560 fits into 736 - 32 = 704.
    QTest::newRow("adjuster, 1024x768: narrower")
        << adjuster << adjusterSmallest << office << titleBar << QSize(1016, 560) << false;
    QTest::newRow("adjuster, 1600x1000")
        << adjuster << adjusterSmallest << QRect(0, 0, 1600, 968) << titleBar << adjuster << false;
    // 600 - 8 = 592 is below the smallest width of 620, so it scrolls; the height is kept.
    QTest::newRow("adjuster, 600 wide") << adjuster << adjusterSmallest << QRect(0, 0, 600, 736)
                                        << titleBar << QSize(592, 560) << true;
}

void ScreenFitTest::fit() {
    QFETCH(QSize, design);
    QFETCH(QSize, smallest);
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QSize, size);
    QFETCH(bool, scrolls);
    const ScreenFit fit = ScreenFit::of(design, smallest, available, frame);
    QCOMPARE(fit.size, size);
    QCOMPARE(fit.scrolls, scrolls);
}

QTEST_GUILESS_MAIN(ScreenFitTest)
#include "screen_fit_test.moc"
