/*
 * Lets the operator edit the boxes of a certificate template in millimetres beside a scaled
 * picture of the sheet. The dialog works on its own copy of the template: a changed number goes
 * through MeasureChanged, which converts it to the template's units and hands the whole copy to
 * the sheet view for repainting. The caller's template is overwritten only when adjust sees the
 * dialog accepted, whereas writing to a file takes the working copy as it stands, before any OK.
 * FitInto can be called again for another screen area and rebuilds the scrolling arrangement each
 * time.
 */
#include "register/TemplateAdjuster.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/Dispatch.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "register/CertificateRenderer.h"
#include "register/ScreenFit.h"
#include "register/ScreenRoom.h"
#include "register/WidgetModal.h"

namespace {

// Wished size of the dialog, and also the area assumed when no screen area is known.
constexpr QSize kDesignSize(1100, 560);

// The index order is shared with kMeasureCaptions, measureOf and setMeasure. The constructor
// relies on it too: indexes below 2 are positions, even ones run across the sheet and odd ones
// down it.
const char* const kMeasures[] = {"left", "top", "width", "height"};
const char* const kMeasureCaptions[] = {"左", "上", "宽", "高"};

// What the operator calls the value of each variable: the captions the editor
// shows beside its boxes.
QString captionOf(const QString& variable) {
    static const QHash<QString, QString> captions = {
        {QStringLiteral("LICENSE_NUM"), QStringLiteral("证号")},
        {QStringLiteral("CORP_NAME"), QStringLiteral("企业名称")},
        {QStringLiteral("REG_ADDRESS"), QStringLiteral("注册地址")},
        {QStringLiteral("CORPORATION"), QStringLiteral("法定代表人")},
        {QStringLiteral("PRINCIPAL"), QStringLiteral("企业负责人")},
        {QStringLiteral("QUALITY_PRINCIPAL"), QStringLiteral("质量负责人")},
        {QStringLiteral("STOREHOUSE_ADDRESS"), QStringLiteral("仓库地址")},
        {QStringLiteral("WORKING_SCOPE"), QStringLiteral("经营范围")},
        {QStringLiteral("MONITOR_ORG_NAME"), QStringLiteral("发证机关")},
        {QStringLiteral("LICENSE_END_DATE"), QStringLiteral("有效期至")},
        {QStringLiteral("LICENSE_DATE"), QStringLiteral("发证日期")}};
    // An unknown variable is shown under its own name, as the template spells it.
    return captions.value(variable.toUpper(), variable);
}

double measureOf(const QRectF& place, int measure) {
    switch (measure) {
        case 0:
            return place.left();
        case 1:
            return place.top();
        case 2:
            return place.width();
        default:
            return place.height();
    }
}

// Positions are moved, not set as edges, so the size survives: a box with left 10 and width 50
// moved to 20 ends at 70 and is still 50 wide. setLeft would shrink it to 40. Changing width or
// height keeps the top left corner in place.
void setMeasure(QRectF& place, int measure, double units) {
    switch (measure) {
        case 0:
            place.moveLeft(units);
            break;
        case 1:
            place.moveTop(units);
            break;
        case 2:
            place.setWidth(units);
            break;
        default:
            place.setHeight(units);
            break;
    }
}

}  // namespace

TemplateSheetView::TemplateSheetView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TemplateSheet"));
    setAccessibleName(QStringLiteral("纸张预览"));
    setMinimumSize(360, 260);
}

void TemplateSheetView::setTemplate(const CertificateTemplate& layout) {
    layout_ = layout;
    update();
}

void TemplateSheetView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    const QSizeF sheet = layout_.sheetSize();
    if (sheet.isEmpty()) return;
    // Pixels per template unit at full size. The painter is scaled down afterwards, so everything
    // drawn below is given in full-size pixels.
    const double perUnit = logicalDpiX() / ReportUnits::kPerInch;
    const QSizeF drawn = sheet * perUnit;
    // Leaves 8 pixels on each side and takes the smaller ratio, so the whole sheet fits
    // undistorted. In a 560 by 400 view, a sheet of 1000 by 700 gives 0.544 across and about 0.549
    // down; 0.544 is used, and the translation below centres the sheet at 8 and 9.6.
    const double scale = qMin((width() - 16) / drawn.width(), (height() - 16) / drawn.height());
    // A view 16 pixels wide or high, or less, leaves no room; a negative scale would draw the
    // sheet mirrored.
    if (scale <= 0) return;
    painter.translate((width() - drawn.width() * scale) / 2,
                      (height() - drawn.height() * scale) / 2);
    painter.scale(scale, scale);
    painter.fillRect(QRectF(QPointF(), drawn), Qt::white);

    CertificatePage names{layout_, {}};
    QPen outline(QColor(70, 130, 200));
    // A cosmetic pen keeps its width on screen whatever the painter's scale, so outlines don't
    // fade on a small view.
    outline.setCosmetic(true);
    painter.setPen(outline);
    for (const CertificateBox& box : layout_.boxes) {
        // One caption per box, in the order of the boxes, so that each text belongs to the box at
        // the same index.
        names.texts << captionOf(box.variable);
        const QRectF place = box.place;
        painter.drawRect(QRectF(place.topLeft() * perUnit, place.size() * perUnit));
    }
    CertificateRenderer::paint(painter, names);
}

TemplateAdjuster::TemplateAdjuster(const CertificateTemplate& layout, Certificate which,
                                   QWidget* parent)
    : QDialog(parent), layout_(layout), which_(which) {
    setObjectName(QStringLiteral("frmTemplateAdjuster"));
    setWindowTitle(QStringLiteral("调整证书模板 - 药品经营许可证") + layout_.title);
    setAccessibleName(windowTitle());

    auto* rows = new QWidget;
    auto* grid = new QGridLayout(rows);
    grid->addWidget(new QLabel(QStringLiteral("项目")), 0, 0);
    for (int measure = 0; measure < 4; ++measure)
        grid->addWidget(
            new QLabel(QString::fromUtf8(kMeasureCaptions[measure]) + QStringLiteral("（毫米）")),
            0, measure + 1);
    // The full sheet, printer margins included, gives the upper limits of the boxes below.
    const QSizeF sheetMm = layout_.pageLayout().fullRect(QPageLayout::Millimeter).size();
    for (int at = 0; at < layout_.boxes.size(); ++at) {
        const CertificateBox& box = layout_.boxes.at(at);
        auto* caption = new QLabel(captionOf(box.variable));
        caption->setToolTip(box.variable);
        grid->addWidget(caption, at + 1, 0);
        for (int measure = 0; measure < 4; ++measure) {
            auto* spin = new QDoubleSpinBox;
            spin->setObjectName(box.variable + QLatin1Char('_') +
                                QLatin1String(kMeasures[measure]));
            spin->setAccessibleName(captionOf(box.variable) +
                                    QString::fromUtf8(kMeasureCaptions[measure]));
            spin->setDecimals(1);
            spin->setSingleStep(0.1);
            spin->setSuffix(QStringLiteral(" mm"));
            // On a sheet of 210 by 297 mm, left runs from 0 to 210 and height from 0.1 to 297. The
            // lower limit of 0.1 keeps a box from losing its width or height altogether.
            const double extent = measure % 2 == 0 ? sheetMm.width() : sheetMm.height();
            spin->setRange(measure < 2 ? 0.0 : 0.1, extent);
            spin->setValue(ReportUnits::toMillimetres(measureOf(box.place, measure)));
            // valueChanged then waits until the entry is finished; otherwise typing 120 would pass
            // through 1 and 12 and redraw the sheet each time.
            spin->setKeyboardTracking(false);
            // Connected only after setValue, so filling in the rounded figure doesn't write it
            // back: a measure nobody touches keeps its exact units. The captured index stays right
            // only while the list of boxes keeps its size and order.
            connect(spin, &QDoubleSpinBox::valueChanged, this,
                    [this, at, measure](double value) { MeasureChanged(at, measure, value); });
            grid->addWidget(spin, at + 1, measure + 1);
        }
    }
    // The empty row below the last box takes the spare height, keeping the rows together at the
    // top.
    grid->setRowStretch(int(layout_.boxes.size()) + 1, 1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(rows);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(rows->sizeHint().width() + 24);

    sheet_ = new TemplateSheetView;
    sheet_->setTemplate(layout_);

    auto* buttons = new QDialogButtonBox;
    // Apart from OK and Cancel, on the left.
    auto* writeFile = new QPushButton(QStringLiteral("写入文件..."));
    // Push buttons in a dialog are auto-default, so Enter could otherwise press this one.
    writeFile->setAutoDefault(false);
    writeFile->setObjectName(QStringLiteral("btnWriteFile"));
    writeFile->setAccessibleName(QStringLiteral("写入文件"));
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setAccessibleName(QStringLiteral("确定"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setAccessibleName(QStringLiteral("取消"));
    connect(writeFile, &QPushButton::clicked, this, &TemplateAdjuster::btnWriteFileClick);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Kept as one widget so that FitInto can move it between the dialog's layout and a scroll
    // area.
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("pnlBody"));
    auto* body = new QHBoxLayout(body_);
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(scroll);
    body->addWidget(sheet_, 1);
    auto* whole = new QVBoxLayout(this);
    whole->addWidget(body_, 1);
    auto* foot = new QHBoxLayout;
    foot->addWidget(writeFile);
    foot->addStretch(1);
    foot->addWidget(buttons);
    whole->addLayout(foot);
    const ScreenRoom room = ScreenRoom::over(parent);
    FitInto(room.available.isEmpty() ? QRect(QPoint(), kDesignSize) : room.available, room.frame);
}

void TemplateAdjuster::FitInto(const QRect& available, const QMargins& frame) {
    auto* whole = static_cast<QVBoxLayout*>(layout());
    // Measured as the boxes and the sheet need it, without scrolling.
    if (auto* scroll = findChild<QScrollArea*>(QStringLiteral("scrBody"))) {
        // takeWidget hands body_ back before its scroll area is deleted, which would otherwise
        // delete body_ with it. Inserting it into the layout gives it a parent again.
        scroll->takeWidget();
        delete scroll;
        whole->insertWidget(0, body_, 1);
    }
    const ScreenFit fit = ScreenFit::of(kDesignSize, minimumSizeHint(), available, frame);
    if (fit.scrolls) {
        // The layout must let go of body_ before the scroll area adopts it; the scroll area then
        // takes its place above the buttons.
        whole->removeWidget(body_);
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("scrBody"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(body_);
        whole->insertWidget(0, scroll, 1);
    }
    resize(fit.size);
}

// On any result but Accepted the caller's template stays untouched.
bool TemplateAdjuster::adjust(CertificateTemplate& layout, Certificate which, QWidget* parent) {
    TemplateAdjuster adjuster(layout, which, parent);
    if (Modal::execDialog(adjuster) != QDialog::Accepted) return false;
    layout = adjuster.adjusted();
    return true;
}

void TemplateAdjuster::MeasureChanged(int box, int measure, double millimetres) {
    setMeasure(layout_.boxes[box].place, measure, ReportUnits::fromMillimetres(millimetres));
    sheet_->setTemplate(layout_);
}

void TemplateAdjuster::btnWriteFileClick() {
    Dispatch([this] {
        FileDialogRequest request;
        request.save = true;
        request.caption = QStringLiteral("写入证书模板");
        // The proposed path includes the file name, not just the folder.
        request.folder =
            TSystemInfo::instance().AppFolder() + CertificateTemplates::fileName(which_);
        request.filter = QStringLiteral("证书模板 (*.xml)");
        request.suffixFromFilter = true;
        QString path = Modal::chooseFile(request);
        if (path.isEmpty()) return;
        // A typed "new" becomes "new.xml", while a name that already has a suffix keeps it.
        if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".xml");
        CertificateTemplates::writeFile(layout_, path);
    });
}
