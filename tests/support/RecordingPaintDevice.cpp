/*
 * Captures what a QPainter draws, without producing pixels. The device reports a page size and
 * resolution through metric() and hands the painter an engine that stores each text item and
 * merely counts other shapes. Painter state reaches the engine in updateState, and drawTextItem
 * combines the latest transform, clip and colour with the text.
 */
#include "tests/support/RecordingPaintDevice.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextItem>

namespace {

class RecordingEngine : public QPaintEngine {
public:
    // Claiming all features keeps QPainter from emulating effects itself, which would change the
    // calls that arrive here.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    // QPainter refuses to start on the device if this returns false.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // Only the parts flagged dirty are taken over; the rest keep their earlier values.
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & QPaintEngine::DirtyTransform) transform_ = state.transform();
        if (state.state() & QPaintEngine::DirtyPen) colour_ = state.pen().color();
        if (state.state() & (QPaintEngine::DirtyClipRegion | QPaintEngine::DirtyClipPath |
                             QPaintEngine::DirtyClipEnabled)) {
            const QPainter* painter = state.painter();
            // clipBoundingRect() is in logical coordinates, so it is mapped to device coordinates
            // to match the text positions. A null rectangle means no clipping.
            clip_ = painter && painter->hasClipping()
                        ? painter->transform().mapRect(painter->clipBoundingRect())
                        : QRectF();
        }
    }

    // The width is scaled by m11, the horizontal factor: 50 units at a factor of 2 are stored as
    // 100. This holds for scaling and translation, not for rotation.
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        texts_ << RecordedText{
            item.text(), transform_.map(p), item.width() * transform_.m11(), item.font(), clip_,
            colour_};
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { ++other_; }
    void drawPath(const QPainterPath&) override { ++other_; }
    // Counts calls, not shapes: several rectangles in one call add 1.
    void drawRects(const QRectF*, int) override { ++other_; }
    void drawLines(const QLineF*, int) override { ++other_; }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { ++other_; }
    void drawEllipse(const QRectF&) override { ++other_; }

    QList<RecordedText> texts_;
    int other_ = 0;

private:
    QTransform transform_;
    QRectF clip_;
    QColor colour_;
};

}  // namespace

RecordingPaintDevice::RecordingPaintDevice(const QSizeF& sizeMm, int dotsPerInch)
    : sizeMm_(sizeMm), dpi_(dotsPerInch), engine_(std::make_unique<RecordingEngine>()) {}

RecordingPaintDevice::~RecordingPaintDevice() = default;

QPaintEngine* RecordingPaintDevice::paintEngine() const { return engine_.get(); }

const QList<RecordedText>& RecordingPaintDevice::texts() const {
    // The cast holds because the constructor creates engine_ as a RecordingEngine and nothing here
    // replaces it.
    return static_cast<RecordingEngine*>(engine_.get())->texts_;
}

int RecordingPaintDevice::otherShapes() const {
    return static_cast<RecordingEngine*>(engine_.get())->other_;
}

int RecordingPaintDevice::metric(PaintDeviceMetric metric) const {
    switch (metric) {
        case PdmWidth:
            // Millimetres become inches, then dots: 210 mm at 300 dpi gives 2480.3, rounded to
            // 2480.
            return qRound(sizeMm_.width() / 25.4 * dpi_);
        case PdmHeight:
            return qRound(sizeMm_.height() / 25.4 * dpi_);
        case PdmWidthMM:
            return qRound(sizeMm_.width());
        case PdmHeightMM:
            return qRound(sizeMm_.height());
        case PdmNumColors:
            return 2;
        case PdmDepth:
            return 1;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return dpi_;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // A ratio of 1 in Qt's fixed-point scale, in agreement with the plain ratio above.
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
    }
}
