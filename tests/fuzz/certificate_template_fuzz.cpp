// A certificate template read from any bytes: one that is read is written
// and read back the same, and paints onto a small page.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>

#include "register/CertificateRenderer.h"
#include "register/CertificateTemplate.h"

namespace {

// abort() rather than an exception, so the catch in the fuzz entry point cannot swallow a
// difference.
[[noreturn]] void mismatch(const char* what) {
    std::fprintf(stderr, "written template reads back with another %s\n", what);
    std::abort();
}

// Writes the template, reads it back and compares field by field; the first difference ends the
// process.
void checkRoundTrip(const CertificateTemplate& layout) {
    const CertificateTemplate back = readCertificateTemplate(writeCertificateTemplate(layout));
    if (back.name != layout.name || back.title != layout.title) mismatch("name");
    if (back.paper.id() != layout.paper.id() || back.orientation != layout.orientation)
        mismatch("paper");
    if (back.marginsMm != layout.marginsMm) mismatch("margin");
    if (back.fontFamilies != layout.fontFamilies || back.fontPoints != layout.fontPoints)
        mismatch("font");
    // Sizes are compared before the loop, because at() needs an index valid in both lists.
    if (back.boxes.size() != layout.boxes.size()) mismatch("number of boxes");
    for (qsizetype at = 0; at < back.boxes.size(); ++at) {
        const CertificateBox& was = layout.boxes.at(at);
        const CertificateBox& is = back.boxes.at(at);
        if (is.variable != was.variable || is.place != was.place || is.vertical != was.vertical)
            mismatch("box");
    }
}

void paint(const CertificateTemplate& layout) {
    CertificatePage page{layout, {}};
    // A box with variable "ab" gets "ab", a CRLF and "ababab", so the painter meets a line break
    // and a longer second line.
    for (const CertificateBox& box : layout.boxes)
        page.texts << box.variable + QStringLiteral("\r\n") + box.variable.repeated(3);
    // 24 dots per inch keeps the page small.
    const QSizeF inches = layout.pageLayout().fullRect(QPageLayout::Inch).size();
    // An A4 page of about 8.27 by 11.69 inches becomes roughly 198 by 281 pixels.
    QImage image((inches * 24).toSize(), QImage::Format_Grayscale8);
    // 24 dots per inch divided by 0.0254 metres is about 945 dots per metre, which matches the
    // image size above.
    image.setDotsPerMeterX(945);
    image.setDotsPerMeterY(945);
    image.fill(Qt::white);
    QPainter painter(&image);
    CertificateRenderer::paint(painter, page);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Must come before the application object, which picks its platform plugin when built; the 0
    // keeps a value already set outside.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Static, so it lives through all inputs; painting text needs a QGuiApplication.
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const CertificateTemplate layout = readCertificateTemplate(
            QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        checkRoundTrip(layout);
        paint(layout);
    } catch (const TemplateFormatError&) {
    }
    return 0;
}
