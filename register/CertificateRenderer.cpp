/*
 * Turns a template and a value handler into a page of texts, and paints that page on a paged
 * device. prepareCertificate() pairs one text with each box by index; print() sets up the paper,
 * opens a painter and calls paint(), which works out the scale and hands each box to paintBox().
 * Positions stay in report units until paintBox() multiplies them by the scale, so one template
 * serves every resolution.
 */
#include "register/CertificateRenderer.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>
#include <QVariant>

#include <memory>
#include <vector>

#include "core/Failure.h"
#include "register/SongFace.h"

namespace {

// All three are in report units and are scaled with the box.
constexpr double kInnerLeft = 2;
constexpr double kInnerTop = 1;
constexpr double kLineGap = 2;

// Report units and the em in pixels of the device painted on.
struct Scale {
    // At 1200 dpi x and y are about 13.1 pixels per unit, and the em of a 12-point font is 12 *
    // 1200 / 72 = 200 pixels.
    double x, y, em;
};

// Breaks the whole text into lines first, because centring needs their number, and only then
// draws.
void paintBox(QPainter& painter, const CertificateBox& box, const QString& text, const QFont& face,
              const Scale& scale) {
    const QRectF place(box.place.left() * scale.x, box.place.top() * scale.y,
                       box.place.width() * scale.x, box.place.height() * scale.y);
    const double left = place.left() + kInnerLeft * scale.x;
    // Only the left inset is taken off, so a line may reach the right edge. A box narrower than
    // the inset gives 0, not a negative width.
    const double wrapWidth = qMax(0.0, place.width() - kInnerLeft * scale.x);

    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A QTextLine refers to its layout, so the layouts must live until the lines are drawn. The
    // pointers keep them in place while the vector grows.
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    QList<QTextLine> lines;
    for (const QString& paragraph : text.split(QStringLiteral("\r\n"))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, face, painter.device());
        layout->setTextOption(wrapping);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(wrapWidth);
            // Each line sits at its layout's origin; the real position is given when it is drawn.
            line.setPosition(QPointF(0, 0));
            lines << line;
        }
        layout->endLayout();
        paragraphs.push_back(std::move(layout));
    }

    const double gap = kLineGap * scale.y;
    double top = place.top() + kInnerTop * scale.y;
    if (box.vertical == CertificateBox::Vertical::Middle) {
        // Three lines with an em of 200 and a gap of 26 pixels take 3 * 200 + 2 * 26 = 652.
        const double block = lines.size() * scale.em + (lines.size() - 1) * gap;
        top = qMax(top, place.top() + (place.height() - block) / 2);
    }
    painter.save();
    painter.setClipRect(place, Qt::IntersectClip);
    for (const QTextLine& line : lines) {
        // Lines that would start below the box are not drawn; one that starts inside is cut by the
        // clip.
        if (top >= place.bottom()) break;
        line.draw(&painter, QPointF(left, top));
        top += scale.em + gap;
    }
    painter.restore();
}

}  // namespace

CertificatePage prepareCertificate(const CertificateTemplate& layout,
                                   const CertificateValueHandler& handler) {
    CertificatePage page{layout, {}};
    for (const CertificateBox& box : layout.boxes) {
        // A fresh value for each box, so a variable the handler leaves unset prints as empty
        // instead of repeating the one before. The empty text is still added, which keeps texts
        // and boxes in step.
        QVariant value;
        handler(box.variable, value);
        page.texts << (value.isValid() ? value.toString() : QString());
    }
    return page;
}

namespace CertificateRenderer {

QFont font(const CertificateTemplate& layout) {
    QFont face;
    face.setFamilies(SongFace::familiesAfter(layout.fontFamilies));
    face.setStyleHint(QFont::Serif);
    face.setPointSizeF(layout.fontPoints);
    face.setWeight(QFont::Normal);
    face.setItalic(false);
    // The same advances on screen, paper and PDF.
    face.setHintingPreference(QFont::PreferNoHinting);
    return face;
}

void paint(QPainter& painter, const CertificatePage& page) {
    const QPaintDevice* device = painter.device();
    // The em comes from the vertical resolution, as it spaces the lines downwards.
    const Scale scale{device->logicalDpiX() / ReportUnits::kPerInch,
                      device->logicalDpiY() / ReportUnits::kPerInch,
                      page.layout.fontPoints * device->logicalDpiY() / 72.0};
    const QFont face = font(page.layout);
    painter.save();
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    for (qsizetype at = 0; at < page.layout.boxes.size(); ++at)
        paintBox(painter, page.layout.boxes.at(at), page.texts.value(at), face, scale);
    painter.restore();
}

// Paper, margins and mode are set before the painter begins; a refused paper thus ends in a
// Failure with nothing painted.
void print(QPagedPaintDevice& device, const CertificatePage& page) {
    const CertificateTemplate& layout = page.layout;
    if (auto* printer = dynamic_cast<QPrinter*>(&device)) printer->setFullPage(true);
    if (!device.setPageSize(layout.paper) || !device.setPageOrientation(layout.orientation))
        throw Failure(QStringLiteral("打印机不能使用%1纸张").arg(layout.paper.name()));
    // A printer may refuse margins below its own; they do not move the boxes.
    device.setPageMargins(layout.marginsMm, QPageLayout::Millimeter);
    QPageLayout pageLayout = device.pageLayout();
    pageLayout.setMode(QPageLayout::FullPageMode);
    device.setPageLayout(pageLayout);

    QPainter painter;
    if (!painter.begin(&device)) throw Failure(QStringLiteral("无法开始打印"));
    // Where the device still paints from its margins, go back to the corner.
    const QPageLayout used = device.pageLayout();
    // With a 10 mm left margin at 1200 dpi the origin would lie about 472 pixels in; the shift
    // takes that back.
    if (used.mode() != QPageLayout::FullPageMode)
        painter.translate(-used.paintRectPixels(device.logicalDpiX()).topLeft());
    paint(painter, page);
    // Some errors show only when the job is closed, so the result of end() counts too.
    if (!painter.end()) throw Failure(QStringLiteral("打印没有完成"));
}

}  // namespace CertificateRenderer
