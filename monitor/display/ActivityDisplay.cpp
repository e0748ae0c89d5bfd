/*
 * Turns the player's channel levels and play position into pixels, once per Tick. Tick reads the
 * levels, then picks a path by player state: playing lets bars and peaks follow the levels,
 * stopped lets them sink to zero, and in other states nothing is drawn. Position drawing runs
 * through DrawPosition, which Tick and ShowPosition share; only the tick's path may report the
 * song's end. Heights, peaks and the digits last drawn persist between ticks, so each frame
 * depends on the one before. MakePictures must run first, then FillDigitCells, then DrawZeroClock,
 * because each copies from or relies on what the earlier ones set up.
 */
#include "monitor/display/ActivityDisplay.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <utility>

#include "monitor/display/DisplayPictures.h"
#include "platform/vcl/ImageControl.h"

std::array<int, 16> BarHeights{};
// Holds the digits last copied into Image1's six cells. DrawTimeDigits skips a cell whose digit
// matches, so code that paints over Image1 leaves this stale until ShowClockFace forces all six
// cells again.
std::array<int, 6> DigitCache{};
std::array<QRect, 10> DigitCells{};

namespace {

using vcl::Rect;

constexpr int kChannels = 16;
constexpr int kPaWidth = 145, kPaHeight = 35;
constexpr int kImage1Width = 120, kImage1Height = 15;
constexpr int kCell = 15;                                    // digit cells are 15 x 15
// The gaps at 30 to 44 and 75 to 89 hold the clock face's colons, which digit copies therefore
// never touch.
constexpr std::array<int, 6> kCellLeft{0, 15, 45, 60, 90, 105};  // hh:mm:ss in Image1
constexpr QRgb kBlack = 0xFF000000u;

// A channel level 0 to 127 as a height of 0 to 32 pixels: a quarter, any remainder counting as one more.
int LevelHeight(std::int32_t level) { return (std::clamp(level, 0, 127) + 3) / 4; }

}  // namespace

ActivityDisplay::ActivityDisplay(DisplayImages images, std::function<void()> pastTheEnd)
    : images_(images), pastTheEnd_(std::move(pastTheEnd)) {}

// Image1 receives only the top 15 rows of Image2, which carry the colons but no digits; those
// appear with DrawZeroClock.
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

// Copies without consulting DigitCache, which at program start already holds zeros although no
// digit has been drawn.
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
    // The limit keeps the tens digit at 9 or less, as DigitCells has just ten entries.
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
    // Going through 99 and then 0 gets every cell repainted whatever DigitCache held: a cell
    // cached as 9 is skipped here but differs from 0 in the next call, and the others change in
    // both.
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
    DrawPosition(musicTime, refTime, player.SegmentLength(), positionBar, true);
}

void ActivityDisplay::ShowPosition(std::int32_t musicTime, std::int64_t refTime, std::int32_t length, bool positionBar) {
    DrawPosition(musicTime, refTime, length, positionBar, false);
}

void ActivityDisplay::DrawPosition(std::int32_t musicTime, std::int64_t refTime, std::int32_t segmentLength,
                                   bool positionBar, bool reportEnd) {
    // The length is taken as unsigned, the position as signed.
    const auto length = static_cast<std::uint32_t>(segmentLength);
    if (positionBar) {
        images_.Image1->Fill(Qt::black);
        // Computed in double, so a long song's position times 120 cannot overflow. At position
        // 3000 of 12000 the share is 30 columns. Because of the truncation the bar reports the end
        // from 121 columns on, here from position 12100, while the clock does so from 12001.
        const double share = std::trunc(static_cast<double>(musicTime) * kImage1Width / static_cast<double>(length));
        int t = 0;
        if (share > kImage1Width) {  // past the end (also any position of a song of length 0)
            if (reportEnd) ReportPastTheEnd();
            t = kImage1Width;
        } else if (share > 0) {  // below 0, and 0 / 0, leave the bar empty
            t = static_cast<int>(share);
        }
        const int top = kCell * TimeColorRow;
        images_.Image1->CopyRect(Rect(0, 0, t, kImage1Height), *images_.Image3, Rect(0, top, t, top + kCell));
    } else {
        // Whole seconds; a position before the start shows 00:00:00.
        const std::int64_t s = std::max<std::int64_t>(refTime / 10'000'000, 0);
        // The cap of 100 keeps the cast to 32 bits in range and still exceeds 99, which makes
        // DrawTimeDigits show 99:59:59. As an ordinary case, 3725 seconds gives 1 hour and a
        // remainder of 125, shown as 01:02:05.
        const std::int64_t hours = std::min<std::int64_t>(s / 3600, 100);
        const std::int64_t r = s % 3600;
        DrawTimeDigits(static_cast<std::uint32_t>(hours), static_cast<std::uint32_t>(r / 60),
                       static_cast<std::uint32_t>(r % 60));
        // Both sides are compared as 64-bit signed values, so a negative position is not mistaken
        // for a huge unsigned one.
        if (reportEnd && static_cast<std::int64_t>(length) < musicTime) ReportPastTheEnd();
    }
}

void ActivityDisplay::ReportPastTheEnd() {
    if (pastTheEnd_) pastTheEnd_();
}

void ActivityDisplay::TickPlaying(DisplaySource& player, bool positionBar, ChannelMode mode,
                                  const std::int32_t* levels) {
    // Comes before the channels because the end-of-song handler may run in here; the levels passed
    // in were read before that.
    DrawPlayPosition(player, positionBar);
    images_.pa->Fill(Qt::black);
    for (int i = 0; i < kChannels; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const int w = LevelHeight(levels[i]);
        int peak = ChannelPeaks[index];
        int& bar = BarHeights[index];
        // Rises at once but falls by at most 2 pixels a tick: from 20 with a new height of 10 it
        // goes to 18. It is kept up in all three modes, though only Normal draws it, so a switch
        // to Normal finds a current value.
        bar = bar <= w ? w : std::max(bar - 2, w);
        switch (mode) {
            case ChannelMode::Normal:
                // The marker sinks 1 pixel a tick, slower than the bar, and is never below it:
                // peak 20 over a bar of 18 becomes 19.
                peak = std::max(std::max(peak - 1, 0), bar);
                DrawBar(i, bar);
                DrawMarker(i, peak);
                break;
            case ChannelMode::BarsOnly:
                if (w > peak) peak = w;
                // Falls by 2 without undershooting the current height: peak 10 with height 9 gives
                // 9, not 8.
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

// Unlike the playing path, peaks are drawn first and lowered afterwards, and new levels no longer
// raise them.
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
                // Both bars share baseline and colours, so the overlap shows simply the taller of
                // the two.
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
        // Eight level steps equal 2 pixels of height, so a level of 127 reaches 0 after 16 stopped
        // ticks. The display keeps no levels itself; the lowered ones go back to the player, where
        // the next Tick asks for them.
        levels[i] = std::max(levels[i] - 8, 0);
    }
    player.SetChannelLevels(levels, kChannels);
}

// Channel i owns columns 9i + 2 to 9i + 8 of pa; its baseline is row 34. Every copy takes the same rows
// of barbar's 7 columns from ChannelColorBase, six rows lower: pa row r always shows barbar row r + 6,
// so a short bar shows only the bottom of the ramp.
void ActivityDisplay::CopyChannelRows(int channel, int sourceTop, int destTop, int rows) {
    // A bar of height 0 ends here and draws nothing.
    if (rows <= 0) return;
    const int x = 9 * channel + 2;
    const int x0 = ChannelColorBase;
    images_.pa->CopyRect(Rect(x, destTop, x + 7, destTop + rows), *images_.barbar,
                         Rect(x0, sourceTop, x0 + 7, sourceTop + rows));
}

// Fills rows 34 - h to 33; the full height of 32 starts at row 2 and takes barbar rows 8 to 39.
void ActivityDisplay::DrawBar(int channel, int h) { CopyChannelRows(channel, 40 - h, 34 - h, h); }

// One row directly above a bar of the same height, so at h = 0 a line still shows on row 33.
void ActivityDisplay::DrawMarker(int channel, int h) { CopyChannelRows(channel, 39 - h, 33 - h, 1); }

// Bar and marker in one copy: h + 1 rows, hence a single row for a silent channel.
void ActivityDisplay::DrawBlock(int channel, int h) { CopyChannelRows(channel, 39 - h, 33 - h, h + 1); }

bool ScreenIs8Bit() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr && screen->depth() == 8;
}
