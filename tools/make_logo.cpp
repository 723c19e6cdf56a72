// Draws the logo and writes it: the main window's 82 x 82 JPEG
// (tools/make_logo.sh; the committed assets/logo.jpg is what ships), or, with
// a size, the desktop icon as a PNG of that many pixels on a transparent ground
// (the build's menu icons; the committed assets/pelvaris.png is the window's).
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 3) return 2;
    constexpr int size = 82;
    const bool icon = argc == 3;
    const int pixels = icon ? QByteArray(argv[2]).toInt() : size;
    if (pixels <= 0) return 2;
    QImage image(pixels, pixels, icon ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(icon ? Qt::transparent : Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pixels / double(size), pixels / double(size));

    // A blue shield with a white cross: the office that watches over medicines.
    QLinearGradient sky(0, 0, 0, size);
    sky.setColorAt(0, QColor(0x2f, 0x6f, 0xb8));
    sky.setColorAt(1, QColor(0x14, 0x3d, 0x73));
    QPainterPath shield;
    shield.moveTo(41, 4);
    shield.cubicTo(56, 11, 66, 12, 75, 12);
    shield.cubicTo(75, 45, 66, 65, 41, 78);
    shield.cubicTo(16, 65, 7, 45, 7, 12);
    shield.cubicTo(16, 12, 26, 11, 41, 4);
    p.setPen(QPen(QColor(0x0e, 0x2c, 0x55), 1.5));
    p.setBrush(sky);
    p.drawPath(shield);

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(34, 16, 14, 40), 2, 2);
    p.drawRoundedRect(QRectF(21, 29, 40, 14), 2, 2);

    // A green capsule across the foot of the cross.
    p.save();
    p.translate(41, 62);
    p.rotate(-20);
    p.setBrush(QColor(0x3c, 0xa5, 0x5c));
    p.drawRoundedRect(QRectF(-14, -5, 14, 10), 5, 5);
    p.drawRect(QRectF(-7, -5, 7, 10));
    p.setBrush(QColor(0xf2, 0xf2, 0xf2));
    p.drawRoundedRect(QRectF(0, -5, 14, 10), 5, 5);
    p.drawRect(QRectF(0, -5, 7, 10));
    p.restore();
    p.end();
    return image.save(QString::fromLocal8Bit(argv[1]), icon ? "PNG" : "JPEG", icon ? -1 : 92) ? 0
                                                                                              : 1;
}
