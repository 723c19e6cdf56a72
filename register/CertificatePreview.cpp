/*
 * Turns Qt's stock print preview into the certificate's own window. prepareAndShow() fills the
 * page, builds the printer and runs the dialog; the constructor gives the printer the template's
 * paper and rebuilds the toolbar. Screen, printer and PDF all go through
 * CertificateRenderer::print() with the same page_, so the three differ only in the device handed
 * over. The printer is shared by preview and print dialog and is not owned here, so it has to
 * outlive the window.
 */
#include "register/CertificatePreview.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSaveFile>
#include <QToolBar>

#include "core/Dispatch.h"
#include "core/Failure.h"
#include "core/SystemInfo.h"
#include "register/SaveTarget.h"
#include "register/WidgetModal.h"

namespace {

// Sets precision, not size: the renderer scales by the device's resolution. One report unit
// becomes 1200 / 91.6256, about 13.1 dots.
constexpr int kPdfResolution = 1200;

// Qt's own actions of the preview, by their untranslated text: what each is
// called here, or nothing for those hidden.
struct QtAction {
    // Must equal Qt's source text letter for letter, since it is the key for the translation
    // lookup in ArrangeActions().
    const char* text;
    const char* caption;  // UTF-8; null: hidden
};
constexpr QtAction kQtActions[] = {
    {"Next page", "下一页"},
    {"Previous page", "上一页"},
    {"First page", "第一页"},
    {"Last page", "最后一页"},
    {"Fit width", "适合宽度"},
    {"Fit page", "适合页面"},
    {"Zoom in", "放大"},
    {"Zoom out", "缩小"},
    {"Portrait", nullptr},
    {"Landscape", nullptr},
    {"Show single page", "单页"},
    {"Show facing pages", nullptr},
    {"Show overview of all pages", nullptr},
    {"Print", "打印..."},
    {"Page setup", nullptr},
};

// "打印..." becomes "打印", for tooltips and accessible names. Only three ASCII dots are cut; a text
// without them is just trimmed.
QString withoutEllipsis(QString text) {
    if (text.endsWith(QLatin1String("..."))) text.chop(3);
    return text.trimmed();
}

}  // namespace

CertificatePreview::CertificatePreview(CertificatePage page, QPrinter* printer, QWidget* parent)
    : QPrintPreviewDialog(printer, parent), page_(std::move(page)), printer_(printer) {
    setObjectName(QStringLiteral("frmCertificatePreview"));
    setWindowTitle(QStringLiteral("打印预览 - 药品经营许可证") + page_.layout.title);
    setAccessibleName(windowTitle());
    setWindowModality(Qt::ApplicationModal);
    // The printer gets its paper before the dialog is shown, so the first preview page is already
    // laid out on the template's sheet.
    printer_->setFullPage(true);
    printer_->setPageLayout(page_.layout.pageLayout());
    printer_->setDocName(QStringLiteral("药品经营许可证") + page_.layout.title);
    connect(this, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* target) {
        Dispatch([&] { CertificateRenderer::print(*target, page_); });
    });
    ArrangeActions();
    resize(1000, 720);
}

void CertificatePreview::ArrangeActions() {
    // The toolbar is built by the base class, so it is searched for rather than held. Without it
    // neither the PDF nor the close action would have a place, hence the Failure.
    auto* toolbar = findChild<QToolBar*>();
    if (!toolbar) throw Failure(QStringLiteral("打印预览没有工具栏"));
    for (QAction* action : toolbar->actions()) {
        if (action->isSeparator()) continue;
        for (const QtAction& known : kQtActions) {
            // Compared with the translation in force, so a match is found whether or not a Qt
            // translation is installed.
            if (action->text() != QCoreApplication::translate("QPrintPreviewDialog", known.text))
                continue;
            if (!known.caption) {
                // Disabling goes with hiding, so the action cannot be triggered by other means
                // either.
                action->setVisible(false);
                action->setEnabled(false);
            } else {
                action->setText(QString::fromUtf8(known.caption));
                action->setToolTip(withoutEllipsis(action->text()));
            }
            if (qstrcmp(known.text, "Print") == 0) {
                // Printing goes through the print dialog of the modal seam.
                disconnect(action, &QAction::triggered, this, nullptr);
                connect(action, &QAction::triggered, this, &CertificatePreview::PrintExecute);
            }
        }
    }
    toolbar->addSeparator();
    QAction* savePdf = toolbar->addAction(QStringLiteral("另存为 PDF..."));
    savePdf->setObjectName(QStringLiteral("actSaveAsPdf"));
    connect(savePdf, &QAction::triggered, this, &CertificatePreview::SaveAsPdfExecute);
    QAction* closing = toolbar->addAction(QStringLiteral("关闭"));
    closing->setObjectName(QStringLiteral("actClose"));
    connect(closing, &QAction::triggered, this, &QDialog::reject);

    const QString zoomName = QStringLiteral("缩放"), pageName = QStringLiteral("页码");
    // A second pass, after the two added actions, so that they get tooltips and accessible names
    // as well.
    for (QAction* action : toolbar->actions()) {
        if (action->isSeparator()) continue;
        QWidget* widget = toolbar->widgetForAction(action);
        QString name = withoutEllipsis(action->text());
        // The zoom box and the page number are widgets without a text.
        if (name.isEmpty()) name = qobject_cast<QComboBox*>(widget) ? zoomName : pageName;
        action->setToolTip(name);
        if (widget) widget->setAccessibleName(name);
    }
    // The edit inside an editable combo box is a widget of its own and needs its own name; its
    // parent tells the zoom box from the page number.
    for (auto* edit : toolbar->findChildren<QLineEdit*>())
        edit->setAccessibleName(qobject_cast<QComboBox*>(edit->parentWidget()) ? zoomName
                                                                               : pageName);
    if (auto* view = findChild<QPrintPreviewWidget*>())
        view->setAccessibleName(QStringLiteral("证书预览"));
}

void CertificatePreview::prepareAndShow(const CertificateTemplate& layout,
                                        const CertificateValueHandler& handler, QWidget* parent) {
    CertificatePage page = prepareCertificate(layout, handler);
    // Declared before the preview and so destroyed after it, as the preview keeps a pointer to it.
    QPrinter printer(QPrinter::HighResolution);
    CertificatePreview preview(std::move(page), &printer, parent);
    Modal::execDialog(preview);
}

void CertificatePreview::PrintExecute() {
    Dispatch([this] {
        // The dialog works on printer_ itself, so the operator's choices are in force when print()
        // runs below.
        QPrintDialog dialog(printer_, this);
        dialog.setWindowTitle(QStringLiteral("打印"));
        dialog.setOptions(QAbstractPrintDialog::PrintToFile);
        if (Modal::execDialog(dialog) != QDialog::Accepted) return;
        CertificateRenderer::print(*printer_, page_);
    });
}

void CertificatePreview::SaveAsPdfExecute() {
    Dispatch([this] {
        const QString path = SaveTarget::choosePdf();
        // An empty path ends the command quietly, with no file touched.
        if (path.isEmpty()) return;

        const auto cannotWrite = [&](const QSaveFile& file) {
            return Failure(QStringLiteral("无法写入文件“%1”：%2")
                               .arg(QDir::toNativeSeparators(path), file.errorString()));
        };
        // Writes to a temporary file that replaces the target only at commit(). A Failure while
        // painting leaves an existing PDF as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) throw cannotWrite(file);
        {
            // The inner block destroys the writer before commit() closes the file it writes to.
            QPdfWriter pdf(&file);
            pdf.setResolution(kPdfResolution);
            pdf.setTitle(QStringLiteral("药品经营许可证") + page_.layout.title);
            pdf.setCreator(QStringLiteral("Pelvaris"));
            CertificateRenderer::print(pdf, page_);
        }
        if (!file.commit()) throw cannotWrite(file);
    });
}
