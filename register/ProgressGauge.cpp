#include "register/ProgressGauge.h"

#include <algorithm>

namespace {

// The bar is drawn in steps of a thousandth; the text is the whole percentage.
constexpr int kSteps = 1000;

qint64 scaled(qint64 position, qint64 maximum, qint64 scale) {
    if (maximum <= 0) return 0;
    return qint64(static_cast<__int128>(position) * scale / maximum);
}

}  // namespace

ProgressGauge::ProgressGauge(QWidget* parent) : QProgressBar(parent) {
    setRange(0, kSteps);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
    refresh();
}

void ProgressGauge::setJobMaximum(qint64 maximum) {
    maximum_ = std::max<qint64>(maximum, 0);
    position_ = std::clamp<qint64>(position_, 0, maximum_);
    refresh();
}

void ProgressGauge::setJobPosition(qint64 position) {
    position_ = std::clamp<qint64>(position, 0, maximum_);
    refresh();
}

int ProgressGauge::percent() const { return int(scaled(position_, maximum_, 100)); }

void ProgressGauge::refresh() {
    const int value = int(scaled(position_, maximum_, kSteps));
    const QString text = QStringLiteral("%1%").arg(percent());
    if (value == this->value() && text == format()) return;
    // A new value would be painted at once, on its own: it is painted with
    // the rest of the window instead.
    setUpdatesEnabled(false);
    setValue(value);
    setFormat(text);
    setUpdatesEnabled(true);
}
