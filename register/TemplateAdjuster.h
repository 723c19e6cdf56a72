#pragma once

#include <QDialog>
#include <QList>
#include <QWidget>

#include "register/CertificateTemplate.h"

class QDoubleSpinBox;
class QMargins;

// The sheet of a template drawn small: every box outlined, the editor's
// caption of its value inside, set as the certificate would print it.
class TemplateSheetView : public QWidget {
    Q_OBJECT
public:
    explicit TemplateSheetView(QWidget* parent = nullptr);
    void setTemplate(const CertificateTemplate& layout);
    QSize sizeHint() const override { return {560, 400}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CertificateTemplate layout_;
};

// Lets the operator fit a certificate template to the printer: left, top,
// width and height of each box in millimetres, with the sheet beside them.
// OK keeps the changes for the later prints of the open editor; the template
// can also be written to a file, which beside the executable replaces the
// built-in one.
class TemplateAdjuster : public QDialog {
    Q_OBJECT
public:
    TemplateAdjuster(const CertificateTemplate& layout, Certificate which,
                     QWidget* parent = nullptr);

    // Shows the adjuster modally; OK applies the changes to the template.
    static bool adjust(CertificateTemplate& layout, Certificate which, QWidget* parent);

    const CertificateTemplate& adjusted() const { return layout_; }

    // Sizes the adjuster for a screen's `available` area, with the window
    // manager's `frame` around it: at most its design size, and where even
    // its smallest does not fit, with the boxes and the sheet scrolling above
    // the buttons.
    void FitInto(const QRect& available, const QMargins& frame);

public slots:
    void btnWriteFileClick();

private:
    // One of the four measures of a box changed.
    void MeasureChanged(int box, int measure, double millimetres);

    CertificateTemplate layout_;
    Certificate which_;
    TemplateSheetView* sheet_;
    // The boxes and the sheet.
    QWidget* body_;
};
