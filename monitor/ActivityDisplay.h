#pragma once
// The main window's two live displays: the 16-channel activity display in the picture pa and the play
// position (bar or clock) in Image1, drawn every timer tick by copying rectangles out of the hidden
// pictures barbar, Image2 and Image3. Everything here runs on the main thread.

#include <array>
#include <cstdint>

#include <QRect>

namespace vcl {
class ImageControl;
}

// What a tick reads from the player (DMPlayer in the program, a fake in tests).
class DisplaySource {
public:
    virtual ~DisplaySource() = default;
    [[nodiscard]] virtual int PlayerState() const = 0;
    [[nodiscard]] virtual std::int32_t SegmentLength() const = 0;
    virtual bool GetPlayPosition(std::int32_t& musicTime, std::int64_t& refTime) = 0;
    virtual void GetChannelLevels(std::int32_t* values, unsigned count) = 0;
    virtual void SetChannelLevels(const std::int32_t* values, unsigned count) = 0;
    // Sends the player message 0x2214 and waits until it was handled.
    virtual void SendSegmentNotification() = 0;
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
    explicit ActivityDisplay(DisplayImages images);

    // Makes the pictures: barbar's ramps, Image2's clock face and digits, Image3's bands, Image1 as the
    // clock face, pa black.
    void MakePictures();
    void FillDigitCells();   // display set-up, first half
    void DrawZeroClock();    // display set-up, second half: 00:00:00
    void DrawTimeDigits(std::uint32_t hours, std::uint32_t minutes, std::uint32_t seconds);
    // One timer tick. positionBar: K7 ticked.
    void Tick(DisplaySource& player, bool positionBar, ChannelMode mode);
    // K7 unticked: Image1 shows the clock face again at 00:00:00.
    void ShowClockFace();

    int TimeColorRow = 0;      // 0 or 1
    int ChannelColorBase = 0;  // 0 or 10
    std::array<std::int8_t, 16> ChannelPeaks{};

private:
    DisplayImages images_;
};

// Program-wide display state (zero at program start).
extern std::array<int, 16> BarHeights;
extern std::array<int, 6> DigitCache;
extern std::array<QRect, 10> DigitCells;
