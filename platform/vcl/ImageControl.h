#pragma once
// An image control: a widget that shows a picture and lets the program copy rectangles into and out of
// it and fill it, repainting as it changes. Rectangles are the class library's: left, top, right, bottom,
// with right and bottom excluded. Pictures are kept as 32-bit RGB, so every colour is exact; a copy
// or fill that reaches past a picture's edge is cut at the edge. [main]

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

namespace vcl {

// A rectangle from its edges (right and bottom excluded), as the class library's Rect().
[[nodiscard]] inline QRect Rect(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

class ImageControl : public QWidget {
public:
    explicit ImageControl(QWidget* parent = nullptr);

    // With autoSize the control takes the picture's size.
    void SetPicture(const QImage& picture, bool autoSize = true);
    [[nodiscard]] const QImage& Picture() const { return picture_; }

    // Copies source's rectangle src onto this picture's rectangle dest (same size: no scaling).
    void CopyRect(const QRect& dest, const ImageControl& source, const QRect& src);
    void CopyRect(const QRect& dest, const QImage& source, const QRect& src);
    // Draws a whole picture with its top-left corner at (x, y).
    void Draw(int x, int y, const QImage& source);
    void FillRect(const QRect& rect, QColor color);
    void Fill(QColor color);

    // Number of CopyRect calls so far (lets tests see which cells were redrawn).
    [[nodiscard]] long CopyCount() const { return copies_; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Copies without scaling; the parts of either rectangle outside its picture are left out.
    void Blit(int destX, int destY, const QImage& source, const QRect& src);

    QImage picture_;
    long copies_ = 0;
};

}  // namespace vcl
