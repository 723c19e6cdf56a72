// Certificate printing from the licence editor: the two print buttons, the
// value handler and the adjustment of the templates.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVariant>

#include "core/Dispatch.h"
#include "register/CertificatePreview.h"
#include "register/CertificateValues.h"
#include "register/InfoBaseForm.h"
#include "register/TemplateAdjuster.h"

// No value is gathered beforehand: the preview gets a callback that reads the boxes when it is
// called, so typed text prints without having been saved.
void TfrmInfoBaseForm::btnPrint_zbClick() {
    Dispatch([this] {
        CertificatePreview::prepareAndShow(
            frReportZB,
            [this](const QString& name, QVariant& value) { frReportZBGetValue(name, value); },
            this);
    });
}

// Both certificates share one value handler; only the template differs, so a variable added to
// frReportZBGetValue serves both.
void TfrmInfoBaseForm::btnPrint_fbClick() {
    Dispatch([this] {
        CertificatePreview::prepareAndShow(
            frReportFB,
            [this](const QString& name, QVariant& value) { frReportZBGetValue(name, value); },
            this);
    });
}

void TfrmInfoBaseForm::frReportZBGetValue(const QString& parName, QVariant& parValue) {
    auto is = [&parName](const char* name) {
        return parName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    // The variable name is matched with the box's objectName, so renaming one of these boxes
    // breaks the template variable of that name.
    for (const QLineEdit* box : {CORP_NAME, REG_ADDRESS, CORPORATION, PRINCIPAL, QUALITY_PRINCIPAL,
                                 LICENSE_NUM, MONITOR_ORG_NAME}) {
        if (parName.compare(box->objectName(), Qt::CaseInsensitive) == 0) {
            parValue = box->text();
            return;
        }
    }
    // These two are composed from several boxes or lines instead of copied. Another name falls
    // through with parValue untouched.
    if (is("STOREHOUSE_ADDRESS"))
        parValue = CertificateValues::storehouse(
            {STOREHOUSE_ADDRESS_1->text(), STOREHOUSE_ADDRESS_2->text(),
             STOREHOUSE_ADDRESS_3->text(), STOREHOUSE_ADDRESS_4->text()});
    else if (is("WORKING_SCOPE"))
        parValue = CertificateValues::scope(MemoText(WORKING_SCOPE));
}

// FormKeyUp passes on F2 and F3 alone, which is why the else branch can stand for F3.
void TfrmInfoBaseForm::AdjustTemplate(int key) {
    if (key == Qt::Key_F2)
        TemplateAdjuster::adjust(frReportZB, Certificate::Original, this);
    else
        TemplateAdjuster::adjust(frReportFB, Certificate::Duplicate, this);
}
