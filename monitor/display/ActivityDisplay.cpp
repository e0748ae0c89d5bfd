#include "monitor/display/ActivityDisplay.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/vcl/ImageControl.h"

std::array<int, 16> BarHeights{};
std::array<int, 6> DigitCache{};
std::array<QRect, 10> DigitCells{};

namespace {

using vcl::Rect;

constexpr int kChannels = 16;
constexpr int kPaWidth = 145, kPaHeight = 35;
constexpr int kImage1Width = 120, kImage1Height = 15;
constexpr int kCell = 15;                                    // digit cells are 15 x 15
constexpr std::array<int, 6> kCellLeft{0, 15, 45, 60, 90, 105};  // hh:mm:ss in Image1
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

QImage MakeBarbar() {
    QImage image(32, 40, QImage::Format_RGB32);
    image.fill(kBlack);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 10; ++x) image.setPixel(x, y, Opaque(kChannelColour1[static_cast<std::size_t>(y)]));
        for (int x = 10; x < 30; ++x) image.setPixel(x, y, Opaque(kChannelColour2[static_cast<std::size_t>(y)]));
    }
    return image;
}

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

// A channel level 0 to 127 as a height of 0 to 32 pixels: a quarter, any remainder counting as one more.
int LevelHeight(std::int32_t level) { return (std::clamp(level, 0, 127) + 3) / 4; }

}  // namespace

ActivityDisplay::ActivityDisplay(DisplayImages images, std::function<void()> pastTheEnd)
    : images_(images), pastTheEnd_(std::move(pastTheEnd)) {}

void ActivityDisplay::MakePictures() {
    images_.barbar->SetPicture(MakeBarbar());
    const QImage image2 = MakeImage2();
    images_.Image2->SetPicture(image2);
    images_.Image3->SetPicture(MakeImage3());
    images_.Image1->SetPicture(image2.copy(0, 0, kImage1Width, kImage1Height));
    QImage pa(kPaWidth, kPaHeight, QImage::Format_RGB32);
    pa.fill(kBlack);
    images_.pa->SetPicture(pa);
}

void ActivityDisplay::FillDigitCells() {
    for (int d = 0; d < 10; ++d) DigitCells[static_cast<std::size_t>(d)] = Rect(kCell * d, kCell, kCell * d + kCell, 2 * kCell);
}

void ActivityDisplay::DrawZeroClock() {
    for (const int left : kCellLeft) {
        images_.Image1->CopyRect(Rect(left, 0, left + kCell, kCell), *images_.Image2, DigitCells[0]);
    }
    DigitCache.fill(0);
}

void ActivityDisplay::DrawTimeDigits(std::uint32_t hours, std::uint32_t minutes, std::uint32_t seconds) {
    if (hours > 99) {
        hours = 99;
        minutes = 59;
        seconds = 59;
    }
    minutes = std::min(minutes, 99u);
    seconds = std::min(seconds, 99u);
    const std::array<std::uint32_t, 6> digits{hours / 10, hours % 10, minutes / 10, minutes % 10,
                                              seconds / 10, seconds % 10};
    for (std::size_t k = 0; k < digits.size(); ++k) {
        const int d = static_cast<int>(digits[k]);
        if (d == DigitCache[k]) continue;
        images_.Image1->CopyRect(Rect(kCellLeft[k], 0, kCellLeft[k] + kCell, kCell), *images_.Image2,
                                 DigitCells[static_cast<std::size_t>(d)]);
        DigitCache[k] = d;
    }
}

void ActivityDisplay::ShowClockFace() {
    images_.Image1->Draw(0, 0, images_.Image2->Picture());
    DrawTimeDigits(99, 99, 99);
    DrawTimeDigits(0, 0, 0);
}

void ActivityDisplay::Tick(DisplaySource& player, bool positionBar, ChannelMode mode) {
    std::array<std::int32_t, kChannels> levels{};
    player.GetChannelLevels(levels.data(), kChannels);
    switch (player.PlayerState()) {
        case PlayerStatePlaying: TickPlaying(player, positionBar, mode, levels.data()); break;
        case PlayerStateStopped: TickStopped(player, positionBar, mode, levels.data()); break;
        default: break;  // paused, or no engine: the displays keep their last picture
    }
}

void ActivityDisplay::DrawPlayPosition(DisplaySource& player, bool positionBar) {
    std::int32_t musicTime = 0;
    std::int64_t refTime = 0;
    if (!player.GetPlayPosition(musicTime, refTime)) return;
    // The length is taken as unsigned, the position as signed.
    const auto length = static_cast<std::uint32_t>(player.SegmentLength());
    if (positionBar) {
        images_.Image1->Fill(Qt::black);
        const double share = std::trunc(static_cast<double>(musicTime) * kImage1Width / static_cast<double>(length));
        int t = 0;
        if (share > kImage1Width) {  // past the end (also any position of a song of length 0)
            pastTheEnd_();
            t = kImage1Width;
        } else if (share > 0) {  // below 0, and 0 / 0, leave the bar empty
            t = static_cast<int>(share);
        }
        const int top = kCell * TimeColorRow;
        images_.Image1->CopyRect(Rect(0, 0, t, kImage1Height), *images_.Image3, Rect(0, top, t, top + kCell));
    } else {
        // Whole seconds; a position before the start shows 00:00:00.
        const std::int64_t s = std::max<std::int64_t>(refTime / 10'000'000, 0);
        const std::int64_t hours = std::min<std::int64_t>(s / 3600, 100);
        const std::int64_t r = s % 3600;
        DrawTimeDigits(static_cast<std::uint32_t>(hours), static_cast<std::uint32_t>(r / 60),
                       static_cast<std::uint32_t>(r % 60));
        if (static_cast<std::int64_t>(length) < musicTime) pastTheEnd_();
    }
}

void ActivityDisplay::TickPlaying(DisplaySource& player, bool positionBar, ChannelMode mode,
                                  const std::int32_t* levels) {
    DrawPlayPosition(player, positionBar);
    images_.pa->Fill(Qt::black);
    for (int i = 0; i < kChannels; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const int w = LevelHeight(levels[i]);
        int peak = ChannelPeaks[index];
        int& bar = BarHeights[index];
        bar = bar <= w ? w : std::max(bar - 2, w);
        switch (mode) {
            case ChannelMode::Normal:
                peak = std::max(std::max(peak - 1, 0), bar);
                DrawBar(i, bar);
                DrawMarker(i, peak);
                break;
            case ChannelMode::BarsOnly:
                if (w > peak) peak = w;
                if (w < peak) peak = std::max({peak - 2, w, 0});
                DrawBlock(i, peak);
                break;
            case ChannelMode::LinesOnly:
                peak = std::max(std::max(peak - 1, 0), w);
                DrawMarker(i, peak);
                break;
        }
        ChannelPeaks[index] = static_cast<std::int8_t>(peak);
    }
}

void ActivityDisplay::TickStopped(DisplaySource& player, bool positionBar, ChannelMode mode, std::int32_t* levels) {
    if (positionBar) {
        images_.Image1->Fill(Qt::black);
    } else {
        DrawTimeDigits(0, 0, 0);
    }
    images_.pa->Fill(Qt::black);
    for (int i = 0; i < kChannels; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const int w = LevelHeight(levels[i]);
        int peak = ChannelPeaks[index];
        int& bar = BarHeights[index];
        bar = std::max(bar - 2, 0);
        switch (mode) {
            case ChannelMode::Normal:
                DrawBar(i, bar);
                DrawBar(i, w);
                DrawMarker(i, peak);
                peak = std::max(peak - 1, 0);
                break;
            case ChannelMode::BarsOnly:
                DrawBlock(i, peak);
                peak = std::max(peak - 3, 0);
                break;
            case ChannelMode::LinesOnly:
                DrawMarker(i, peak);
                peak = std::max(peak - 1, 0);
                break;
        }
        ChannelPeaks[index] = static_cast<std::int8_t>(peak);
        levels[i] = std::max(levels[i] - 8, 0);
    }
    player.SetChannelLevels(levels, kChannels);
}

// Channel i owns columns 9i + 2 to 9i + 8 of pa; its baseline is row 34. Every copy takes the same rows
// of barbar's 7 columns from ChannelColorBase, six rows lower: pa row r always shows barbar row r + 6,
// so a short bar shows only the bottom of the ramp.
void ActivityDisplay::CopyChannelRows(int channel, int sourceTop, int destTop, int rows) {
    if (rows <= 0) return;
    const int x = 9 * channel + 2;
    const int x0 = ChannelColorBase;
    images_.pa->CopyRect(Rect(x, destTop, x + 7, destTop + rows), *images_.barbar,
                         Rect(x0, sourceTop, x0 + 7, sourceTop + rows));
}

void ActivityDisplay::DrawBar(int channel, int h) { CopyChannelRows(channel, 40 - h, 34 - h, h); }

void ActivityDisplay::DrawMarker(int channel, int h) { CopyChannelRows(channel, 39 - h, 33 - h, 1); }

void ActivityDisplay::DrawBlock(int channel, int h) { CopyChannelRows(channel, 39 - h, 33 - h, h + 1); }

bool ScreenIs8Bit() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr && screen->depth() == 8;
}
