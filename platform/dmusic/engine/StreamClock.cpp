/*
 * Estimates when frame 0 of a stream was played, from one observe() per callback. A call can lower
 * origin_ at once; raising it is decided once per second of frames, from a ring of per-second
 * minimums. After reset() the next observe() seeds the origin and every slot anew.
 */
#include "platform/dmusic/engine/StreamClock.h"

#include <algorithm>
#include <limits>

namespace dmusic::engine {
namespace {

constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;
constexpr REFERENCE_TIME kSlewPerSecond = 2'000;   // 0.2 ms a second: 200 ppm of clock drift
constexpr REFERENCE_TIME kDropout = 500'000;       // 50 ms

}  // namespace

void StreamClock::reset() { started_ = false; }

void StreamClock::observe(REFERENCE_TIME start, std::uint64_t framesBefore, DWORD rate) {
    const REFERENCE_TIME measured =
        start - static_cast<REFERENCE_TIME>(framesBefore * static_cast<std::uint64_t>(kUnitsPerSecond) / rate);
    if (!started_) {
        started_ = true;
        origin_ = measured;
        secondStart_ = framesBefore;
        secondMins_.fill(measured);
        return;
    }
    origin_ = std::min(origin_, measured);
    REFERENCE_TIME& current = secondMins_[secondIndex_];
    current = std::min(current, measured);
    if (framesBefore - secondStart_ < rate) return;
    const REFERENCE_TIME earliest = *std::min_element(secondMins_.begin(), secondMins_.end());
    if (current - origin_ > kDropout) {
        origin_ = current;  // the stream went on later
        secondMins_.fill(current);
    } else if (earliest > origin_) {
        // With the earliest 5,000 units above origin_, this adds 2,000 and leaves the rest to
        // later seconds.
        origin_ += std::min(earliest - origin_, kSlewPerSecond);
    }
    secondIndex_ = (secondIndex_ + 1) % secondMins_.size();
    // The largest value loses to the next callback's measurement, so the new second starts without
    // the old slot's minimum.
    secondMins_[secondIndex_] = std::numeric_limits<REFERENCE_TIME>::max();
    secondStart_ = framesBefore;
}

}  // namespace dmusic::engine
