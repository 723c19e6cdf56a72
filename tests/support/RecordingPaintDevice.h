#pragma once

#include <QFont>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>

// One run of text as the painter hands it to the device.
struct RecordedText {
    QString text;
    QPointF baseline;  // start of the run on its baseline, device pixels
    double width = 0;
    QFont font;
    QRectF clip;  // bounding rectangle of the clip in force (empty: none)
    QColor colour;
};

// A paint device that records the text painted on it (and fails the test
// on anything else but clipping), at a resolution of its own.
class RecordingPaintDevice : public QPaintDevice {
public:
    RecordingPaintDevice(const QSizeF& sizeMm, int dotsPerInch);
    ~RecordingPaintDevice() override;

    QPaintEngine* paintEngine() const override;
    const QList<RecordedText>& texts() const;
    // Shapes other than text that were painted.
    int otherShapes() const;
    int dotsPerInch() const { return dpi_; }

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSizeF sizeMm_;
    int dpi_;
    std::unique_ptr<QPaintEngine> engine_;
};
