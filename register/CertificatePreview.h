#pragma once

#include <QPrintPreviewDialog>

#include "register/CertificateRenderer.h"

class QPrinter;

// The preview of one prepared certificate, from which the operator prints it
// (through the print dialog, onto the printer given) or saves it as PDF on
// the same paper. What would change the template's paper is not offered.
class CertificatePreview : public QPrintPreviewDialog {
    Q_OBJECT
public:
    CertificatePreview(CertificatePage page, QPrinter* printer, QWidget* parent = nullptr);

    // Prepares the certificate from the handler and shows it modally; a value
    // that cannot be given stops it before anything is shown.
    static void prepareAndShow(const CertificateTemplate& layout,
                               const CertificateValueHandler& handler, QWidget* parent);

    const CertificatePage& page() const { return page_; }

public slots:
    void PrintExecute();
    void SaveAsPdfExecute();

private:
    void ArrangeActions();

    CertificatePage page_;
    QPrinter* printer_;
};
