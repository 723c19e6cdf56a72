// Draws the face of the drug business licence certificate that lies behind
// the licence editor's boxes: assets/certificate.jpg, 800 x 520.
//
//   cmake --build BUILD --target certificate_picture
//
// writes it into the source tree; the picture is kept with the sources.

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

#include "register/DrugInfoLayout.h"

namespace {

// Taken from the layout header, so the picture's ground follows the button colour defined there.
const QColor kGround(DrugInfoLayout::kButtonGround[0], DrugInfoLayout::kButtonGround[1],
                     DrugInfoLayout::kButtonGround[2]);
const QColor kWatermark(205, 233, 240);
const QColor kFrame(52, 118, 146);
const QColor kTitle(168, 28, 32);
const QColor kCaption(24, 42, 88);

// The families are tried in order, and the style hint guides the choice if none is installed.
// Sizes are in pixels, not points, so the text keeps its size whatever the screen resolution.
QFont serif(int pixels, int weight) {
    QFont font;
    font.setFamilies(
        {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC")});
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(pixels);
    font.setWeight(QFont::Weight(weight));
    return font;
}

void drawWatermark(QPainter& painter, const QSize& size) {
    painter.save();
    QFont font = serif(26, QFont::Bold);
    // Replaces the Chinese families set by serif, as the watermark is Latin text; size and weight
    // stay.
    font.setFamilies({QStringLiteral("Noto Serif"), QStringLiteral("DejaVu Serif")});
    font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    painter.setFont(font);
    painter.setPen(kWatermark);
    const int stepX = 118, stepY = 58;
    // The grid starts two steps before the picture and runs past its far edges, so the slanted
    // words also cover the borders. At 800 x 520, rows go from -2 to 10 and columns from -2 to 8.
    for (int row = -2; row * stepY < size.height() + stepY * 2; ++row) {
        for (int column = -2; column * stepX < size.width() + stepX * 2; ++column) {
            // Odd rows move right by half a step, 59 pixels. Row -1 does too, since -1 % 2 is -1,
            // which counts as true.
            const int x = column * stepX + (row % 2 ? stepX / 2 : 0);
            const int y = row * stepY;
            // Saved for each word, or the shifts and turns would add up. Translating before
            // rotating turns the word about its own starting point.
            painter.save();
            painter.translate(x, y);
            painter.rotate(-22);
            painter.drawText(0, 0, QStringLiteral("SFDA"));
            painter.restore();
        }
    }
    painter.restore();
}

void drawFrame(QPainter& painter, const QSize& size) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kFrame, 3));
    // The half pixel makes odd pen widths fill whole pixels: 3 pixels centred on 6.5 cover 5 to 8.
    // Taking 13 off the size leaves the same 6.5 margin on the far sides.
    painter.drawRect(QRectF(6.5, 6.5, size.width() - 13, size.height() - 13));
    painter.setPen(QPen(kFrame, 1));
    painter.drawRect(QRectF(11.5, 11.5, size.width() - 23, size.height() - 23));
    // Small corner ornaments.
    const QPointF corners[] = {{11.5, 11.5},
                               {size.width() - 11.5, 11.5},
                               {11.5, size.height() - 11.5},
                               {size.width() - 11.5, size.height() - 11.5}};
    // Each diamond is centred on a corner of the inner line and reaches 7 pixels each way.
    for (const QPointF& corner : corners) {
        QPainterPath diamond;
        diamond.moveTo(corner + QPointF(0, -7));
        diamond.lineTo(corner + QPointF(7, 0));
        diamond.lineTo(corner + QPointF(0, 7));
        diamond.lineTo(corner + QPointF(-7, 0));
        diamond.closeSubpath();
        painter.fillPath(diamond, kFrame);
    }
    painter.restore();
}

void drawTitle(QPainter& painter, const QSize& size) {
    painter.save();
    painter.setPen(kTitle);
    QFont country = serif(22, QFont::DemiBold);
    // The painter copies the font in setFont, so the spacing has to be set before that.
    country.setLetterSpacing(QFont::AbsoluteSpacing, 10);
    painter.setFont(country);
    painter.drawText(QRect(0, 22, size.width(), 30), Qt::AlignHCenter | Qt::AlignVCenter,
                     QStringLiteral("中华人民共和国"));
    QFont title = serif(40, QFont::Bold);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 12);
    painter.setFont(title);
    painter.drawText(QRect(0, 56, size.width(), 52), Qt::AlignHCenter | Qt::AlignVCenter,
                     QStringLiteral("药品经营许可证"));
    painter.setPen(QPen(kTitle, 1));
    // Both ends are inset by 250, which keeps the rules centred under the title; at a width of 800
    // they run from 250 to 550.
    painter.drawLine(250, 116, size.width() - 250, 116);
    painter.drawLine(250, 119, size.width() - 250, 119);
    painter.restore();
}

void drawCaptions(QPainter& painter) {
    painter.save();
    painter.setPen(kCaption);
    const QFont font = serif(14, QFont::DemiBold);
    painter.setFont(font);
    // Measured with the font the painter uses, since the placing below depends on the text's real
    // width.
    const QFontMetrics metrics(font);
    for (const DrugInfoLayout::FaceCaption& caption : DrugInfoLayout::kFaceCaptions) {
        // The caption's place is derived from its control's box, so moving a box in the layout
        // moves the caption with it.
        const QRect box = DrugInfoLayout::placeOf(QString::fromLatin1(caption.control));
        const QString text = QString::fromUtf8(caption.text);
        const int width = metrics.horizontalAdvance(text);
        QRect where;
        // Above a box, the caption starts at its left edge and ends 2 pixels over its top.
        // Otherwise it ends 6 pixels before the left edge, centred on the box's height: with left
        // 200 and width 60 it starts at 134.
        if (caption.above)
            where = QRect(box.left(), box.top() - metrics.height() - 2, width, metrics.height());
        else
            where = QRect(box.left() - 6 - width, box.center().y() - metrics.height() / 2 + 1,
                          width, metrics.height());
        painter.drawText(where, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    painter.restore();
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the application object, which picks its platform plugin when constructed.
    // A value already set is kept, and the default needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Checked after the application is constructed, because Qt takes its own options, such as
    // -platform, out of argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_certificate OUTPUT.jpg\n");
        return 2;
    }
    const QSize size = DrugInfoLayout::kPictureSize;
    QImage face(size, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the fill has to cover it before any drawing.
    face.fill(kGround);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The watermark goes first so that frame, title and captions are painted over it.
    drawWatermark(painter, size);
    drawFrame(painter, size);
    drawTitle(painter, size);
    drawCaptions(painter);
    painter.end();

    QImageWriter writer(QString::fromLocal8Bit(argv[1]), "jpeg");
    writer.setQuality(92);
    if (!writer.write(face)) {
        std::fprintf(stderr, "make_certificate: %s\n", qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
