// The image control: rectangle copies without scaling, cut at the pictures' edges, fills, and the
// widget showing its picture.

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <ostream>
#include <string>

#include "platform/vcl/ImageControl.h"

namespace {

using vcl::Rect;

// A picture whose every pixel tells where it came from: red = x, green = y, blue = a tag.
QImage Numbered(int width, int height, int tag) {
    // qRgb sets alpha to 255, and RGB32 reads back as opaque too, so pixels of two such pictures
    // compare equal without masking. Width and height must stay at or below 256, because qRgb
    // keeps the low eight bits of a coordinate.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x, y, tag));
    }
    return image;
}

QImage Blank(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

// The picture as text: "." black, "s" a pixel of the source holding (x, y) where its own (x - dx, y - dy)
// should be, "?" otherwise.
std::string Map(const QImage& image, int dx, int dy) {
    // Each row ends in a line break, so the text also pins the picture's size: a 5 by 3 picture
    // gives three lines of five characters.
    std::string text;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Alpha is masked off because opaque black is 0xFF000000, which would not compare
            // equal to 0.
            const QRgb c = image.pixel(x, y) & 0xFFFFFFu;
            // Black can be tested first without hiding a copied pixel: even the source's pixel (0,
            // 0) has blue 7, so it reads 0x000007.
            if (c == 0) text += '.';
            else if (qBlue(c) == 7 && qRed(c) == x - dx && qGreen(c) == y - dy) text += 's';
            else text += '?';
        }
        text += '\n';
    }
    return text;
}

struct CopyCase {
    const char* name;
    QRect dest;
    QRect src;
    // This is dest's left and top minus src's. In "Inside" that is 1 - 2 = -1 and 1 - 0 = 1, so
    // source pixel (2, 0) belongs at (1, 1).
    int dx, dy;  // where the source's pixel (x, y) should land: (x + dx, y + dy)
    std::string want;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class CopyRect : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyRect, CopiesWithoutScalingAndCutsAtTheEdges) {
    const CopyCase& c = GetParam();
    vcl::ImageControl source, dest;
    // The source is larger than the destination in both directions, so a cut made against the
    // wrong picture's edges shows in the map.
    source.SetPicture(Numbered(6, 4, 7));
    dest.SetPicture(Blank(5, 3));
    dest.CopyRect(c.dest, source, c.src);
    EXPECT_EQ(Map(dest.Picture(), c.dx, c.dy), c.want);
    // The call counts as one even where no pixel moves, as in "EmptyRectangle" and
    // "EntirelyOutside".
    EXPECT_EQ(dest.CopyCount(), 1);
    EXPECT_EQ(source.Picture(), Numbered(6, 4, 7)) << "the source is never written";
}

// Right and bottom are exclusive. A cut on one side must shift the other side with it: in
// "DestBeforeLeftAndTop" the first row and column fall outside, so source pixel (1, 1) lands at
// (0, 0). In "SourcePastItsEdge" just columns 4 and 5 of row 3 exist, so two pixels are copied and
// the rest stays black.
INSTANTIATE_TEST_SUITE_P(
    ImageControl, CopyRect,
    ::testing::Values(
        CopyCase{"Inside", Rect(1, 1, 3, 3), Rect(2, 0, 4, 2), -1, 1, ".....\n.ss..\n.ss..\n"},
        CopyCase{"DestPastRightAndBottom", Rect(3, 1, 6, 4), Rect(0, 0, 3, 3), 3, 1, ".....\n...ss\n...ss\n"},
        CopyCase{"DestBeforeLeftAndTop", Rect(-1, -1, 2, 2), Rect(0, 0, 3, 3), -1, -1, "ss...\nss...\n.....\n"},
        CopyCase{"SourcePastItsEdge", Rect(0, 0, 3, 2), Rect(4, 3, 7, 5), -4, -3, "ss...\n.....\n.....\n"},
        CopyCase{"SourceBeforeItsEdge", Rect(0, 0, 2, 2), Rect(-1, 0, 1, 2), 1, 0, ".s...\n.s...\n.....\n"},
        // Rectangles of different sizes: the smaller size is copied, never stretched.
        CopyCase{"LargerDestCopiesTheSourceSize", Rect(0, 0, 5, 3), Rect(1, 1, 3, 2), -1, -1, "ss...\n.....\n.....\n"},
        CopyCase{"LargerSourceCopiesTheDestSize", Rect(2, 0, 3, 2), Rect(0, 0, 6, 4), 2, 0, "..s..\n..s..\n.....\n"},
        CopyCase{"EmptyRectangle", Rect(2, 0, 2, 3), Rect(0, 0, 0, 3), 0, 0, ".....\n.....\n.....\n"},
        CopyCase{"EntirelyOutside", Rect(9, 9, 12, 12), Rect(0, 0, 3, 3), 0, 0, ".....\n.....\n.....\n"}),
    [](const auto& test) { return std::string{test.param.name}; });

TEST(ImageControl, CopyWithinOnePictureHandlesOverlap) {
    // Both directions are needed because each breaks a different row order. Moving down from the
    // top would overwrite row 2 before it is read and smear row 1 over the rest; moving up from
    // the bottom fails likewise.
    for (const int shift : {1, -1}) {
        vcl::ImageControl image;
        image.SetPicture(Numbered(4, 6, 7));
        // Rows 1 to 4 moved one row down (or up) in place.
        image.CopyRect(Rect(0, 1 + shift, 4, 5 + shift), image, Rect(0, 1, 4, 5));
        for (int y = 1 + shift; y < 5 + shift; ++y) {
            for (int x = 0; x < 4; ++x) {
                EXPECT_EQ(image.Picture().pixel(x, y) & 0xFFFFFFu, qRgb(x, y - shift, 7) & 0xFFFFFFu)
                    << "shift " << shift << " at " << x << "," << y;
            }
        }
    }
}

TEST(ImageControl, WritingNeverChangesAPictureItSharesPixelsWith) {
    const QImage original = Numbered(4, 4, 7);
    vcl::ImageControl a, b;
    // QImage shares pixels between copies until one is written, so a, b and original may all refer
    // to one buffer here. Each write has to detach first.
    a.SetPicture(original);
    b.SetPicture(original);
    a.Fill(Qt::black);
    b.CopyRect(Rect(0, 0, 2, 2), a, Rect(0, 0, 2, 2));
    EXPECT_EQ(original, Numbered(4, 4, 7));
    EXPECT_EQ(a.Picture().pixel(3, 3) & 0xFFFFFFu, 0u);
    EXPECT_EQ(b.Picture().pixel(3, 3), original.pixel(3, 3));
    EXPECT_EQ(b.Picture().pixel(1, 1) & 0xFFFFFFu, 0u);
}

TEST(ImageControl, FillsAreCutAtTheEdges) {
    vcl::ImageControl image;
    image.SetPicture(Blank(4, 3));
    // On a 4 by 3 picture this leaves columns 2 and 3 of rows 0 and 1. They map to "?" because
    // their blue is 0x56, not the tag 7.
    image.FillRect(Rect(2, -5, 9, 2), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(Map(image.Picture(), 0, 0), "..??\n..??\n....\n");
    EXPECT_EQ(image.Picture().pixel(3, 1) & 0xFFFFFFu, 0x123456u);
    image.Fill(Qt::white);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(image.Picture().pixel(x, y), qRgb(255, 255, 255));
    }
    EXPECT_EQ(image.CopyCount(), 0);
}

TEST(ImageControl, DrawPlacesAWholePictureCutAtTheEdges) {
    vcl::ImageControl image;
    image.SetPicture(Blank(5, 3));
    // Three columns and two rows fit from (2, 1) on, so source pixels (0, 0) to (2, 1) appear.
    image.Draw(2, 1, Numbered(6, 4, 7));
    EXPECT_EQ(Map(image.Picture(), 2, 1), ".....\n..sss\n..sss\n");
    EXPECT_EQ(image.CopyCount(), 0) << "only CopyRect calls are counted";
}

TEST(ImageControl, KeepsTheExactColoursOfAPaletteImage) {
    QImage indexed(3, 1, QImage::Format_Indexed8);
    // The table must be set before the pixels, since setPixel on an indexed image takes a table
    // index and refuses one beyond the table.
    indexed.setColorTable({qRgb(0x02, 0x04, 0x46), qRgb(0xfe, 0x80, 0x3a), qRgb(0x29, 0x54, 0xfd)});
    for (int x = 0; x < 3; ++x) indexed.setPixel(x, 0, static_cast<uint>(x));
    vcl::ImageControl image;
    image.SetPicture(indexed);
    EXPECT_EQ(image.Picture().pixel(0, 0) & 0xFFFFFFu, 0x020446u);
    EXPECT_EQ(image.Picture().pixel(1, 0) & 0xFFFFFFu, 0xfe803au);
    EXPECT_EQ(image.Picture().pixel(2, 0) & 0xFFFFFFu, 0x2954fdu);
}

TEST(ImageControl, SizesToItsPictureAndShowsIt) {
    vcl::ImageControl image;
    image.SetPicture(Numbered(12, 9, 7));
    EXPECT_EQ(image.size(), QSize(12, 9));
    EXPECT_EQ(image.sizeHint(), QSize(12, 9));
    // Changing the picture after it was set makes the grab below prove that painting uses the
    // current pixels, not those first handed over.
    image.FillRect(Rect(0, 0, 3, 3), Qt::black);
    EXPECT_EQ(image.grab().toImage().convertToFormat(QImage::Format_RGB32), image.Picture());

    vcl::ImageControl fixed;
    fixed.resize(30, 30);
    // With false as the second argument the widget keeps the size it was given, although the
    // picture is smaller.
    fixed.SetPicture(Numbered(12, 9, 7), false);
    EXPECT_EQ(fixed.size(), QSize(30, 30));
}

}  // namespace
