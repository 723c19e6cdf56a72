/*
 * Builds the preview window for a ListReport: a toolbar above a ListPageView, with printing and
 * saving as PDF. Page commands pass through showPage, and the view decides which page is really
 * shown. The page box follows the view with its signals blocked, so the two never call each other
 * in a circle. Pages count from 0 in the view and from 1 in the box.
 */
#include "register/ListPreview.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

#include <map>

#include "core/Dispatch.h"
#include "core/SystemInfo.h"
#include "register/ImportProgress.h"
#include "register/ListPageView.h"
#include "register/ListReport.h"
#include "register/SaveTarget.h"
#include "register/WidgetModal.h"

namespace {

constexpr double kZoomStep = 1.25;

// The icons of the certificates' preview, taken from Qt's own preview by the
// untranslated texts of its actions.
QIcon previewIcon(const char* qtText) {
    // Filled on the first call and kept, so Qt's preview dialog is built only once and never
    // shown. Without a toolbar in it the map stays empty.
    static const std::map<QString, QIcon> icons = [] {
        std::map<QString, QIcon> found;
        QPrinter printer;
        QPrintPreviewDialog qtPreview(&printer);
        if (auto* toolbar = qtPreview.findChild<QToolBar*>())
            for (QAction* action : toolbar->actions()) found[action->text()] = action->icon();
        return found;
    }();
    // The actions' texts are already translated when they become keys, so the lookup translates in
    // the same context. A text that is not found gives an empty icon, and the button still has its
    // caption.
    const auto at = icons.find(QCoreApplication::translate("QPrintPreviewDialog", qtText));
    return at == icons.end() ? QIcon() : at->second;
}

}  // namespace

ListPreview::ListPreview(const ListReport& report, QWidget* parent)
    : QDialog(parent), report_(report), printer_(QPrinter::HighResolution) {
    setObjectName(QStringLiteral("frmListPreview"));
    setWindowTitle(QStringLiteral("打印预览 - ") + report_.title());
    setAccessibleName(windowTitle());
    setWindowModality(Qt::ApplicationModal);
    printer_.setFullPage(true);
    printer_.setPageLayout(ListReport::pageLayout());
    printer_.setDocName(report_.title());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    view_ = new ListPageView(report_, this);
    view_->setObjectName(QStringLiteral("pvwList"));
    view_->setAccessibleName(QStringLiteral("列表预览"));
    // Called before the view joins the layout, which puts the toolbar on top. It also creates
    // pageBox_, which the connection below uses.
    buildToolbar();
    column->addWidget(view_, 1);
    connect(view_, &ListPageView::pageChanged, this, [this](int page) {
        // The page may have been turned by the wheel. Unblocked, setting the box would call
        // showPage again.
        const QSignalBlocker quiet(pageBox_);
        pageBox_->setValue(page + 1);
    });

    QSize size(1000, 720);
    // Width and height are limited separately: a free screen area of 1366 by 728 gives a window of
    // 1000 by 655. Without a screen the size stays 1000 by 720.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    resize(size);
}

void ListPreview::buildToolbar() {
    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("tbrPreview"));
    layout()->addWidget(toolbar);
    // Adds one button and names it. The handler may be a lambda or a member function, and an empty
    // key leaves the action without a shortcut.
    const auto add = [&](const char* name, const char* caption, const char* qtText,
                         const QKeySequence& key, auto handler) {
        QAction* action = toolbar->addAction(previewIcon(qtText), QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        // text() returns a copy, so the dots go from the tooltip only and the caption keeps them.
        action->setToolTip(action->text().remove(QStringLiteral("...")));
        if (!key.isEmpty()) action->setShortcut(key);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    add("actFirstPage", "第一页", "First page", Qt::Key_Home, [this] { showPage(0); });
    add("actPreviousPage", "上一页", "Previous page", Qt::Key_PageUp,
        [this] { showPage(currentPage() - 1); });

    pageBox_ = new QSpinBox(toolbar);
    pageBox_->setObjectName(QStringLiteral("edtPage"));
    pageBox_->setAccessibleName(QStringLiteral("页码"));
    pageBox_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    pageBox_->setAlignment(Qt::AlignRight);
    // Set before the connection below: raising the box's initial 0 to 1 emits valueChanged, which
    // would already call showPage.
    pageBox_->setRange(1, report_.pageCount());
    // The value is reported when typing is finished, so entering 12 does not show page 1 on the
    // way.
    pageBox_->setKeyboardTracking(false);
    connect(pageBox_, &QSpinBox::valueChanged, this, [this](int page) { showPage(page - 1); });
    toolbar->addWidget(pageBox_);
    pagesLabel_ = new QLabel(QStringLiteral(" / 共 %1 页 ").arg(report_.pageCount()), toolbar);
    pagesLabel_->setObjectName(QStringLiteral("lblPages"));
    toolbar->addWidget(pagesLabel_);

    add("actNextPage", "下一页", "Next page", Qt::Key_PageDown,
        [this] { showPage(currentPage() + 1); });
    add("actLastPage", "最后一页", "Last page", Qt::Key_End,
        [this] { showPage(report_.pageCount() - 1); });
    toolbar->addSeparator();
    add("actFitWidth", "适合宽度", "Fit width", {}, [this] { view_->fitWidth(); });
    add("actFitPage", "适合页面", "Fit page", {}, [this] { view_->fitPage(); });
    add("actZoomIn", "放大", "Zoom in", QKeySequence::ZoomIn, [this] { view_->zoomBy(kZoomStep); });
    // The inverse factor, 0.8, so that one step in and one step out return to the same zoom,
    // unless the view's limits cut one of them short.
    add("actZoomOut", "缩小", "Zoom out", QKeySequence::ZoomOut,
        [this] { view_->zoomBy(1 / kZoomStep); });
    toolbar->addSeparator();
    add("actPrint", "打印...", "Print", {}, &ListPreview::PrintExecute);
    toolbar->addSeparator();
    add("actSaveAsPdf", "另存为 PDF...", "", {}, &ListPreview::SaveAsPdfExecute);
    add("actClose", "关闭", "", {}, &QDialog::reject);
}

int ListPreview::currentPage() const { return view_->page(); }

// Takes a page counted from 0 that may be out of range, since the previous and next buttons do not
// check. On the first of 5 pages, "previous" asks for -1 and the view stays on 0. It then emits no
// pageChanged, so the box is set here from the page really shown.
void ListPreview::showPage(int page) {
    view_->setPage(page);
    // A page number past the end shows the last page: the box says so.
    const QSignalBlocker quiet(pageBox_);
    pageBox_->setValue(view_->page() + 1);
}

void ListPreview::PrintExecute() {
    Dispatch([this] {
        // Works on the window's own printer, so the settings chosen are still there at the next
        // print from this window.
        QPrintDialog dialog(&printer_, this);
        dialog.setWindowTitle(QStringLiteral("打印"));
        // Replaces the whole set of options: printing to a file is offered, while a page range or
        // a selection is not.
        dialog.setOptions(QAbstractPrintDialog::PrintToFile);
        if (Modal::execDialog(dialog) != QDialog::Accepted) return;
        // Created only after the print dialog was accepted, and alive until the lambda ends, so it
        // outlasts the print call that reports to it.
        TfrmImportProgress progress(this);
        progress.setHeadline(QStringLiteral("正在打印，请稍候..."));
        progress.ShowNow();
        // Printed into a file, an abort leaves no part of it.
        if (!report_.print(printer_, progress) && !printer_.outputFileName().isEmpty())
            QFile::remove(printer_.outputFileName());
    });
}

void ListPreview::SaveAsPdfExecute() {
    Dispatch([this] {
        const QString path = SaveTarget::choosePdf();
        // An empty path ends the command before a progress window opens or anything is written.
        if (path.isEmpty()) return;
        TfrmImportProgress progress(this);
        progress.setHeadline(QStringLiteral("正在保存 PDF，请稍候..."));
        progress.ShowNow();
        // The report gets only the path and the progress window, not printer_, so choices made in
        // the print dialog do not reach the PDF.
        report_.writePdf(path, progress);
    });
}
