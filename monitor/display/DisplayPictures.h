#pragma once
// The hidden pictures the displays copy rectangles from, drawn at start-up: barbar's two channel ramps,
// Image2's clock face and digits, Image3's two position-bar bands. Main thread.

#include <QImage>

[[nodiscard]] QImage MakeBarbar();  // 32 x 40
[[nodiscard]] QImage MakeImage2();  // 150 x 30: the clock face above the digits 0 to 9
[[nodiscard]] QImage MakeImage3();  // 120 x 30: band 0 above band 1
