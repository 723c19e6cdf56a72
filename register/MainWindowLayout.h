#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <memory>

class QSettings;

// What an operator keeps of the main window from one start to the next: the
// grid's column widths and order, whether the widths were set by hand, and the
// window's size and place. Reading checks every value: a missing, damaged or
// foreign file gives the defaults, never a grid that cannot be used.
struct MainWindowLayout {
    // Width of each column, by column.
    QList<int> widths;
    // The columns from left to right.
    QList<int> order;
    // From the first width the operator set by hand on, the window's resize
    // rule leaves every column as it is.
    bool widthsByHand = false;
    // The window's normal geometry; empty for the design size, centred.
    QRect place;
    bool maximized = false;

    // The design widths in their own order, set by no one, at the design size.
    static MainWindowLayout defaults(const QList<int>& designWidths);

    // The layout kept in `settings`; what is missing or makes no sense comes
    // from `fallback` (the columns as one part, the window's place as another).
    static MainWindowLayout read(QSettings& settings, const MainWindowLayout& fallback);
    void write(QSettings& settings) const;

    // The operator's own layout file, in the operator's configuration folder.
    static QString filePath();
    static std::unique_ptr<QSettings> openFile();
};

// The width of "注册地址" while no width was set by hand: what the window's
// width leaves after all the other columns, never less than its design width.
int AddressColumnWidth(int windowWidth, int otherColumns, int designWidth);

// `place` where it shows on one of the `screens` (their available areas);
// off every screen, the same size (at most the screen's) centred on `primary`.
QRect PlaceOnScreens(const QRect& place, const QList<QRect>& screens, const QRect& primary);
