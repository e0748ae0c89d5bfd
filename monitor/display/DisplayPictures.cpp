#include "monitor/display/DisplayPictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace {

constexpr int kCell = 15;  // digit cells are 15 x 15
constexpr QRgb kBlack = 0xFF000000u;

// barbar's ramps, row 0 at the top to row 39 at the bottom.
constexpr std::array<QRgb, 40> kChannelColour1{
    0x020446, 0x03094c, 0x040b4f, 0x051155, 0x051358, 0x06175e, 0x071a61, 0x081f67, 0x08216a, 0x0a2973,
    0x0a2973, 0x0b2d79, 0x0b307c, 0x0c3582, 0x0d3785, 0x0e3c8b, 0x0e3e8e, 0x0f4394, 0x104697, 0x114a9d,
    0x114da0, 0x1252a6, 0x1354a9, 0x1459af, 0x145cb2, 0x1561b9, 0x1561b9, 0x1768c1, 0x176ac4, 0x186fca,
    0x1a76d3, 0x1a76d3, 0x1a79d6, 0x1c7edc, 0x1c80df, 0x1d85e5, 0x1d87e8, 0x1f8cee, 0x1f8ff1, 0x2093f7};
constexpr std::array<QRgb, 40> kChannelColour2{
    0xfd0037, 0xfe0a38, 0xfe1838, 0xfe2538, 0xfd3038, 0xfe3e38, 0xfd4c39, 0xfe5939, 0xfe6439, 0xfe723a,
    0xfe803a, 0xfe8c39, 0xfe983c, 0xfea63c, 0xfeb43c, 0xfec03d, 0xfecd3d, 0xfed93d, 0xfee83d, 0xfef43d,
    0xfcfc3d, 0xf0f24a, 0xe4ea54, 0xd9e05f, 0xd0d866, 0xc4d171, 0xb8c67c, 0xacbe85, 0xa2b58e, 0x98ad99,
    0x8ca3a4, 0x809aae, 0x7892b7, 0x6c89c1, 0x6080cc, 0x5477d6, 0x4a6fdd, 0x3e66e9, 0x345df4, 0x2954fd};

QRgb Opaque(QRgb rgb) { return 0xFF000000u | rgb; }

// Band 1 follows colour 2 from the bottom of its ramp up to the top, its listed colours held at their
// places: #2954fd at x 0, #98ad99 at 32, #fcfc3d from 57 to 60, #fe803a at 88, #ff0038 at 119.
QRgb PositionColour2(int x) {
    struct Anchor { int x; int step; };  // step: rows up from the bottom of the ramp
    static constexpr std::array<Anchor, 6> anchors{{{0, 0}, {32, 10}, {57, 19}, {60, 19}, {88, 29}, {119, 39}}};
    if (x >= 119) return 0xff0038;
    for (std::size_t i = 1; i < anchors.size(); ++i) {
        const Anchor a = anchors[i - 1], b = anchors[i];
        if (x <= b.x) {
            const int step = a.step + static_cast<int>(std::lround(static_cast<double>((x - a.x) * (b.step - a.step)) /
                                                                   static_cast<double>(b.x - a.x)));
            return kChannelColour2[static_cast<std::size_t>(39 - step)];
        }
    }
    return 0xff0038;
}

// Seven-segment digits, 11 x 12 pixels within their 15 x 15 cell, segments two pixels thick with open
// corners; light blue at the top shading to a deeper blue at the bottom, segment ends a shade darker.
enum Segment : unsigned { SegA = 1, SegB = 2, SegC = 4, SegD = 8, SegE = 16, SegF = 32, SegG = 64 };
constexpr std::array<unsigned, 10> kDigitSegments{
    SegA | SegB | SegC | SegD | SegE | SegF,         // 0
    SegB | SegC,                                     // 1
    SegA | SegB | SegD | SegE | SegG,                // 2
    SegA | SegB | SegC | SegD | SegG,                // 3
    SegB | SegC | SegF | SegG,                       // 4
    SegA | SegC | SegD | SegF | SegG,                // 5
    SegA | SegC | SegD | SegE | SegF | SegG,         // 6
    SegA | SegB | SegC,                              // 7
    SegA | SegB | SegC | SegD | SegE | SegF | SegG,  // 8
    SegA | SegB | SegC | SegD | SegF | SegG};        // 9

struct SegmentRect { Segment segment; int left, top, right, bottom; bool horizontal; };  // right, bottom excluded
constexpr std::array<SegmentRect, 7> kSegmentRects{{
    {SegA, 4, 1, 11, 3, true},  {SegG, 4, 6, 11, 8, true},  {SegD, 4, 11, 11, 13, true},
    {SegF, 2, 2, 4, 7, false},  {SegB, 11, 2, 13, 7, false}, {SegE, 2, 7, 4, 12, false},
    {SegC, 11, 7, 13, 12, false}}};

QRgb DigitShade(int y, bool end) {
    // From #8fd3ff at row 1 to #1f6fe0 at row 12.
    const double f = std::clamp((y - 1) / 11.0, 0.0, 1.0);
    auto mix = [f](int top, int bottom) { return static_cast<int>(std::lround(top + (bottom - top) * f)); };
    int r = mix(0x8f, 0x1f), g = mix(0xd3, 0x6f), b = mix(0xff, 0xe0);
    if (end) { r = r * 3 / 5; g = g * 3 / 5; b = b * 3 / 5; }
    return qRgb(r, g, b);
}

void DrawDigit(QImage& image, int left, int top, int digit) {
    for (const SegmentRect& s : kSegmentRects) {
        if ((kDigitSegments[static_cast<std::size_t>(digit)] & s.segment) == 0) continue;
        for (int y = s.top; y < s.bottom; ++y) {
            for (int x = s.left; x < s.right; ++x) {
                const bool end = s.horizontal ? (x == s.left || x == s.right - 1) : (y == s.top || y == s.bottom - 1);
                image.setPixel(left + x, top + y, DigitShade(y, end));
            }
        }
    }
}

}  // namespace

QImage MakeBarbar() {
    QImage image(32, 40, QImage::Format_RGB32);
    image.fill(kBlack);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 10; ++x) image.setPixel(x, y, Opaque(kChannelColour1[static_cast<std::size_t>(y)]));
        for (int x = 10; x < 30; ++x) image.setPixel(x, y, Opaque(kChannelColour2[static_cast<std::size_t>(y)]));
    }
    return image;
}

QImage MakeImage2() {
    QImage image(150, 30, QImage::Format_RGB32);
    image.fill(kBlack);
    // The clock face's colons: a 2 x 2 dot on rows 5 and 6 and a 2 x 1 dot on row 11.
    for (const int x : {37, 81}) {
        for (const int y : {5, 6, 11}) {
            image.setPixel(x, y, DigitShade(y, false));
            image.setPixel(x + 1, y, DigitShade(y, false));
        }
    }
    for (int d = 0; d < 10; ++d) DrawDigit(image, kCell * d, kCell, d);
    return image;
}

QImage MakeImage3() {
    QImage image(120, 30, QImage::Format_RGB32);
    for (int x = 0; x < 120; ++x) {
        // Band 0 spreads rows 7 to 39 of colour 1 (33 colours) evenly over the 120 columns.
        const QRgb band0 = Opaque(kChannelColour1[static_cast<std::size_t>(7 + x * 33 / 120)]);
        const QRgb band1 = Opaque(PositionColour2(x));
        for (int y = 0; y < 15; ++y) {
            image.setPixel(x, y, band0);
            image.setPixel(x, y + 15, band1);
        }
    }
    return image;
}
