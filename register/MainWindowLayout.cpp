/*
 * Stores the main window's layout in an ini file, reads it back with every value checked, and
 * works out where the window and its stretching column fit. Reading goes from text to optional
 * values: a helper returns nothing for a missing or bad entry, and the layout then keeps the
 * fallback for that whole part. The columns form one part and the window's place the other, so
 * damage to one leaves the other usable.
 */
#include "register/MainWindowLayout.h"

#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace {

// Reading and writing share these keys; after a rename, values saved under the old key are no
// longer found and the fallback applies.
const QString kWidths = QStringLiteral("grid/widths");
const QString kOrder = QStringLiteral("grid/order");
const QString kByHand = QStringLiteral("grid/widthsByHand");
const QString kLeft = QStringLiteral("window/left");
const QString kTop = QStringLiteral("window/top");
const QString kWidth = QStringLiteral("window/width");
const QString kHeight = QStringLiteral("window/height");
const QString kMaximized = QStringLiteral("window/maximized");

// Limits for reading, both ends included. A value outside them is refused, not clamped: one column
// width of 5 discards the saved widths and order together.
constexpr int kNarrowestColumn = 8;
constexpr int kWidestColumn = 4000;
constexpr int kSmallestWindow = 200;
constexpr int kLargestWindow = 20000;
constexpr int kFarthestCorner = 100000;
// How much of a window must show on a screen for the operator to reach it.
constexpr int kReachableWidth = 100;
constexpr int kReachableHeight = 50;

// A missing key arrives as empty text, which toInt() rejects, so absent and damaged values end the
// same way.
std::optional<int> number(const QString& text, int lowest, int highest) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < lowest || value > highest) return std::nullopt;
    return value;
}

// All or nothing: a wrong number of entries or a single bad one gives no list, so widths never
// shift to a neighbouring column.
std::optional<QList<int>> numbers(const QSettings& settings, const QString& key, int count,
                                  int lowest, int highest) {
    const QStringList texts = settings.value(key).toStringList();
    if (texts.size() != count) return std::nullopt;
    QList<int> values;
    for (const QString& text : texts) {
        const auto value = number(text, lowest, highest);
        if (!value) return std::nullopt;
        values << *value;
    }
    return values;
}

// Only the exact lower-case words count; "1" or "True" gives no value, and the caller drops the
// part it belongs to.
std::optional<bool> truth(const QSettings& settings, const QString& key) {
    const QString text = settings.value(key).toString();
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
    return std::nullopt;
}

std::optional<int> setting(const QSettings& settings, const QString& key, int lowest, int highest) {
    return number(settings.value(key).toString(), lowest, highest);
}

// Written as texts because numbers() reads the entry back as a string list.
QStringList texts(const QList<int>& values) {
    QStringList list;
    for (int value : values) list << QString::number(value);
    return list;
}

// Takes a copy because it sorts. For three columns 2,0,1 sorts to 0,1,2 and passes; 0,0,2 fails at
// position 1, where a column would appear twice and another not at all.
bool isPermutation(QList<int> order) {
    std::sort(order.begin(), order.end());
    for (int at = 0; at < order.size(); ++at)
        if (order[at] != at) return false;
    return true;
}

}  // namespace

MainWindowLayout MainWindowLayout::defaults(const QList<int>& designWidths) {
    MainWindowLayout layout;
    layout.widths = designWidths;
    for (int column = 0; column < designWidths.size(); ++column) layout.order << column;
    return layout;
}

MainWindowLayout MainWindowLayout::read(QSettings& settings, const MainWindowLayout& fallback) {
    if (settings.status() != QSettings::NoError) return fallback;
    MainWindowLayout layout = fallback;
    // The fallback decides the number of columns, so a file saved with another number of them
    // loses its column part.
    const int count = int(fallback.widths.size());
    const auto widths = numbers(settings, kWidths, count, kNarrowestColumn, kWidestColumn);
    const auto order = numbers(settings, kOrder, count, 0, count - 1);
    const auto byHand = truth(settings, kByHand);
    // The widths must be valid even when they were not set by hand, or the saved order is dropped
    // too.
    if (widths && order && byHand && isPermutation(*order)) {
        // Widths nobody set are the design's, whatever the file says.
        if (*byHand) layout.widths = *widths;
        layout.order = *order;
        layout.widthsByHand = *byHand;
    }
    // Negative corners are accepted, since a screen left of or above the primary one has negative
    // coordinates.
    const auto left = setting(settings, kLeft, -kFarthestCorner, kFarthestCorner);
    const auto top = setting(settings, kTop, -kFarthestCorner, kFarthestCorner);
    const auto width = setting(settings, kWidth, kSmallestWindow, kLargestWindow);
    const auto height = setting(settings, kHeight, kSmallestWindow, kLargestWindow);
    const auto maximized = truth(settings, kMaximized);
    if (left && top && width && height && maximized) {
        layout.place = QRect(*left, *top, *width, *height);
        layout.maximized = *maximized;
    }
    return layout;
}

void MainWindowLayout::write(QSettings& settings) const {
    settings.setValue(kWidths, texts(widths));
    settings.setValue(kOrder, texts(order));
    settings.setValue(kByHand, widthsByHand);
    // With no place to keep, the window entries already in the file stay as they were.
    if (place.isEmpty()) return;
    settings.setValue(kLeft, place.left());
    settings.setValue(kTop, place.top());
    settings.setValue(kWidth, place.width());
    settings.setValue(kHeight, place.height());
    settings.setValue(kMaximized, maximized);
}

QString MainWindowLayout::filePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Pelvaris/layout.ini");
}

// The caller owns the settings object; values set on it are written to the file when it is
// destroyed at the latest.
std::unique_ptr<QSettings> MainWindowLayout::openFile() {
    return std::make_unique<QSettings>(filePath(), QSettings::IniFormat);
}

int AddressColumnWidth(int windowWidth, int otherColumns, int designWidth) {
    // Indicator, scroll bar and frames take their part of the window's width.
    constexpr int kBesideTheColumns = 45;
    // With 700 for the other columns and a design width of 200, a window of 1000 gives 255, while
    // one of 900 leaves 155 and so gives 200.
    return std::max(designWidth, windowWidth - otherColumns - kBesideTheColumns);
}

QRect PlaceOnScreens(const QRect& place, const QList<QRect>& screens, const QRect& primary) {
    // A window smaller than the reachable size has to show in full, as it could never show more
    // than itself.
    const QSize reachable(std::min(kReachableWidth, place.width()),
                          std::min(kReachableHeight, place.height()));
    for (const QRect& screen : screens) {
        // The part shown is measured per screen, not summed. A window 800 wide with its left edge
        // at -750 shows 50 on a screen starting at 0, below the 100 needed, and is centred unless
        // another screen shows enough of it.
        const QRect shown = place.intersected(screen);
        if (shown.width() >= reachable.width() && shown.height() >= reachable.height())
            return place;
    }
    // The size is cut to the primary screen before centring, so that no edge ends up outside it.
    QRect centred(QPoint(), place.size().boundedTo(primary.size()));
    centred.moveCenter(primary.center());
    return centred;
}
