#pragma once
// The main window's two live displays: the 16-channel activity display in the picture pa and the play
// position (bar or clock) in Image1, drawn every timer tick by copying rectangles out of the hidden
// pictures barbar, Image2 and Image3. Everything here runs on the main thread.

#include <array>
#include <cstdint>
#include <functional>

#include <QRect>

#include "engine/PlayerStates.h"

namespace vcl {
class ImageControl;
}

// What a tick reads from the player (DMPlayer in the program, a fake in tests).
class DisplaySource {
public:
    virtual ~DisplaySource() = default;
    [[nodiscard]] virtual int PlayerState() const = 0;  // PlayerStatePlaying, PlayerStateStopped, ...
    [[nodiscard]] virtual std::int32_t SegmentLength() const = 0;
    virtual bool GetPlayPosition(std::int32_t& musicTime, std::int64_t& refTime) = 0;
    virtual void GetChannelLevels(std::int32_t* values, unsigned count) = 0;
    virtual void SetChannelLevels(const std::int32_t* values, unsigned count) = 0;
};

enum class ChannelMode { Normal, BarsOnly, LinesOnly };  // K3, K9, K4

struct DisplayImages {
    vcl::ImageControl* pa;
    vcl::ImageControl* Image1;
    vcl::ImageControl* barbar;
    vcl::ImageControl* Image2;
    vcl::ImageControl* Image3;
};

class ActivityDisplay {
public:
    // pastTheEnd runs inside a tick that finds the play position past the song's length, at that point
    // of the tick; the main window sends the player its end-of-song message there and returns once it
    // was handled, so the rest of the tick draws what follows the song's end.
    ActivityDisplay(DisplayImages images, std::function<void()> pastTheEnd);

    // Makes the pictures: barbar's ramps, Image2's clock face and digits, Image3's bands, Image1 as the
    // clock face, pa black. Run once when the window is built, before the display set-up.
    void MakePictures();
    void FillDigitCells();   // display set-up, first half
    void DrawZeroClock();    // display set-up, second half: 00:00:00 (DigitCache all 0 to match)
    // Each number as two digits; only cells whose digit changed are copied. Hours above 99 have no
    // picture: the clock then shows 99:59:59; minutes or seconds above 99 show 99.
    void DrawTimeDigits(std::uint32_t hours, std::uint32_t minutes, std::uint32_t seconds);
    // One timer tick (Timer1Timer once the window has a player and the timer is enabled).
    // positionBar: K7 ticked.
    void Tick(DisplaySource& player, bool positionBar, ChannelMode mode);
    // K7 unticked: Image1 shows the clock face again at 00:00:00.
    void ShowClockFace();
    // Image1 shows the given position at once, as a tick would (without reporting the song's end): after a
    // seek, also while paused, when no tick draws it.
    void ShowPosition(std::int32_t musicTime, std::int64_t refTime, std::int32_t length, bool positionBar);

    int TimeColorRow = 0;      // 0 or 1
    int ChannelColorBase = 0;  // 0 or 10
    std::array<std::int8_t, 16> ChannelPeaks{};

private:
    void TickPlaying(DisplaySource& player, bool positionBar, ChannelMode mode, const std::int32_t* levels);
    void TickStopped(DisplaySource& player, bool positionBar, ChannelMode mode, std::int32_t* levels);
    void DrawPlayPosition(DisplaySource& player, bool positionBar);
    void DrawPosition(std::int32_t musicTime, std::int64_t refTime, std::int32_t segmentLength, bool positionBar,
                      bool reportEnd);
    void ReportPastTheEnd();  // a display given no handler draws on
    // The three shapes of a channel column, for a height h in pixels.
    void DrawBar(int channel, int h);
    void DrawMarker(int channel, int h);
    void DrawBlock(int channel, int h);
    void CopyChannelRows(int channel, int sourceTop, int destTop, int rows);

    DisplayImages images_;
    std::function<void()> pastTheEnd_;
};

// Whether the screen shows 8 bits per pixel, the one depth on which the main window's activation
// prepares a palette. Qt draws every picture in true colour on any screen and keeps no palettes, so on
// an 8-bit screen there is nothing further to select or realize: the check is the whole of that step.
[[nodiscard]] bool ScreenIs8Bit();  // [main]

// Program-wide display state (zero at program start).
extern std::array<int, 16> BarHeights;
extern std::array<int, 6> DigitCache;
extern std::array<QRect, 10> DigitCells;
