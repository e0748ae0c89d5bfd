#include "platform/dmusic/engine/JackFrameClock.h"

#include <algorithm>
#include <cmath>

namespace dmusic::engine {
namespace {

constexpr double kUnitsPerSecond = 10'000'000;
constexpr double kAverageSeconds = 1;
constexpr double kTolerance = 2'500;        // 0.25 ms
constexpr double kFollowPerSecond = 10'000;  // 1 ms a second
constexpr double kJump = 100'000;           // 10 ms
// A cycle time read late (the process thread preempted between the two clocks' readings) pulls the
// average by no more than this.
constexpr double kClip = 10'000;            // 1 ms

}  // namespace

void JackFrameClock::observe(REFERENCE_TIME start, std::uint64_t framesBefore, std::uint32_t frames, std::uint32_t rate) {
    if (rate == 0) return;
    const double measured = static_cast<double>(start) - static_cast<double>(framesBefore) * kUnitsPerSecond / rate;
    if (!started_ || std::fabs(measured - average_) > kJump) {
        started_ = true;
        average_ = measured;
        origin_ = static_cast<REFERENCE_TIME>(std::llround(measured));
        return;
    }
    const double cycleSeconds = static_cast<double>(frames) / rate;
    const double weight = std::min(1.0, cycleSeconds / kAverageSeconds);
    average_ += std::clamp(measured - average_, -kClip, kClip) * weight;
    const double off = average_ - static_cast<double>(origin_);
    if (std::fabs(off) <= kTolerance) return;
    const double step = std::min(std::fabs(off) - kTolerance, kFollowPerSecond * cycleSeconds);
    origin_ += static_cast<REFERENCE_TIME>(std::llround(off > 0 ? step : -step));
}

std::uint64_t JackFrameClock::frameAt(REFERENCE_TIME t, std::uint32_t rate) const {
    const REFERENCE_TIME since = t - origin_;
    if (since <= 0) return 0;
    // Rounded to the nearest frame: a due time halfway between frames is as near to either.
    return (static_cast<std::uint64_t>(since) * rate + 5'000'000) / 10'000'000;
}

}  // namespace dmusic::engine
