// The live displays drawn pixel by pixel: pictures made at start-up, channel columns for levels and
// falls in the three modes, the position bar, the clock, the end-of-song message, stopped and paused.

#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "monitor/display/ActivityDisplay.h"
#include "platform/vcl/ImageControl.h"

namespace {

// barbar's two ramps as the design lists them, top row first.
const std::array<QRgb, 40> kColour1{
    0x020446, 0x03094c, 0x040b4f, 0x051155, 0x051358, 0x06175e, 0x071a61, 0x081f67, 0x08216a, 0x0a2973,
    0x0a2973, 0x0b2d79, 0x0b307c, 0x0c3582, 0x0d3785, 0x0e3c8b, 0x0e3e8e, 0x0f4394, 0x104697, 0x114a9d,
    0x114da0, 0x1252a6, 0x1354a9, 0x1459af, 0x145cb2, 0x1561b9, 0x1561b9, 0x1768c1, 0x176ac4, 0x186fca,
    0x1a76d3, 0x1a76d3, 0x1a79d6, 0x1c7edc, 0x1c80df, 0x1d85e5, 0x1d87e8, 0x1f8cee, 0x1f8ff1, 0x2093f7};
// Row indices matter to the tests: row 39 is the blue end and row 0 the red end, and band 1 of
// Image3 is checked against rows 39, 29, 20 and 10 of this table. No entry in either ramp is
// black, so a pixel of 0 can be read as unlit.
const std::array<QRgb, 40> kColour2{
    0xfd0037, 0xfe0a38, 0xfe1838, 0xfe2538, 0xfd3038, 0xfe3e38, 0xfd4c39, 0xfe5939, 0xfe6439, 0xfe723a,
    0xfe803a, 0xfe8c39, 0xfe983c, 0xfea63c, 0xfeb43c, 0xfec03d, 0xfecd3d, 0xfed93d, 0xfee83d, 0xfef43d,
    0xfcfc3d, 0xf0f24a, 0xe4ea54, 0xd9e05f, 0xd0d866, 0xc4d171, 0xb8c67c, 0xacbe85, 0xa2b58e, 0x98ad99,
    0x8ca3a4, 0x809aae, 0x7892b7, 0x6c89c1, 0x6080cc, 0x5477d6, 0x4a6fdd, 0x3e66e9, 0x345df4, 0x2954fd};

// Drops the alpha byte, which QImage::pixel sets to 0xff for an opaque pixel. Without the mask a
// black pixel would read 0xff000000 and match neither 0 nor the ramp entries.
QRgb Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }

// Stands in for the player. Tests set its public fields between ticks, and the display reads them
// through the interface and writes levels back into the same array. A level written back in one
// tick is therefore what the next tick reads.
class FakeSource final : public DisplaySource {
public:
    [[nodiscard]] int PlayerState() const override { return state; }
    [[nodiscard]] std::int32_t SegmentLength() const override { return length; }
    // Counts the read and fills both outputs even when positionOk is false, so a display that
    // ignored the return value would draw the numbers given here and be caught.
    bool GetPlayPosition(std::int32_t& musicTime, std::int64_t& refTime) override {
        ++positionReads;
        musicTime = mt;
        refTime = rt;
        return positionOk;
    }
    void GetChannelLevels(std::int32_t* values, unsigned count) override {
        for (unsigned i = 0; i < count && i < 16; ++i) values[i] = levels[i];
    }
    void SetChannelLevels(const std::int32_t* values, unsigned count) override {
        ++levelWrites;
        for (unsigned i = 0; i < count && i < 16; ++i) levels[i] = values[i];
    }

    void SetAllLevels(std::int32_t level) { levels.fill(level); }

    // The tests use 2 for playing, 1 for stopped, and 4 and 0 for the states in which a tick
    // redraws nothing.
    int state = 2;
    // In music time, the unit of mt. The display takes it as unsigned: -2 here means 4294967294.
    std::int32_t length = 1000;
    std::int32_t mt = 0;
    // In units of 100 ns, 10'000'000 to the second, and independent of mt: the clock's digits come
    // from rt, while the bar and the end of the song come from mt.
    std::int64_t rt = 0;
    bool positionOk = true;
    std::array<std::int32_t, 16> levels{};
    int positionReads = 0;
    int levelWrites = 0;
    int notifications = 0;
};

// Each test gets fresh images and a display wired to the fake source, already showing black
// channels and 00:00:00. The images are declared before display because it is given pointers to
// them: members are destroyed in reverse order, so the display goes first.
class Display : public ::testing::Test {
protected:
    void SetUp() override {
        // BarHeights and DigitCache belong neither to the fixture nor to the display object, so
        // values left by an earlier test would carry over. A stale DigitCache would make the clock
        // skip cells it takes for already drawn.
        BarHeights.fill(0);
        DigitCache.fill(0);
        display = std::make_unique<ActivityDisplay>(DisplayImages{&pa, &Image1, &barbar, &Image2, &Image3},
                                                    [this] { ++source.notifications; });
        // The order follows the data: the zero clock on Image1 is built from the face and digit
        // cells of Image2, so those must be drawn first.
        display->MakePictures();
        display->FillDigitCells();
        display->DrawZeroClock();
    }

    // The source's fields stay as they are between these ticks, except that a stopped tick lowers
    // the levels itself.
    void TickTimes(int n, bool positionBar, ChannelMode mode) {
        for (int i = 0; i < n; ++i) display->Tick(source, positionBar, mode);
    }

    // One channel's column of pa, row 0 to 34: '#' where it shows its ramp colour (pa row r always shows
    // barbar row r + 6), '.' where black, '?' for anything else or when its 7 columns disagree.
    [[nodiscard]] std::string Column(int channel, const std::array<QRgb, 40>& ramp) const {
        // A channel takes 9 pixels: a gap of 2, then 7 of colour. Channel 0 covers x 2 to 8 and
        // channel 15 covers x 137 to 143, which leaves x 144 as the right margin.
        const QImage& image = pa.Picture();
        std::string rows;
        for (int y = 0; y < 35; ++y) {
            char c = '?';
            const QRgb first = Rgb(image, 9 * channel + 2, y);
            if (first == 0) c = '.';
            else if (y + 6 < 40 && first == ramp[static_cast<std::size_t>(y + 6)]) c = '#';
            // The colour was judged from the leftmost pixel, so one differing pixel among the
            // seven turns the whole row into '?', and the comparison with a Lit string fails.
            for (int x = 9 * channel + 2; x <= 9 * channel + 8; ++x) {
                if (Rgb(image, x, y) != first) c = '?';
            }
            rows += c;
        }
        return rows;
    }

    // The six digits Image1 shows, as "hh:mm:ss" ('?' for a cell that shows no digit).
    [[nodiscard]] std::string Clock() const {
        // Left edges of the digit cells, each 15 wide. The cells at 30 and 75 are missing because
        // they hold the colons, which the tests compare separately.
        static constexpr std::array<int, 6> left{0, 15, 45, 60, 90, 105};
        std::string text;
        for (std::size_t k = 0; k < 6; ++k) {
            char shown = '?';
            const QImage cell = Image1.Picture().copy(left[k], 0, 15, 15);
            for (int d = 0; d < 10; ++d) {
                // The digits are in the lower half of Image2, digit d at x 15 * d. The whole cell
                // must match pixel for pixel, and no two digits may look alike for this to be a
                // reliable reading, which DigitsAreDistinctBlueShapesInsideTheirCells checks.
                if (cell == Image2.Picture().copy(15 * d, 15, 15, 15)) shown = static_cast<char>('0' + d);
            }
            text += shown;
            if (k == 1 || k == 3) text += ':';
        }
        return text;
    }

    vcl::ImageControl pa, Image1, barbar, Image2, Image3;
    std::unique_ptr<ActivityDisplay> display;
    FakeSource source;
};

// Rows of a column: '#' for the listed inclusive ranges, '.' elsewhere.
std::string Lit(std::vector<std::pair<int, int>> ranges) {
    // 35 rows, as in Column, so the two strings compare directly. Ranges may touch or overlap:
    // {20,20} with {21,33} gives the same text as {20,33}. They must stay within 0 to 34, as the
    // index is not checked.
    std::string rows(35, '.');
    for (const auto& [from, to] : ranges) {
        for (int y = from; y <= to; ++y) rows[static_cast<std::size_t>(y)] = '#';
    }
    return rows;
}

// ---- Pictures made at start-up.

TEST_F(Display, BarbarHoldsBothRampsRowByRow) {
    const QImage& image = barbar.Picture();
    // ASSERT and not EXPECT: with another size the loops below would read pixels outside the
    // picture.
    ASSERT_EQ(image.size(), QSize(32, 40));
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Colour 1 fills x 0 to 9, colour 2 fills x 10 to 29 and the last two columns are
            // black. The left edges 0 and 10 are the values the tests give ChannelColorBase.
            const QRgb want = x < 10 ? kColour1[static_cast<std::size_t>(y)]
                              : x < 30 ? kColour2[static_cast<std::size_t>(y)] : 0;
            ASSERT_EQ(Rgb(image, x, y), want) << "x " << x << " y " << y;
        }
    }
}

TEST_F(Display, Image3BandsRunThroughTheirListedColours) {
    const QImage& image = Image3.Picture();
    ASSERT_EQ(image.size(), QSize(120, 30));
    for (int x = 0; x < 120; ++x) {
        // Each band is 15 rows high and varies only from left to right. Once this holds, reading
        // row 0 or row 15 is enough to know a band's colour at x.
        for (int y = 1; y < 15; ++y) {
            ASSERT_EQ(Rgb(image, x, y), Rgb(image, x, 0)) << "band 0 not the same in every row at x " << x;
            ASSERT_EQ(Rgb(image, x, 15 + y), Rgb(image, x, 15)) << "band 1 not the same in every row at x " << x;
        }
    }
    // Band 0 uses rows 7 to 39 of colour 1, in their order, all of them, left to right.
    std::size_t previous = 7;
    std::vector<bool> used(40, false);
    for (int x = 0; x < 120; ++x) {
        // 40 is one past the last row and means no match was found.
        std::size_t row = 40;
        for (std::size_t r = 7; r < 40; ++r) {
            // Searching from the previous row onwards enforces the order. The comparison is >=
            // because 120 columns share 33 rows, so neighbouring columns often repeat a colour.
            if (kColour1[r] == Rgb(image, x, 0) && r >= previous) { row = r; break; }
        }
        ASSERT_LT(row, 40u) << "band 0 colour at x " << x << " is not from rows 7 to 39, in order";
        used[row] = true;
        previous = row;
    }
    // Rows 9 and 10, 25 and 26, and 30 and 31 of colour 1 hold equal colours. The search stops at
    // the first of each pair, so the second is never marked and is accepted when it equals the row
    // above. Starting at row 7 keeps r - 1 valid.
    for (std::size_t r = 7; r < 40; ++r) EXPECT_TRUE(used[r] || kColour1[r] == kColour1[r - 1]) << "row " << r;
    EXPECT_EQ(Rgb(image, 0, 0), 0x081f67u);
    EXPECT_EQ(Rgb(image, 119, 0), 0x2093f7u);

    // Band 1 runs the other way, from row 39 of colour 2 on the left through row 29 at x 32, row
    // 20 at x 57 to 60 and row 10 at x 88. Its last column, 0xff0038, is no entry of kColour2, so
    // this band is checked at chosen columns and not by a search through the ramp.
    const std::vector<std::pair<int, QRgb>> band1{{0, 0x2954fd}, {32, 0x98ad99}, {57, 0xfcfc3d}, {58, 0xfcfc3d},
                                                  {59, 0xfcfc3d}, {60, 0xfcfc3d}, {88, 0xfe803a}, {119, 0xff0038}};
    for (const auto& [x, colour] : band1) EXPECT_EQ(Rgb(image, x, 15), colour) << "band 1 at x " << x;
}

TEST_F(Display, ClockFaceIsBlackBesideItsColonDots) {
    const QImage& image = Image2.Picture();
    ASSERT_EQ(image.size(), QSize(150, 30));
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 150; ++x) {
            // The dots fall in the colon cells, x 30 to 44 and x 75 to 89, but not at the same
            // offset: columns 7 and 8 of the first cell, 6 and 7 of the second. The digit cells of
            // the face must stay black.
            const bool dot = (x == 37 || x == 38 || x == 81 || x == 82) && (y == 5 || y == 6 || y == 11);
            if (dot) EXPECT_NE(Rgb(image, x, y), 0u) << "colon dot missing at " << x << "," << y;
            else ASSERT_EQ(Rgb(image, x, y), 0u) << "clock face not black at " << x << "," << y;
        }
    }
}

TEST_F(Display, DigitsAreDistinctBlueShapesInsideTheirCells) {
    const QImage& image = Image2.Picture();
    std::vector<QImage> cells;
    for (int d = 0; d < 10; ++d) {
        const QImage cell = image.copy(15 * d, 15, 15, 15);
        int lit = 0;
        for (int y = 0; y < 15; ++y) {
            for (int x = 0; x < 15; ++x) {
                const QRgb c = Rgb(cell, x, y);
                if (c == 0) continue;
                ++lit;
                EXPECT_GT(qBlue(c), qRed(c)) << "digit " << d << " at " << x << "," << y;
                EXPECT_GT(qBlue(c), qGreen(c)) << "digit " << d << " at " << x << "," << y;
                // A black border keeps neighbouring cells apart on the clock.
                EXPECT_TRUE(x > 0 && x < 14 && y > 0 && y < 14) << "digit " << d << " touches its cell edge";
            }
        }
        // The blue and border checks above pass for an empty cell too, so a least number of lit
        // pixels is asked for.
        EXPECT_GE(lit, 18) << "digit " << d << " too faint to read";
        // Compares with the digits already collected, so each pair is compared once. Clock relies
        // on the cells being different.
        for (std::size_t other = 0; other < cells.size(); ++other) {
            EXPECT_NE(cell, cells[other]) << "digits " << other << " and " << d << " look the same";
        }
        cells.push_back(cell);
    }
}

TEST_F(Display, StartsWithBlackChannelsAndTheZeroClock) {
    // 145 is 16 channels of 9 pixels plus the right margin.
    EXPECT_EQ(pa.Picture().size(), QSize(145, 35));
    for (int y = 0; y < 35; ++y) {
        for (int x = 0; x < 145; ++x) ASSERT_EQ(Rgb(pa.Picture(), x, y), 0u);
    }
    ASSERT_EQ(Image1.Picture().size(), QSize(120, 15));
    EXPECT_EQ(Clock(), "00:00:00");
    // Colons come from the face.
    EXPECT_EQ(Image1.Picture().copy(30, 0, 15, 15), Image2.Picture().copy(30, 0, 15, 15));
    EXPECT_EQ(Image1.Picture().copy(75, 0, 15, 15), Image2.Picture().copy(75, 0, 15, 15));
}

// ---- Channel columns from one tick at rest.

struct ColumnCase {
    const char* name;
    ChannelMode mode;
    int colourBase;
    // A level becomes a quarter of itself in pixels, rounded up and held to 0 to 32: 50 gives 13,
    // 4 gives 1, 5 gives 2, 127 gives 32, 400 also 32 and -9 gives 0.
    std::int32_t level;
    std::string want;
};

void PrintTo(const ColumnCase& c, std::ostream* os) { *os << c.name; }

// The fixture starts with zero heights, so one tick shows the level itself with no fall from an
// earlier one mixed in.
class ColumnForLevel : public Display, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(ColumnForLevel, ShowsTheShapeOfTheMode) {
    const ColumnCase& c = GetParam();
    display->ChannelColorBase = c.colourBase;
    source.SetAllLevels(c.level);
    display->Tick(source, true, c.mode);
    const auto& ramp = c.colourBase == 10 ? kColour2 : kColour1;
    for (int channel = 0; channel < 16; ++channel) EXPECT_EQ(Column(channel, ramp), c.want) << "channel " << channel;
    // The gaps between the columns stay black.
    for (int y = 0; y < 35; ++y) {
        for (int x : {0, 1, 144}) EXPECT_EQ(Rgb(pa.Picture(), x, y), 0u);
        // Pixels 9 * i and 9 * i + 1 are the gap to the left of channel i. Channel 0's gap and the
        // right margin are covered by the line above.
        for (int i = 1; i < 16; ++i) {
            EXPECT_EQ(Rgb(pa.Picture(), 9 * i, y), 0u);
            EXPECT_EQ(Rgb(pa.Picture(), 9 * i + 1, y), 0u);
        }
    }
}

// A bar of h pixels covers rows 34 - h to 33 and its marker sits on row 33 - h: for 13 pixels,
// rows 21 to 33 and row 20. With h at 0 there is no bar, yet the marker still shows on row 33. The
// block of BarsOnly includes the marker's row, so at rest it has the same outline as Normal.
INSTANTIATE_TEST_SUITE_P(
    Display, ColumnForLevel,
    ::testing::Values(
        // Level 50 is 13 pixels: a bar on rows 21 to 33, its marker just above.
        ColumnCase{"Level50Normal", ChannelMode::Normal, 0, 50, Lit({{20, 20}, {21, 33}})},
        ColumnCase{"Level50NormalColour2", ChannelMode::Normal, 10, 50, Lit({{20, 33}})},
        ColumnCase{"Level1IsOnePixel", ChannelMode::Normal, 0, 1, Lit({{32, 33}})},
        ColumnCase{"Level4IsOnePixel", ChannelMode::Normal, 0, 4, Lit({{32, 33}})},
        ColumnCase{"Level5RoundsUpToTwo", ChannelMode::Normal, 0, 5, Lit({{31, 33}})},
        ColumnCase{"Level127MarkerAtRow1", ChannelMode::Normal, 0, 127, Lit({{1, 33}})},
        ColumnCase{"Level0OnlyTheMarker", ChannelMode::Normal, 0, 0, Lit({{33, 33}})},
        ColumnCase{"Level50BlockBarsOnly", ChannelMode::BarsOnly, 0, 50, Lit({{20, 33}})},
        ColumnCase{"Level127BlockBarsOnly", ChannelMode::BarsOnly, 10, 127, Lit({{1, 33}})},
        ColumnCase{"Level50MarkerOnly", ChannelMode::LinesOnly, 0, 50, Lit({{20, 20}})},
        ColumnCase{"Level127MarkerOnlyColour2", ChannelMode::LinesOnly, 10, 127, Lit({{1, 1}})},
        ColumnCase{"LevelAboveRangeIsFullHeight", ChannelMode::Normal, 0, 400, Lit({{1, 33}})},
        ColumnCase{"NegativeLevelIsEmpty", ChannelMode::Normal, 0, -9, Lit({{33, 33}})}),
    [](const auto& test) { return std::string{test.param.name}; });

TEST_F(Display, EachChannelShowsItsOwnLevel) {
    // Multiples of 8 divide evenly by 4, so rounding plays no part: channel 15 has level 120, 30
    // pixels, and its marker is on row 3.
    for (int i = 0; i < 16; ++i) source.levels[static_cast<std::size_t>(i)] = 8 * i;  // 2i pixels
    display->Tick(source, true, ChannelMode::LinesOnly);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Column(i, kColour1), Lit({{33 - 2 * i, 33 - 2 * i}})) << "channel " << i;
}

// ---- Falls over a sequence of ticks while playing: one tick at 127, then ticks at level 0.

struct FallCase {
    const char* name;
    ChannelMode mode;
    int ticksAtZero;
    std::string want;
};

void PrintTo(const FallCase& c, std::ostream* os) { *os << c.name; }

// The tick at 127 sets bar and marker to 32, and the fall is counted from there. After 8 ticks at
// zero the bar is 32 - 16 = 16, rows 18 to 33, and the marker 32 - 8 = 24, row 9.
class FallWhilePlaying : public Display, public ::testing::WithParamInterface<FallCase> {};

TEST_P(FallWhilePlaying, SinksAtTheModesPace) {
    const FallCase& c = GetParam();
    source.SetAllLevels(127);
    display->Tick(source, true, c.mode);
    source.SetAllLevels(0);
    TickTimes(c.ticksAtZero, true, c.mode);
    // The first and last channels stand for the rest, as the source gives them equal levels.
    EXPECT_EQ(Column(0, kColour1), c.want);
    EXPECT_EQ(Column(15, kColour1), c.want);
    EXPECT_EQ(source.levelWrites, 0) << "levels are written back only while stopped";
}

// Normal: bar down 2 per tick (16 ticks from 32 to 0), marker down 1 per tick once no longer pushed.
// Bars only: the block down 2 per tick. Lines only: the marker down 1 per tick.
INSTANTIATE_TEST_SUITE_P(
    Display, FallWhilePlaying,
    ::testing::Values(FallCase{"NormalAfter1", ChannelMode::Normal, 1, Lit({{2, 2}, {4, 33}})},        // bar 30, marker 31
                      FallCase{"NormalAfter8", ChannelMode::Normal, 8, Lit({{9, 9}, {18, 33}})},       // bar 16, marker 24
                      FallCase{"NormalAfter15", ChannelMode::Normal, 15, Lit({{16, 16}, {32, 33}})},   // bar 2, marker 17
                      FallCase{"NormalAfter16", ChannelMode::Normal, 16, Lit({{17, 17}})},             // bar 0, marker 16
                      FallCase{"NormalAfter32", ChannelMode::Normal, 32, Lit({{33, 33}})},             // marker 0
                      FallCase{"BarsOnlyAfter1", ChannelMode::BarsOnly, 1, Lit({{3, 33}})},           // block 30
                      FallCase{"BarsOnlyAfter8", ChannelMode::BarsOnly, 8, Lit({{17, 33}})},          // block 16
                      FallCase{"BarsOnlyAfter16", ChannelMode::BarsOnly, 16, Lit({{33, 33}})},        // block 0
                      FallCase{"LinesOnlyAfter1", ChannelMode::LinesOnly, 1, Lit({{2, 2}})},          // marker 31
                      FallCase{"LinesOnlyAfter16", ChannelMode::LinesOnly, 16, Lit({{17, 17}})},      // marker 16
                      FallCase{"LinesOnlyAfter40", ChannelMode::LinesOnly, 40, Lit({{33, 33}})}),     // marker 0
    [](const auto& test) { return std::string{test.param.name}; });

// Covers the rise and the limited fall. From 32 pixels a full step would reach 30, but level 124
// is worth 31, so the block stops there with its top on row 33 - 31 = 2.
TEST_F(Display, BarsOnlyJumpsUpAtOnceAndFallsToTheLevel) {
    source.SetAllLevels(40);  // 10 pixels
    display->Tick(source, true, ChannelMode::BarsOnly);
    source.SetAllLevels(127);
    display->Tick(source, true, ChannelMode::BarsOnly);
    EXPECT_EQ(Column(3, kColour1), Lit({{1, 33}}));
    source.SetAllLevels(124);  // 31 pixels: the fall of 2 stops at the level
    display->Tick(source, true, ChannelMode::BarsOnly);
    EXPECT_EQ(Column(3, kColour1), Lit({{2, 33}}));
}

// Bar 20 covers rows 14 to 33, so the marker belongs on row 13. A marker left at 10 would be on
// row 23, hidden inside the bar, and row 13 would be black.
TEST_F(Display, NormalMarkerRidesOnARisingBar) {
    source.SetAllLevels(40);  // bar 10
    display->Tick(source, true, ChannelMode::Normal);
    source.SetAllLevels(80);  // bar 20: the marker is pushed up with it
    display->Tick(source, true, ChannelMode::Normal);
    EXPECT_EQ(Column(0, kColour1), Lit({{13, 13}, {14, 33}}));
}

// ---- Stopped: the display sinks and the levels are written back 8 lower.

struct StoppedCase {
    const char* name;
    ChannelMode mode;
    // One expected column for each stopped tick; the length of the list sets how many ticks are
    // run.
    std::vector<std::string> wantPerTick;
};

void PrintTo(const StoppedCase& c, std::ostream* os) { *os << c.name; }

class SinkWhileStopped : public Display, public ::testing::WithParamInterface<StoppedCase> {};

// A stopped tick draws from the level it reads and leaves it 8 lower for the next one. The first
// therefore still shows 127 as 32 pixels, although 119 is in the source when it returns.
TEST_P(SinkWhileStopped, SinksAndWritesTheLevelsBack) {
    const StoppedCase& c = GetParam();
    source.SetAllLevels(127);
    display->Tick(source, true, c.mode);  // playing: bar 32, peak 32
    source.state = 1;
    std::int32_t want = 127;
    for (std::size_t tick = 0; tick < c.wantPerTick.size(); ++tick) {
        display->Tick(source, true, c.mode);
        want = std::max(want - 8, 0);
        EXPECT_EQ(Column(0, kColour1), c.wantPerTick[tick]) << "tick " << tick + 1;
        EXPECT_EQ(source.levels[0], want) << "tick " << tick + 1;
        EXPECT_EQ(source.levels[15], want) << "tick " << tick + 1;
        // Exactly one write for each stopped tick, and none from the playing tick before them.
        EXPECT_EQ(source.levelWrites, static_cast<int>(tick) + 1);
    }
}

// In Normal mode the sinking bar and the level's bar overlap and the taller one shows: on the
// second tick, bar 28 covers rows 6 to 33 and level bar 30 covers rows 4 to 33. The block of
// BarsOnly drops 3 rows a tick here, against 2 while playing.
INSTANTIATE_TEST_SUITE_P(
    Display, SinkWhileStopped,
    ::testing::Values(
        // Normal: bar of the sinking bar height, bar of the current level, marker; marker then 1 lower.
        StoppedCase{"Normal", ChannelMode::Normal,
                    {Lit({{1, 33}}),               // bar 30, level bar 32, marker 32
                     Lit({{2, 2}, {4, 33}}),       // bar 28, level 119 -> 30, marker 31
                     Lit({{3, 3}, {6, 33}})}},     // bar 26, level 111 -> 28, marker 30
        // Bars only: the block, then 3 lower.
        StoppedCase{"BarsOnly", ChannelMode::BarsOnly, {Lit({{1, 33}}), Lit({{4, 33}}), Lit({{7, 33}})}},
        // Lines only: the marker, then 1 lower.
        StoppedCase{"LinesOnly", ChannelMode::LinesOnly, {Lit({{1, 1}}), Lit({{2, 2}}), Lit({{3, 3}})}}),
    [](const auto& test) { return std::string{test.param.name}; });

// 5 - 8 would be -3, so the first tick must stop at 0 and the second must leave it there.
TEST_F(Display, StoppedLevelsNeverGoBelowZero) {
    source.state = 1;
    source.SetAllLevels(5);
    TickTimes(2, true, ChannelMode::Normal);
    for (const std::int32_t level : source.levels) EXPECT_EQ(level, 0);
    EXPECT_EQ(source.positionReads, 0) << "no position is read while stopped";
}

TEST_F(Display, StoppedShowsTheZeroClockOrAnEmptyBar) {
    // 3725.9 seconds; the fraction is cut off, giving 01:02:05. The clock must first show
    // something other than zero, or the reset below would prove nothing.
    source.rt = 37'259'000'000;
    display->Tick(source, false, ChannelMode::Normal);
    ASSERT_EQ(Clock(), "01:02:05");
    source.state = 1;
    display->Tick(source, false, ChannelMode::Normal);
    EXPECT_EQ(Clock(), "00:00:00");

    source.state = 2;
    // Half of the length draws a bar 60 pixels wide, so the stopped tick has something to clear.
    source.mt = 500;
    display->Tick(source, true, ChannelMode::Normal);
    source.state = 1;
    display->Tick(source, true, ChannelMode::Normal);
    for (int x = 0; x < 120; ++x) ASSERT_EQ(Rgb(Image1.Picture(), x, 7), 0u) << "x " << x;
}

// ---- Paused (and an engine that never started): nothing is redrawn.

TEST_F(Display, PausedOrNotStartedRedrawsNothing) {
    source.SetAllLevels(100);
    source.mt = 700;
    display->Tick(source, true, ChannelMode::Normal);
    for (const int state : {4, 0}) {
        const QImage paBefore = pa.Picture(), image1Before = Image1.Picture();
        // Copies taken before the tick, to be compared with the live pictures and peaks after it.
        const auto peaksBefore = display->ChannelPeaks;
        // Equal pictures alone would not show a redraw with the same pixels; the copy counts do.
        const long copiesBefore = pa.CopyCount() + Image1.CopyCount();
        const int readsBefore = source.positionReads;
        source.state = state;
        // Levels and position both change, so a tick that did draw would show it: the bars would
        // fall from 25 pixels and the position bar would shrink from 84 to 12.
        source.SetAllLevels(0);
        source.mt = 100;
        display->Tick(source, true, ChannelMode::Normal);
        EXPECT_EQ(pa.Picture(), paBefore) << "state " << state;
        EXPECT_EQ(Image1.Picture(), image1Before) << "state " << state;
        EXPECT_EQ(display->ChannelPeaks, peaksBefore) << "state " << state;
        EXPECT_EQ(pa.CopyCount() + Image1.CopyCount(), copiesBefore) << "state " << state;
        EXPECT_EQ(source.positionReads, readsBefore) << "state " << state;
        EXPECT_EQ(source.levelWrites, 0) << "state " << state;
    }
    // After the pause the display carries on from where it stood.
    source.state = 2;
    source.SetAllLevels(0);
    display->Tick(source, true, ChannelMode::Normal);
    EXPECT_EQ(Column(0, kColour1), Lit({{9, 9}, {11, 33}}));  // bar 25 -> 23, marker 25 -> 24
}

// ---- The position bar.

struct BarCase {
    const char* name;
    std::int32_t length;
    std::int32_t mt;
    int colourRow;
    // mt * 120 / length, cut to a whole pixel: 9 of 1000 gives 1.08 and so 1.
    int wantWidth;
    int wantNotifications;
};

void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }

// The clock drawn by SetUp is still on Image1 when the first tick runs, so the black part to the
// right of the bar also shows that the bar replaces the clock.
class PositionBar : public Display, public ::testing::WithParamInterface<BarCase> {};

TEST_P(PositionBar, GrowsWithThePosition) {
    const BarCase& c = GetParam();
    display->TimeColorRow = c.colourRow;
    source.length = c.length;
    source.mt = c.mt;
    // Three ticks with nothing changed tell a message sent on each tick, counted as 3, from one
    // sent once.
    TickTimes(3, true, ChannelMode::Normal);
    const QImage& image = Image1.Picture();
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 120; ++x) {
            // The bar is the left part of the chosen band, unscaled, so each pixel must equal the
            // one at the same x in Image3.
            const QRgb want = x < c.wantWidth ? Rgb(Image3.Picture(), x, 15 * c.colourRow + y) : 0;
            ASSERT_EQ(Rgb(image, x, y), want) << "x " << x << " y " << y;
        }
    }
    EXPECT_EQ(source.notifications, c.wantNotifications);
}

// With the bar the end is judged in pixels: 1008 of 1000 gives 120.96, cut to 120, and sends
// nothing, while 1009 gives 121.08 and sends. A length of 0 cannot be divided by and is decided by
// the position alone: 0 is empty, 1 is past the end. A length of -2 is so large when unsigned that
// position 1000 is still 0 pixels.
INSTANTIATE_TEST_SUITE_P(
    Display, PositionBar,
    ::testing::Values(BarCase{"HalfIs60", 1000, 500, 0, 60, 0}, BarCase{"HalfIs60Colour2", 1000, 500, 1, 60, 0},
                      BarCase{"StartIsEmpty", 1000, 0, 0, 0, 0}, BarCase{"TruncatedTowardZero", 1000, 9, 0, 1, 0},
                      BarCase{"EndIsFullWithoutMessage", 1000, 1000, 0, 120, 0},
                      BarCase{"JustUnder121Pixels", 1000, 1008, 0, 120, 0},
                      // Past the length: the end-of-song message on every tick, and the full bar.
                      BarCase{"PastTheLengthSendsEveryTick", 1000, 1009, 1, 120, 3},
                      BarCase{"BeforeTheStartIsEmpty", 1000, -300, 0, 0, 0},
                      BarCase{"LengthAboveSignedRangeIsUnsigned", -2, 1000, 0, 0, 0},
                      BarCase{"EmptySongAtTheStart", 0, 0, 0, 0, 0},
                      BarCase{"EmptySongPastTheStart", 0, 1, 0, 120, 3}),
    [](const auto& test) { return std::string{test.param.name}; });

TEST_F(Display, NoPositionLeavesImage1ButDrawsTheChannels) {
    source.mt = 500;
    display->Tick(source, true, ChannelMode::Normal);
    const QImage before = Image1.Picture();
    source.positionOk = false;
    // The fake still hands out 900, which would draw 108 pixels if the failed read were used.
    source.mt = 900;
    source.SetAllLevels(127);
    display->Tick(source, true, ChannelMode::Normal);
    EXPECT_EQ(Image1.Picture(), before);
    EXPECT_EQ(Column(0, kColour1), Lit({{1, 33}}));
}

// ---- The clock.

struct ClockCase {
    const char* name;
    std::int64_t rt;
    std::string want;
    long wantCopies;  // cells copied, from 00:00:00
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class ClockReads : public Display, public ::testing::WithParamInterface<ClockCase> {};

// SetUp left both the picture and DigitCache at zero, so the copies counted are the digits that
// differ from 0: 01:02:05 has three. The count is taken as a difference because drawing the zero
// clock may already have added to it.
TEST_P(ClockReads, ShowsTheTimeCopyingOnlyChangedCells) {
    const ClockCase& c = GetParam();
    source.rt = c.rt;
    const long before = Image1.CopyCount();
    display->Tick(source, false, ChannelMode::Normal);
    EXPECT_EQ(Clock(), c.want);
    EXPECT_EQ(Image1.CopyCount() - before, c.wantCopies);
    const long again = Image1.CopyCount();
    display->Tick(source, false, ChannelMode::Normal);
    EXPECT_EQ(Image1.CopyCount(), again) << "an unchanged time copies nothing";
}

// 3'600'000'000'000 is 360000 seconds, exactly 100 hours, the first time that no longer fits two
// hour digits. FarBeyond is 900'000'000'000 seconds, more than a 32-bit int holds, so the limit
// has to apply before the value is narrowed. Times below zero show as zero.
INSTANTIATE_TEST_SUITE_P(
    Display, ClockReads,
    ::testing::Values(ClockCase{"Start", 0, "00:00:00", 0}, ClockCase{"UnderOneSecond", 9'999'999, "00:00:00", 0},
                      ClockCase{"OneHourTwoMinutesFive", 37'259'000'000, "01:02:05", 3},
                      ClockCase{"LastSecondOfAnHour", 35'990'000'000, "00:59:59", 4},
                      ClockCase{"NinetyNineHours", 3'599'990'000'000, "99:59:59", 6},
                      ClockCase{"HundredHoursShowsTheLastClock", 3'600'000'000'000, "99:59:59", 6},
                      ClockCase{"FarBeyond", 9'000'000'000'000'000'000, "99:59:59", 6},
                      ClockCase{"BeforeTheStart", -50'000'000, "00:00:00", 0}),
    [](const auto& test) { return std::string{test.param.name}; });

TEST_F(Display, ClockCopiesOnlyTheCellsThatChangeFromTickToTick) {
    source.rt = 37'259'000'000;  // 01:02:05
    display->Tick(source, false, ChannelMode::Normal);
    source.rt = 37'260'000'000;  // 01:02:06
    long before = Image1.CopyCount();
    display->Tick(source, false, ChannelMode::Normal);
    EXPECT_EQ(Clock(), "01:02:06");
    EXPECT_EQ(Image1.CopyCount() - before, 1);
    // From 01:02:06 to 01:10:00 three digits change: the tens of minutes from 0 to 1, the minutes
    // from 2 to 0 and the seconds from 6 to 0.
    source.rt = 42'000'000'000;  // 01:10:00
    before = Image1.CopyCount();
    display->Tick(source, false, ChannelMode::Normal);
    EXPECT_EQ(Clock(), "01:10:00");
    EXPECT_EQ(Image1.CopyCount() - before, 3);
}

// The clock compares the music time with the length itself, so 1001 of 1000 already counts as past
// the end, whereas the position bar sends nothing before 1009. The digits go on following rt.
TEST_F(Display, ClockPastTheLengthSendsTheMessageEveryTick) {
    source.length = 1000;
    source.rt = 10'000'000;
    source.mt = 1000;
    TickTimes(2, false, ChannelMode::Normal);
    EXPECT_EQ(source.notifications, 0) << "at the length the song has not passed it";
    source.mt = 1001;
    TickTimes(3, false, ChannelMode::Normal);
    EXPECT_EQ(source.notifications, 3);
    EXPECT_EQ(Clock(), "00:00:01");
}

TEST_F(Display, WithoutAnEndHandlerATickPastTheEndStillDrawsEverything) {
    // Has no handler to call at the end. It draws on the fixture's images and uses the pictures
    // that display made in SetUp, as it makes none of its own.
    ActivityDisplay alone(DisplayImages{&pa, &Image1, &barbar, &Image2, &Image3}, {});
    source.length = 1000;
    source.mt = 2000;
    source.rt = 10'000'000;
    source.SetAllLevels(127);
    // The clock goes first, while Image1 still shows the face drawn by SetUp; the bar then covers
    // it.
    for (const bool positionBar : {false, true}) {
        SCOPED_TRACE(positionBar ? "position bar" : "clock");
        EXPECT_NO_THROW(alone.Tick(source, positionBar, ChannelMode::Normal));
        if (positionBar) {
            EXPECT_EQ(Rgb(Image1.Picture(), 119, 7), Rgb(Image3.Picture(), 119, 7)) << "the bar is full";
        } else {
            EXPECT_EQ(Clock(), "00:00:01");
        }
        EXPECT_EQ(Column(0, kColour1), Lit({{1, 33}})) << "the channels are drawn after the end";
    }
}

TEST_F(Display, ShowClockFaceRedrawsAllCellsAtZero) {
    source.mt = 700;
    display->Tick(source, true, ChannelMode::Normal);  // the bar covers the face
    // None of these values is 9 or 0, so the pass that draws 9 and the pass that draws 0 each have
    // to copy six cells. A 9 among them would match the first pass, and that cell could be
    // skipped.
    DigitCache = {1, 2, 3, 4, 5, 6};                   // whatever was shown before
    const long before = Image1.CopyCount();
    display->ShowClockFace();
    EXPECT_EQ(Image1.CopyCount() - before, 12) << "all six cells drawn as 9, then as 0";
    // The bar had covered the colons too, and the digit cells do not reach them, so the face
    // itself must have been put back.
    EXPECT_EQ(Image1.Picture().copy(30, 0, 15, 15), Image2.Picture().copy(30, 0, 15, 15)) << "colon";
    EXPECT_EQ(Clock(), "00:00:00");
    EXPECT_EQ(DigitCache, (std::array<int, 6>{0, 0, 0, 0, 0, 0}));
}

// Minutes and seconds above 99 are each shown as 99, but hours above 99 turn the whole clock into
// 99:59:59, even with 0 minutes and 0 seconds.
TEST_F(Display, DrawTimeDigitsShowsNumbersAbove99Safely) {
    display->DrawTimeDigits(12, 345, 100);
    EXPECT_EQ(Clock(), "12:99:99");
    display->DrawTimeDigits(100, 0, 0);
    EXPECT_EQ(Clock(), "99:59:59");
}

TEST_F(Display, ColourChangesShowFromTheNextTick) {
    source.SetAllLevels(127);
    source.mt = 500;
    display->Tick(source, true, ChannelMode::Normal);
    // Levels and position stay the same, so the shapes do too and only the colours can differ
    // after the next tick.
    display->ChannelColorBase = 10;
    display->TimeColorRow = 1;
    display->Tick(source, true, ChannelMode::Normal);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Column(i, kColour2), Lit({{1, 33}})) << "channel " << i;
    // x 32 lies inside the 60 pixels of the bar, and this is the colour band 1 has there.
    EXPECT_EQ(Rgb(Image1.Picture(), 32, 3), 0x98ad99u);
}

}  // namespace
