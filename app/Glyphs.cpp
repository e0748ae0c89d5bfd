/*
 * Draws the button glyphs and the program icon in code, so no picture files are loaded. Both image
 * functions clear a transparent canvas and paint on it; the icon functions wrap the results as
 * pixmaps, which needs a running QGuiApplication. Glyphs use fixed pixel coordinates without
 * smoothing, whereas the program icon is laid out on a 32-unit grid and scaled to the requested
 * size.
 */
#include "app/Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace {

constexpr int GlyphWidth = 15;
constexpr int GlyphHeight = 9;

// A right-pointing triangle with its flat side at x, 9 pixels tall, 5 wide; mirrored when left.
QPolygon triangle(int x, bool left) {
    if (left) return QPolygon({QPoint(x, 4), QPoint(x + 4, 0), QPoint(x + 4, 8)});
    return QPolygon({QPoint(x, 0), QPoint(x + 4, 4), QPoint(x, 8)});
}

}  // namespace

QImage GlyphImage(Glyph glyph) {
    QImage image(GlyphWidth, GlyphHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    switch (glyph) {
        case Glyph::Play:
            p.drawPolygon(QPolygon({QPoint(5, 0), QPoint(9, 4), QPoint(5, 8)}));
            break;
        case Glyph::Stop:
            p.drawRect(QRect(4, 1, 7, 7));
            break;
        case Glyph::Pause:
            p.drawRect(QRect(4, 1, 2, 7));
            p.drawRect(QRect(9, 1, 2, 7));
            break;
        case Glyph::First:
            p.drawRect(QRect(3, 0, 2, 9));
            p.drawPolygon(triangle(5, true));
            // The second tip starts at x 9, where the first triangle's flat side stands (5 + 4),
            // so the two touch.
            p.drawPolygon(triangle(9, true));
            break;
        case Glyph::Prev:
            p.drawPolygon(triangle(3, true));
            p.drawPolygon(triangle(8, true));
            break;
        case Glyph::Next:
            p.drawPolygon(triangle(3, false));
            p.drawPolygon(triangle(8, false));
            break;
        case Glyph::Last:
            p.drawPolygon(triangle(1, false));
            p.drawPolygon(triangle(5, false));
            p.drawRect(QRect(10, 0, 2, 9));
            break;
    }
    return image;
}

QIcon GlyphIcon(Glyph glyph) { return QIcon(QPixmap::fromImage(GlyphImage(glyph))); }

QImage ProgramIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // From here on coordinates are in a 32 x 32 design space: size 48 scales by 1.5, size 16 by
    // 0.5.
    p.scale(size / 32.0, size / 32.0);

    // Dark ground, like the window's black displays.
    p.setPen(QPen(QColor(0x20, 0x93, 0xF7), 1.0));
    p.setBrush(QColor(0x02, 0x04, 0x46));
    p.drawRoundedRect(QRectF(0.5, 0.5, 31, 31), 5, 5);

    // Level bars along the bottom in the colours of the channel display.
    const int heights[8] = {5, 9, 6, 11, 8, 4, 10, 7};
    for (int i = 0; i < 8; ++i) {
        const double x = 3 + i * 3.3;
        p.fillRect(QRectF(x, 28 - heights[i], 2.4, heights[i]), QColor(0x1D, 0x85, 0xE5));
    }

    // An eighth note.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // Moving the origin to the note head's centre lets it tilt about itself; without the restore
    // the stem and flag would be shifted and tilted as well.
    p.save();
    p.translate(13, 20);
    p.rotate(-20);
    p.drawEllipse(QRectF(-4.5, -3, 9, 6));
    p.restore();
    // The stem's right edge is 16 + 1.8 = 17.8, the x where the flag begins.
    p.drawRect(QRectF(16, 5, 1.8, 15));
    QPainterPath flag;
    flag.moveTo(17.8, 5);
    flag.cubicTo(20, 8, 25, 9, 23, 15);
    flag.cubicTo(23, 11, 20, 10, 17.8, 9.5);
    flag.closeSubpath();
    p.drawPath(flag);
    return image;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48}) icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
    return icon;
}
