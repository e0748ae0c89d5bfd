/*
 * Holds one RGB32 picture, edits it in memory and repaints the changed area. SetPicture converts
 * whatever comes in, and the other methods rely on that format when they treat a pixel as four
 * bytes. CopyRect and Draw both end in Blit, which clips and copies rows, while paintEvent only
 * shows the result.
 */
#include "platform/vcl/ImageControl.h"

#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cstring>

namespace vcl {
namespace {

QImage AsRgb32(const QImage& image) {
    return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

ImageControl::ImageControl(QWidget* parent) : QWidget(parent) {
    // Qt then skips erasing the background, so paintEvent must cover the whole exposed area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ImageControl::SetPicture(const QImage& picture, bool autoSize) {
    picture_ = AsRgb32(picture);
    if (autoSize) resize(picture_.size());
    updateGeometry();
    update();
}

void ImageControl::CopyRect(const QRect& dest, const ImageControl& source, const QRect& src) {
    CopyRect(dest, source.picture_, src);
}

void ImageControl::CopyRect(const QRect& dest, const QImage& source, const QRect& src) {
    ++copies_;
    // Same size by contract; should they differ, the smaller one is copied, still without scaling.
    const QRect from(src.topLeft(), QSize(std::min(dest.width(), src.width()), std::min(dest.height(), src.height())));
    Blit(dest.left(), dest.top(), source, from);
}

void ImageControl::Draw(int x, int y, const QImage& source) { Blit(x, y, source, source.rect()); }

void ImageControl::Blit(int destX, int destY, const QImage& sourceImage, const QRect& src) {
    if (picture_.isNull() || sourceImage.isNull()) return;
    int sx = src.left(), sy = src.top(), w = src.width(), h = src.height();
    int dx = destX, dy = destY;
    // Cutting one rectangle's left or top edge shifts the other by the same amount. With dx = -3,
    // sx = 0 and w = 10, the copy becomes dx = 0, sx = 3 and w = 7.
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    w = std::min({w, sourceImage.width() - sx, picture_.width() - dx});
    h = std::min({h, sourceImage.height() - sy, picture_.height() - dy});
    if (w <= 0 || h <= 0) return;

    // Compared by address: CopyRect passes source.picture_ by reference, so a control copying onto
    // itself is recognised here.
    const bool self = &sourceImage == &picture_;
    // Writing detaches this picture from any picture that shares its pixels; the source is read after.
    uchar* destBits = picture_.bits();
    const QImage converted = self ? QImage() : AsRgb32(sourceImage);
    const QImage& source = self ? picture_ : converted;
    const auto bytes = static_cast<std::size_t>(w) * 4;
    auto copyRow = [&](int row) {
        std::memmove(destBits + static_cast<qsizetype>(dy + row) * picture_.bytesPerLine() + dx * 4,
                     source.constScanLine(sy + row) + sx * 4, bytes);
    };
    // Within one picture an overlapping copy downward must go from the bottom row up.
    if (self && dy > sy) {
        for (int row = h - 1; row >= 0; --row) copyRow(row);
    } else {
        for (int row = 0; row < h; ++row) copyRow(row);
    }
    update(QRect(dx, dy, w, h));
}

void ImageControl::FillRect(const QRect& rect, QColor color) {
    const QRect area = rect.intersected(picture_.rect());
    if (area.isEmpty()) return;
    const QRgb value = color.rgb();
    // QRect's bottom() is the last row inside, hence <=; an area with top 2 and height 3 fills
    // rows 2 to 4.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture_.scanLine(y));
        std::fill(line + area.left(), line + area.left() + area.width(), value);
    }
    update(area);
}

void ImageControl::Fill(QColor color) { FillRect(picture_.rect(), color); }

QSize ImageControl::sizeHint() const { return picture_.isNull() ? QWidget::sizeHint() : picture_.size(); }

void ImageControl::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    // Black shows where the control is larger than the picture, which is drawn at its own size
    // from the top-left corner.
    painter.fillRect(area, Qt::black);
    if (!picture_.isNull()) painter.drawImage(area.topLeft(), picture_, area);
}

}  // namespace vcl
