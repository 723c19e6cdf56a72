#pragma once

#include <QImage>
#include <QScrollArea>

class ListReport;

// One page of the printed list on a grey desk, painted when it is shown:
// nothing of the other pages is laid out. Zoomed to fit the width, the whole
// page or by a factor. The wheel turns the page once the page's end is in view.
class ListPageView : public QScrollArea {
    Q_OBJECT
public:
    explicit ListPageView(const ListReport& report, QWidget* parent = nullptr);

    int page() const { return page_; }
    void setPage(int page);
    // Screen pixels per millimetre of paper.
    double zoom() const { return zoom_; }

    void fitWidth();
    void fitPage();
    void zoomBy(double factor);

    // The page as painted at the zoom in force.
    QImage pageImage();

signals:
    void pageChanged(int page);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    class Sheet;
    enum class Fit { Width, Page, None };
    void applyFit();
    void setZoom(double zoom);

    const ListReport& report_;
    Sheet* sheet_;
    int page_ = 0;
    double zoom_ = 3;
    Fit fit_ = Fit::Page;
    QImage cached_;
    int cachedPage_ = -1;
};
