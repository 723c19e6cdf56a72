#pragma once

#include <QList>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QString>
#include <QStringList>

#include "core/Failure.h"

class QIODevice;

// Positions on a certificate are given in report units of 1/91.6256 inch
// (about 0.2772 mm), measured from the sheet's top-left corner.
namespace ReportUnits {

inline constexpr double kPerInch = 91.6256;
inline double toMillimetres(double units) { return units * 25.4 / kPerInch; }
inline double fromMillimetres(double millimetres) { return millimetres * kPerInch / 25.4; }

}  // namespace ReportUnits

// One value on the sheet: the variable it shows, its place in report units,
// and whether its text starts at the top or is centred vertically.
struct CertificateBox {
    enum class Vertical { Top, Middle };

    QString variable;
    QRectF place;
    Vertical vertical = Vertical::Top;
};

// A certificate printed onto pre-printed stock: one page of boxes holding
// only the values.
struct CertificateTemplate {
    QString name;   // frReportZB, frReportFB
    QString title;  // 正本, 副本
    QPageSize paper;
    QPageLayout::Orientation orientation = QPageLayout::Landscape;
    QMarginsF marginsMm;
    QStringList fontFamilies;
    double fontPoints = 12;
    QList<CertificateBox> boxes;

    // The paper with its margins, in full-page mode: the boxes are placed
    // from the sheet's corner, not from the margins.
    QPageLayout pageLayout() const;
    // The sheet's size in report units.
    QSizeF sheetSize() const;
};

// A template file that cannot be read; the text says what and where.
class TemplateFormatError : public Failure {
public:
    using Failure::Failure;
};

// The template file format: an XML document of its own, see assets/.
CertificateTemplate readCertificateTemplate(const QByteArray& xml);
QByteArray writeCertificateTemplate(const CertificateTemplate& layout);

enum class Certificate { Original, Duplicate };

namespace CertificateTemplates {

// The name of the template file, built in and beside the executable alike.
QString fileName(Certificate which);
CertificateTemplate builtIn(Certificate which);
// A template file of the same name beside the executable replaces the built-in
// template. One that cannot be read is reported, naming the file, and the
// built-in template is used.
CertificateTemplate load(Certificate which);
// Reads a template file; TemplateFormatError names the file.
CertificateTemplate readFile(const QString& path);
// Writes the template to the file as a whole or not at all (Failure).
void writeFile(const CertificateTemplate& layout, const QString& path);

}  // namespace CertificateTemplates
