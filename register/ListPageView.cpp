/*
 * Shows one page of a ListReport as an image centred in a scroll area. The inner sheet widget
 * paints whatever pageImage returns, and that image is kept until the page, zoom or screen ratio
 * changes. Every zoom change ends in setZoom, which sizes the sheet and drops the image. A fit
 * mode is remembered and applied again on each resize, until zoomBy turns it off.
 */
#include "register/ListPageView.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

#include "register/ListReport.h"

namespace {

constexpr double kSheetWidthMm = 297, kSheetHeightMm = 210;
constexpr int kDesk = 12;  // grey around the sheet, pixels
// Pixels per millimetre: the sheet is about 149 by 105 pixels at the lowest zoom and 5940 by 4200
// at the highest.
constexpr double kMinZoom = 0.5, kMaxZoom = 20;

}  // namespace

class ListPageView::Sheet : public QWidget {
public:
    explicit Sheet(ListPageView& view) : view_(view) {
        // Qt no longer clears the background before painting, so paintEvent has to fill the whole
        // rectangle itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setBackgroundRole(QPalette::Dark);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Dark));
        const QImage image = view_.pageImage();
        // Size in layout units, not image pixels: at zoom 3 and ratio 2 the image is 1782 pixels
        // wide and takes up 891.
        const QSizeF size = image.deviceIndependentSize();
        const QPointF corner((width() - size.width()) / 2, (height() - size.height()) / 2);
        painter.fillRect(QRectF(corner + QPointF(3, 3), size), QColor(0x50, 0x50, 0x50));
        painter.drawImage(corner, image);
    }

private:
    ListPageView& view_;
};

ListPageView::ListPageView(const ListReport& report, QWidget* parent)
    : QScrollArea(parent), report_(report), sheet_(new Sheet(*this)) {
    setBackgroundRole(QPalette::Dark);
    setAlignment(Qt::AlignCenter);
    setWidget(sheet_);
    setWidgetResizable(true);
    setZoom(zoom_);
}

void ListPageView::setPage(int page) {
    // Page numbers start at 0 and may lie outside the report: of 5 pages, -1 gives 0 and 9 gives
    // 4.
    page = std::clamp(page, 0, report_.pageCount() - 1);
    if (page == page_) return;
    page_ = page;
    verticalScrollBar()->setValue(0);
    sheet_->update();
    emit pageChanged(page_);
}

void ListPageView::fitWidth() {
    fit_ = Fit::Width;
    applyFit();
}

void ListPageView::fitPage() {
    fit_ = Fit::Page;
    applyFit();
}

void ListPageView::zoomBy(double factor) {
    fit_ = Fit::None;
    setZoom(zoom_ * factor);
}

void ListPageView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    applyFit();
}

void ListPageView::wheelEvent(QWheelEvent* event) {
    const QScrollBar* bar = verticalScrollBar();
    const int steps = event->angleDelta().y();
    // The bar must already stand at its end, so the notch that reaches the end only scrolls and
    // the next one turns the page. When the whole page fits, the bar's range is empty and each
    // notch turns.
    if (event->modifiers() == Qt::NoModifier && steps < 0 && bar->value() == bar->maximum() &&
        page_ + 1 < report_.pageCount()) {
        setPage(page_ + 1);
        event->accept();
    } else if (event->modifiers() == Qt::NoModifier && steps > 0 && bar->value() == 0 &&
               page_ > 0) {
        setPage(page_ - 1);
        // setPage has scrolled to the top; going backwards, reading continues from the bottom of
        // the previous page.
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        event->accept();
    } else {
        QScrollArea::wheelEvent(event);
    }
}

void ListPageView::applyFit() {
    // The viewport's size as if no scroll bars were shown, so the fit does not depend on whether
    // they are visible now.
    const QSize room = maximumViewportSize() - QSize(2 * kDesk, 2 * kDesk);
    const double across = room.width() / kSheetWidthMm;
    // The vertical bar's width is set aside, plus one pixel for the rounding up in setZoom, which
    // could otherwise call up a horizontal bar. With 907 pixels of room and a bar of 15, 891 / 297
    // gives zoom 3. Fit::None leaves the zoom alone.
    if (fit_ == Fit::Width)
        setZoom(across - (verticalScrollBar()->sizeHint().width() + 1) / kSheetWidthMm);
    else if (fit_ == Fit::Page)
        setZoom(std::min(across, room.height() / kSheetHeightMm));
}

void ListPageView::setZoom(double zoom) {
    zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
    cachedPage_ = -1;
    sheet_->setMinimumSize(qCeil(kSheetWidthMm * zoom_) + 2 * kDesk,
                           qCeil(kSheetHeightMm * zoom_) + 2 * kDesk);
    sheet_->update();
}

QImage ListPageView::pageImage() {
    const double ratio = devicePixelRatioF();
    const QSize pixels(qRound(kSheetWidthMm * zoom_ * ratio),
                       qRound(kSheetHeightMm * zoom_ * ratio));
    if (cachedPage_ == page_ && cached_.size() == pixels && cached_.devicePixelRatio() == ratio)
        return cached_;  // a new zoom or page has dropped it
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Pixels per millimetre times 1000: zoom 3 at ratio 2 gives 6000, so 1782 pixels measure 297
    // mm.
    const int dotsPerMetre = qRound(zoom_ * ratio * 1000);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        report_.paintPage(painter, page_);
    }
    // Set only after painting. A painter opened on an image that already has a ratio scales its
    // coordinates by it, and the page would come out too large.
    image.setDevicePixelRatio(ratio);
    cached_ = image;
    cachedPage_ = page_;
    return cached_;
}
