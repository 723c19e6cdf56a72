#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>

#include "register/CertificateTemplate.h"

class QPagedPaintDevice;
class QPainter;
class QVariant;

// A certificate ready to print: its template and the text of each box, in
// the template's order.
struct CertificatePage {
    CertificateTemplate layout;
    QStringList texts;
};

// Gives the value of a variable, or leaves it unset for no value.
using CertificateValueHandler = std::function<void(const QString& variable, QVariant& value)>;

// Fills every box from the handler. A failure of the handler stops the
// preparation and reaches the caller.
CertificatePage prepareCertificate(const CertificateTemplate& layout,
                                   const CertificateValueHandler& handler);

// Paints certificates: black regular text in transparent boxes without a
// frame, left aligned, 2 units in from the left and 1 unit down from the
// top, lines one em plus 2 units apart, wrapped within the box (between CJK
// characters, and anywhere in a Latin run too long for a line), a new line at
// each CR LF. A middle box centres its block; one taller than its box starts
// as a top box does. Nothing is drawn outside a box.
namespace CertificateRenderer {

QFont font(const CertificateTemplate& layout);

// Paints onto a painter whose origin is the sheet's top-left corner, at the
// resolution of the painter's device.
void paint(QPainter& painter, const CertificatePage& page);

// Gives the device the template's paper and paints the one page, the boxes
// placed from the sheet's corner whatever the margins. Failure when the
// device takes neither the paper nor the painting.
void print(QPagedPaintDevice& device, const CertificatePage& page);

}  // namespace CertificateRenderer
