/*
 * Reads, checks and writes the XML templates that place the certificate's values on the sheet.
 * load() picks a file beside the executable or the built-in resource, and both go through
 * readFile() and then Reader, so they meet the same checks. Reader fills one CertificateTemplate
 * while walking the document once and throws TemplateFormatError at the first thing it does not
 * accept; readFile() adds the file's name to that message. writeCertificateTemplate() produces the
 * same elements and attributes that Reader expects, so the two have to be changed together.
 */
#include "register/CertificateTemplate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

#include "core/Share.h"
#include "core/SystemInfo.h"

namespace {

// Larger files are not templates.
constexpr qint64 kMaxFileSize = 1 << 20;
// No sheet is larger than this, in report units or millimetres.
constexpr double kMaxExtent = 5000;
// Each box is a row of the adjuster; a certificate has a dozen.
constexpr qsizetype kMaxBoxes = 200;

// Ties the text of the paper's size attribute to Qt's page size, for reading and writing alike.
struct PaperName {
    const char* name;
    QPageSize::PageSizeId id;
};
// B4 and B5 are the ISO sizes (B4: 353 x 250 mm), not the JIS ones.
constexpr PaperName kPapers[] = {{"A3", QPageSize::A3},
                                 {"A4", QPageSize::A4},
                                 {"A5", QPageSize::A5},
                                 {"B4", QPageSize::B4},
                                 {"B5", QPageSize::B5}};

// Empty for a paper that is not in the table. A template from Reader has one of these sizes, as
// readPaper() takes no other.
QString paperName(const QPageSize& paper) {
    for (const PaperName& known : kPapers)
        if (paper.id() == known.id) return QString::fromLatin1(known.name);
    return QString();
}

// The shortest text that reads back as the same number.
QString number(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

// Serves for one document. Each of readCertificate(), readPaper(), readFont() and readBox() starts
// with xml_ on its start element and leaves it on the matching end element; the loops over child
// elements depend on that.
class Reader {
public:
    explicit Reader(const QByteArray& xml) : xml_(xml) {}

    CertificateTemplate read() {
        // Sees only what lies outside the root element, because readCertificate() consumes
        // everything within it.
        while (!xml_.atEnd()) {
            const auto token = xml_.readNext();
            // A document type declaration stands before the root, so it is refused here before any
            // element is read.
            if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
                fail(QStringLiteral("不接受文档类型声明和实体"));
            if (token == QXmlStreamReader::StartElement) {
                if (xml_.name() != QLatin1String("certificate"))
                    fail(QStringLiteral("根元素应为 certificate"));
                readCertificate();
            }
        }
        // An XML error also ends the loop above, so it has to be told apart from a proper end.
        if (xml_.hasError()) fail(xml_.errorString());
        if (!seenRoot_) fail(QStringLiteral("没有 certificate 元素"));
        return layout_;
    }

private:
    // Does not return, so callers need no way out after it. The line number is where the reader
    // stands now, which for an element spread over several lines may be below its start.
    [[noreturn]] void fail(const QString& what) {
        throw TemplateFormatError(QStringLiteral("第 %1 行：%2").arg(xml_.lineNumber()).arg(what));
    }

    // Reads from the current start element, so it must be called before xml_ moves on to a child
    // or the end. A missing or empty attribute fails when required; otherwise a missing one gives
    // an empty string.
    QString text(const char* attribute, bool required = true) {
        const auto value = xml_.attributes().value(QLatin1String(attribute));
        if (required && value.isEmpty())
            fail(QStringLiteral("%1 缺少 %2")
                     .arg(xml_.name().toString(), QString::fromLatin1(attribute)));
        return value.toString().trimmed();
    }

    // Accepts numbers from least to kMaxExtent, with least itself only if leastAllowed. With least
    // 0, a left of 0 passes but a width of 0 fails; 5000 passes and 5000.5 does not.
    double value(const char* attribute, double least, bool leastAllowed) {
        bool ok = false;
        const double read = text(attribute).toDouble(&ok);
        // NaN compares false with everything and would slip through the range tests, so isfinite()
        // has to rule it out.
        if (!ok || !std::isfinite(read) || read < least || (!leastAllowed && read == least) ||
            read > kMaxExtent)
            fail(QStringLiteral("%1 的 %2 不是合适的数值")
                     .arg(xml_.name().toString(), QString::fromLatin1(attribute)));
        return read;
    }

    // Children may come in any order. Paper and font must each appear; boxes are optional and keep
    // the order of the file, which is also the order of a page's texts.
    void readCertificate() {
        if (seenRoot_) fail(QStringLiteral("只能有一个 certificate 元素"));
        seenRoot_ = true;
        layout_.name = text("name");
        layout_.title = text("title", false);
        bool seenPaper = false, seenFont = false;
        // Stops at the closing tag but also at an XML error, hence the check after the loop.
        // Without it, a damaged file could be reported as lacking its paper or font.
        while (xml_.readNextStartElement()) {
            if (xml_.name() == QLatin1String("paper")) {
                readPaper();
                seenPaper = true;
            } else if (xml_.name() == QLatin1String("font")) {
                readFont();
                seenFont = true;
            } else if (xml_.name() == QLatin1String("box")) {
                readBox();
            } else {
                // Unknown elements are refused, not skipped, so a misspelt box does not vanish
                // unnoticed from the print.
                fail(QStringLiteral("不认识的元素 %1").arg(xml_.name().toString()));
            }
        }
        if (xml_.hasError()) fail(xml_.errorString());
        if (!seenPaper) fail(QStringLiteral("没有 paper 元素"));
        if (!seenFont) fail(QStringLiteral("没有 font 元素"));
    }

    void readPaper() {
        const QString size = text("size");
        // The size matches in either case, "a4" as well as "A4"; the orientation below must be in
        // lower case.
        for (const PaperName& known : kPapers)
            if (size.compare(QLatin1String(known.name), Qt::CaseInsensitive) == 0)
                layout_.paper = QPageSize(known.id);
        if (!layout_.paper.isValid()) fail(QStringLiteral("不认识的纸张 %1").arg(size));
        const QString orientation = text("orientation");
        if (orientation == QLatin1String("landscape"))
            layout_.orientation = QPageLayout::Landscape;
        else if (orientation == QLatin1String("portrait"))
            layout_.orientation = QPageLayout::Portrait;
        else
            fail(QStringLiteral("orientation 应为 landscape 或 portrait"));
        const double left = value("margin-left", 0, true), top = value("margin-top", 0, true),
                     right = value("margin-right", 0, true),
                     bottom = value("margin-bottom", 0, true);
        layout_.marginsMm = QMarginsF(left, top, right, bottom);
        const QSizeF sheet = layout_.paper.size(QPageSize::Millimeter);
        if (left + right >= sheet.width() || top + bottom >= sheet.height())
            fail(QStringLiteral("页边距比纸张还大"));
        // Moves to the end of the element, so that the caller's loop goes on with the next sibling
        // instead of a child.
        xml_.skipCurrentElement();
    }

    void readFont() {
        // Together with the next line this allows 1 to 200 points, a tighter limit than value()
        // sets by itself.
        layout_.fontPoints = value("size", 1, true);
        if (layout_.fontPoints > 200) fail(QStringLiteral("font 的 size 太大"));
        // Starts the list afresh, so families of an earlier font element are not mixed in.
        layout_.fontFamilies.clear();
        while (xml_.readNextStartElement()) {
            if (xml_.name() != QLatin1String("family"))
                fail(QStringLiteral("font 里只能有 family 元素"));
            // Leaves the reader on the family's end tag, ready for the next one. The families keep
            // the order of the file.
            const QString family = xml_.readElementText().trimmed();
            if (family.isEmpty()) fail(QStringLiteral("family 是空的"));
            layout_.fontFamilies << family;
        }
        if (layout_.fontFamilies.isEmpty()) fail(QStringLiteral("font 里没有 family"));
    }

    void readBox() {
        // Tested before the box is added: the 200th box is still taken and the 201st fails.
        if (layout_.boxes.size() == kMaxBoxes) fail(QStringLiteral("box 太多"));
        CertificateBox box;
        box.variable = text("variable");
        // Left and top may be 0, at the sheet's edge, while width and height must be greater than
        // 0.
        box.place = QRectF(value("left", 0, true), value("top", 0, true), value("width", 0, false),
                           value("height", 0, false));
        const QString vertical = text("vertical");
        if (vertical == QLatin1String("top"))
            box.vertical = CertificateBox::Vertical::Top;
        else if (vertical == QLatin1String("middle"))
            box.vertical = CertificateBox::Vertical::Middle;
        else
            fail(QStringLiteral("vertical 应为 top 或 middle"));
        layout_.boxes << box;
        xml_.skipCurrentElement();
    }

    QXmlStreamReader xml_;
    CertificateTemplate layout_;
    bool seenRoot_ = false;
};

// The original's template is thus ":/assets/certificate-original.xml", a path into Qt's resources
// that QFile opens like any other.
QString builtInPath(Certificate which) {
    return QStringLiteral(":/assets/") + CertificateTemplates::fileName(which);
}

}  // namespace

QPageLayout CertificateTemplate::pageLayout() const {
    QPageLayout layout(paper, orientation, marginsMm, QPageLayout::Millimeter);
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

// The full rectangle follows the orientation. A4 landscape is about 11.69 by 8.27 inches, which
// makes about 1071 by 758 units.
QSizeF CertificateTemplate::sheetSize() const {
    const QSizeF inches = pageLayout().fullRect(QPageLayout::Inch).size();
    return inches * ReportUnits::kPerInch;
}

CertificateTemplate readCertificateTemplate(const QByteArray& xml) { return Reader(xml).read(); }

// The result depends only on the template. Numbers go through number(), so reading the file back
// gives the same values without rounding.
QByteArray writeCertificateTemplate(const CertificateTemplate& layout) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeComment(
        QStringLiteral(" 证书模板。框的位置和大小以 1/91.6256 英寸为单位，从纸张左上角量起；"
                       "页边距以毫米为单位。 "));
    xml.writeStartElement(QStringLiteral("certificate"));
    xml.writeAttribute(QStringLiteral("name"), layout.name);
    // Left out when empty, as the reader takes a missing title for an empty one.
    if (!layout.title.isEmpty()) xml.writeAttribute(QStringLiteral("title"), layout.title);

    // Attributes written next still belong to this element; it is closed when the following
    // element begins.
    xml.writeEmptyElement(QStringLiteral("paper"));
    xml.writeAttribute(QStringLiteral("size"), paperName(layout.paper));
    xml.writeAttribute(QStringLiteral("orientation"), layout.orientation == QPageLayout::Landscape
                                                          ? QStringLiteral("landscape")
                                                          : QStringLiteral("portrait"));
    xml.writeAttribute(QStringLiteral("margin-left"), number(layout.marginsMm.left()));
    xml.writeAttribute(QStringLiteral("margin-top"), number(layout.marginsMm.top()));
    xml.writeAttribute(QStringLiteral("margin-right"), number(layout.marginsMm.right()));
    xml.writeAttribute(QStringLiteral("margin-bottom"), number(layout.marginsMm.bottom()));

    xml.writeStartElement(QStringLiteral("font"));
    xml.writeAttribute(QStringLiteral("size"), number(layout.fontPoints));
    for (const QString& family : layout.fontFamilies)
        xml.writeTextElement(QStringLiteral("family"), family);
    xml.writeEndElement();

    for (const CertificateBox& box : layout.boxes) {
        xml.writeEmptyElement(QStringLiteral("box"));
        xml.writeAttribute(QStringLiteral("variable"), box.variable);
        xml.writeAttribute(QStringLiteral("left"), number(box.place.left()));
        xml.writeAttribute(QStringLiteral("top"), number(box.place.top()));
        xml.writeAttribute(QStringLiteral("width"), number(box.place.width()));
        xml.writeAttribute(QStringLiteral("height"), number(box.place.height()));
        xml.writeAttribute(QStringLiteral("vertical"),
                           box.vertical == CertificateBox::Vertical::Middle
                               ? QStringLiteral("middle")
                               : QStringLiteral("top"));
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

namespace CertificateTemplates {

QString fileName(Certificate which) {
    return which == Certificate::Original ? QStringLiteral("certificate-original.xml")
                                          : QStringLiteral("certificate-duplicate.xml");
}

// Has no further fallback: a built-in template that cannot be read ends in a TemplateFormatError
// for the caller.
CertificateTemplate builtIn(Certificate which) { return readFile(builtInPath(which)); }

CertificateTemplate readFile(const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TemplateFormatError(
            QStringLiteral("无法打开证书模板文件“%1”：%2").arg(shown, file.errorString()));
    if (file.size() > kMaxFileSize)
        throw TemplateFormatError(QStringLiteral("证书模板文件“%1”太大").arg(shown));
    // Asks for one byte more than allowed, so a file that has grown since size() was asked is
    // still noticed, while no more than that is held in memory.
    const QByteArray xml = file.read(kMaxFileSize + 1);
    if (xml.size() > kMaxFileSize)
        throw TemplateFormatError(QStringLiteral("证书模板文件“%1”太大").arg(shown));
    // The reader knows the line but not the file. The rethrown text joins both, as in
    // "证书模板文件“…”有误，第 3 行：…".
    try {
        return readCertificateTemplate(xml);
    } catch (const TemplateFormatError& error) {
        throw TemplateFormatError(
            QStringLiteral("证书模板文件“%1”有误，%2").arg(shown, error.text()));
    }
}

CertificateTemplate load(Certificate which) {
    // The name is appended directly, so AppFolder() has to end with a separator.
    const QString own = TSystemInfo::instance().AppFolder() + fileName(which);
    // Having no file of one's own is the normal case and gives no message; only a file that exists
    // and fails is reported.
    if (QFileInfo(own).exists()) {
        try {
            return readFile(own);
        } catch (const TemplateFormatError& error) {
            TShare::instance().ShowWarning(
                error.text() + QStringLiteral("。\r\n改用程序内置的模板。"),
                QStringLiteral("失败"));
        }
    }
    return builtIn(which);
}

void writeFile(const CertificateTemplate& layout, const QString& path) {
    QSaveFile file(path);
    const QByteArray bytes = writeCertificateTemplate(layout);
    // Each step runs only if the one before succeeded, so a short write never reaches commit().
    // The temporary file is then discarded and the old template stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Failure(QStringLiteral("无法写入文件“%1”：%2")
                          .arg(QDir::toNativeSeparators(path), file.errorString()));
}

}  // namespace CertificateTemplates
